/*
 * Registers a subcommand's options with GLib and copies what GLib read into the caller's
 * variables. Calls to flag, text and texts each add a slot holding a pointer to the caller's
 * target, so they come before parse and the targets must still exist when it runs. parse builds
 * GLib's table from the slots and fills the targets only after the whole line has been accepted.
 * parseOne adds the rule of exactly one positional word. bundleIdentifierFor uses none of this
 * state.
 */
#include "CommandOptions.h"

#include "Platform/Bundle.h"
#include "Platform/gtk/GObjectPtr.h"

#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <list>

namespace halvane::tool {

namespace fs = std::filesystem;

struct CommandOptions::Impl {
  std::string command;
  // Borrowed, not copied: the usage text must outlive the CommandOptions, as a string constant
  // does.
  const char* usage;
  // GOptionEntry points at these; a list keeps their addresses.
  struct Slot {
    std::string name;
    GOptionArg kind;
    gboolean flag = FALSE;
    // GLib allocates text and texts while parsing; ~Impl frees them, and null is accepted by both
    // calls there.
    gchar* text = nullptr;
    gchar** texts = nullptr;
    bool* flagTarget = nullptr;
    std::optional<std::string>* textTarget = nullptr;
    std::vector<std::string>* textsTarget = nullptr;
  };
  std::list<Slot> slots;

  ~Impl() {
    for (auto& slot : slots) {
      g_free(slot.text);
      g_strfreev(slot.texts);
    }
  }
};

// Impl's own destructor rules out an implicit move, so the temporary is copied. That works because
// the slot list is still empty; with strings in it, both copies would free them.
CommandOptions::CommandOptions(std::string command, const char* usage)
    : impl_(std::make_unique<Impl>(Impl{std::move(command), usage, {}})) {}

// Defined here because unique_ptr needs the complete Impl to delete it.
CommandOptions::~CommandOptions() = default;

void CommandOptions::flag(const char* name, bool& target) {
  impl_->slots.push_back({.name = name, .kind = G_OPTION_ARG_NONE, .flagTarget = &target});
}

void CommandOptions::text(const char* name, std::optional<std::string>& target) {
  impl_->slots.push_back({.name = name, .kind = G_OPTION_ARG_STRING, .textTarget = &target});
}

void CommandOptions::texts(const char* name, std::vector<std::string>& target) {
  impl_->slots.push_back({.name = name, .kind = G_OPTION_ARG_STRING_ARRAY, .textsTarget = &target});
}

bool CommandOptions::parse(const std::vector<std::string>& args, std::vector<std::string>& positional) {
  // Help is looked for before GLib sees the line, so "--help" wins even when another option is
  // wrong. After "--" it is no longer a request for help.
  for (const std::string& arg : args) {
    if (arg == "--") break;
    if (arg == "--help" || arg == "-h") {
      std::fputs(impl_->usage, stdout);
      std::exit(0);
    }
  }
  std::vector<GOptionEntry> entries;
  for (auto& slot : impl_->slots) {
    // The pointer must match the kind: GLib writes a gboolean, a gchar* or a gchar** through it.
    gpointer data = slot.kind == G_OPTION_ARG_NONE     ? static_cast<gpointer>(&slot.flag)
                    : slot.kind == G_OPTION_ARG_STRING ? static_cast<gpointer>(&slot.text)
                                                       : static_cast<gpointer>(&slot.texts);
    entries.push_back({slot.name.c_str(), 0, 0, slot.kind, data, nullptr, nullptr});
  }
  // An entry without a name ends the table for GLib.
  entries.push_back({nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr});

  GOptionContext* context = g_option_context_new(nullptr);
  g_option_context_set_help_enabled(context, FALSE);  // the command's own usage text
  g_option_context_add_main_entries(context, entries.data(), nullptr);
  // The program name first, as GLib expects; it stays in the vector.
  gchar** words = g_new0(gchar*, args.size() + 2);
  words[0] = g_strdup(("halvane " + impl_->command).c_str());
  for (std::size_t i = 0; i < args.size(); ++i) words[i + 1] = g_strdup(args[i].c_str());
  gtk::GErrorPtr error;
  // GLib takes the options out of words and leaves the rest, which is why the array is built from
  // copies.
  const bool parsed = g_option_context_parse_strv(context, &words, error.out());
  g_option_context_free(context);
  if (parsed) {
    for (gchar** word = words + 1; *word; ++word) {
      // A lone "-" or an unknown option GLib let through would be taken for
      // a folder or URL.
      if ((*word)[0] == '-' && (*word)[1] != '\0') {
        fail(std::string("unknown option ") + *word);
        g_strfreev(words);
        return false;
      }
      positional.emplace_back(*word);
    }
  }
  g_strfreev(words);
  if (!parsed) {
    fail(error.message());
    return false;
  }
  for (auto& slot : impl_->slots) {
    // An absent option leaves its target untouched, so the caller's initial value is the default.
    if (slot.flagTarget && slot.flag) *slot.flagTarget = true;
    if (slot.textTarget && slot.text) *slot.textTarget = std::string(slot.text);
    if (slot.textsTarget && slot.texts) {
      for (gchar** text = slot.texts; *text; ++text) slot.textsTarget->emplace_back(*text);
    }
  }
  return true;
}

std::optional<std::string> CommandOptions::parseOne(const std::vector<std::string>& args, const char* what) {
  std::vector<std::string> positional;
  if (!parse(args, positional)) return std::nullopt;
  if (positional.size() == 1) return positional[0];
  // The second word is the one named: for "a b c" the message is "unexpected argument b".
  fail(positional.empty() ? std::string("no ") + what + " given" : "unexpected argument " + positional[1]);
  return std::nullopt;
}

int CommandOptions::fail(const std::string& why) const {
  std::fprintf(stderr, "halvane %s: %s\n%s", impl_->command.c_str(), why.c_str(), impl_->usage);
  return 2;
}

std::optional<std::string> bundleIdentifierFor(const std::string& target) {
  std::error_code ec;
  // The folder test comes first, so a folder named org.example.app in the current directory wins
  // over the identifier of the same spelling.
  if (fs::is_directory(target, ec)) {
    try {
      Bundle bundle(fs::absolute(target));
      if (bundle.bundleIdentifier().empty()) return std::nullopt;
      return bundle.bundleIdentifier();
    } catch (const std::exception& error) {
      std::fprintf(stderr, "halvane: %s: %s\n", target.c_str(), error.what());
      return std::nullopt;
    }
  }
  // A slash means a path that is no folder, and a leading "-" a mistyped option; neither is taken
  // for an identifier.
  if (target.empty() || target.find('/') != std::string::npos || target.starts_with("-")) return std::nullopt;
  return target;
}

}  // namespace halvane::tool
