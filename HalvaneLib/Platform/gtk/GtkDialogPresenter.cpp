/*
 * Shows an alert as a modal window, or answers it from a scripted queue, and reports a button
 * index and the entry's text through a callback. Each shown dialog has its own DialogState on the
 * heap, shared by its signal handlers and freed when its window is destroyed. The answered flag
 * lets either a button or the window's closing report, whichever comes first. Index -1 stands for
 * no button: the window was closed or the script ran out. A scripted answer arrives before
 * presentAlert returns, a user's answer after it.
 */
#include "GtkDialogPresenter.h"

#include "../Logger.h"

#include <fmt/format.h>

#include <gtk/gtk.h>

#include <memory>
#include <sstream>

namespace halvane::gtk {

namespace {
struct DialogState {
  GtkWidget* window = nullptr;
  GtkWidget* entry = nullptr;
  std::function<void(int, std::string)> done;
  bool answered = false;

  void answer(int index) {
    if (answered) return;
    answered = true;
    // The text is read now because the entry goes away with the window.
    std::string text;
    if (entry) text = gtk_editable_get_text(GTK_EDITABLE(entry));
    // Destroying the window can run the destroy handler, which deletes this object. The callback
    // is moved to a local first, and after the destroy call only locals and the parameter are
    // used.
    auto callback = std::move(done);
    gtk_window_destroy(GTK_WINDOW(window));
    if (callback) callback(index, std::move(text));
  }
};
}  // namespace

void GtkDialogPresenter::setScriptedAnswers(const std::string& script) {
  scripted_.clear();
  // Any non-empty script turns scripting on, even if none of its items can be read; an empty one
  // brings the windows back.
  scripting_ = !script.empty();
  std::stringstream in(script);
  std::string item;
  while (std::getline(in, item, ';')) {
    // Only the first colon separates, so "1:a:b" gives button 1 with the text "a:b". Without a
    // colon the whole item is the number and the text is empty.
    const auto colon = item.find(':');
    int index = 0;
    try {
      // stoi throws for a missing or too large number. That item is logged and skipped, so "2;x;0"
      // leaves the answers 2 and 0.
      index = std::stoi(item.substr(0, colon));
    } catch (...) {
      logError("ERROR: dialog answer \"{}\" is not a button number", item);
      continue;
    }
    scripted_.emplace_back(index, colon == std::string::npos ? std::string() : item.substr(colon + 1));
  }
}

void GtkDialogPresenter::presentAlert(const AlertRequest& request,
                                      std::function<void(int buttonIndex, std::string text)> done) {
  if (scripting_) {
    auto [index, text] = scripted_.empty() ? std::make_pair(-1, std::string()) : scripted_.front();
    if (!scripted_.empty()) scripted_.pop_front();
    // An empty scripted text counts as leaving the field untouched, so the default is returned.
    if (request.textFieldDefault && text.empty()) text = *request.textFieldDefault;
    logf("halvane: dialog \"{}\" offers {}", request.message, fmt::join(request.buttons, " | "));
    logf("halvane: dialog \"{}\" answered with button {}", request.message, index);
    done(index, text);
    return;
  }
  // Owned by the window from here on: the destroy handler connected below deletes it.
  auto* state = new DialogState;
  state->done = std::move(done);
  state->window = gtk_window_new();
  gtk_window_set_modal(GTK_WINDOW(state->window), TRUE);
  gtk_window_set_resizable(GTK_WINDOW(state->window), FALSE);
  if (parent_) gtk_window_set_transient_for(GTK_WINDOW(state->window), parent_);
  gtk_window_set_title(GTK_WINDOW(state->window), request.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(state->window), 320, -1);

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_widget_set_margin_top(box, 18);
  gtk_widget_set_margin_bottom(box, 18);
  gtk_widget_set_margin_start(box, 18);
  gtk_widget_set_margin_end(box, 18);
  if (!request.title.empty()) {
    GtkWidget* title = gtk_label_new(request.title.c_str());
    gtk_widget_add_css_class(title, "title-4");
    gtk_box_append(GTK_BOX(box), title);
  }
  GtkWidget* message = gtk_label_new(request.message.c_str());
  gtk_label_set_wrap(GTK_LABEL(message), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(message), 50);
  gtk_box_append(GTK_BOX(box), message);
  // An empty default still creates the field; only an absent one leaves entry null, and the
  // reported text is then empty.
  if (request.textFieldDefault) {
    state->entry = gtk_entry_new();
    gtk_editable_set_text(GTK_EDITABLE(state->entry), request.textFieldDefault->c_str());
    gtk_box_append(GTK_BOX(box), state->entry);
  }
  GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  gtk_widget_set_halign(buttons, GTK_ALIGN_END);
  for (size_t i = 0; i < request.buttons.size(); ++i) {
    GtkWidget* button = gtk_button_new_with_label(request.buttons[i].c_str());
    // The index travels with the button, so one handler serves them all.
    g_object_set_data(G_OBJECT(button), "halvane-index", GINT_TO_POINTER(static_cast<int>(i)));
    g_signal_connect(button, "clicked", G_CALLBACK(+[](GtkButton* b, gpointer data) {
                       static_cast<DialogState*>(data)->answer(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(b), "halvane-index")));
                     }), state);
    gtk_box_append(GTK_BOX(buttons), button);
  }
  gtk_box_append(GTK_BOX(box), buttons);
  gtk_window_set_child(GTK_WINDOW(state->window), box);
  // Closed by the window manager: no button was pressed.
  g_signal_connect(state->window, "close-request", G_CALLBACK(+[](GtkWindow*, gpointer data) -> gboolean {
                     auto* s = static_cast<DialogState*>(data);
                     if (!s->answered) {
                       // Set before the callback runs, so nothing the callback does to this dialog
                       // can report a second answer.
                       s->answered = true;
                       auto callback = std::move(s->done);
                       std::string text = s->entry ? gtk_editable_get_text(GTK_EDITABLE(s->entry)) : "";
                       if (callback) callback(-1, std::move(text));
                     }
                     // FALSE lets GTK go on and destroy the window, which in turn frees the state.
                     return FALSE;
                   }), state);
  g_signal_connect(state->window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     delete static_cast<DialogState*>(data);
                   }), state);
  gtk_window_present(GTK_WINDOW(state->window));
}

}  // namespace halvane::gtk
