#pragma once
// Alert dialogs as modal GTK windows over the host window.
//
// For scripted runs, answers can be given up front: setScriptedAnswers
// ("0;1;0:Ada") answers the next dialogs in order with those button indices
// (and text-field texts after a colon) without showing anything.
#include "../Dialogs.h"

#include <deque>
#include <string>
#include <utility>

typedef struct _GtkWindow GtkWindow;

namespace halvane::gtk {

class GtkDialogPresenter final : public DialogPresenter {
 public:
  explicit GtkDialogPresenter(GtkWindow* parent = nullptr) : parent_(parent) {}
  void setParent(GtkWindow* parent) { parent_ = parent; }
  void setScriptedAnswers(const std::string& script);

  void presentAlert(const AlertRequest& request, std::function<void(int buttonIndex, std::string text)> done) override;

 private:
  GtkWindow* parent_;
  std::deque<std::pair<int, std::string>> scripted_;
  bool scripting_ = false;
};

}  // namespace halvane::gtk
