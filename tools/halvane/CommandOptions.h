#pragma once
// One parser for every subcommand's options: GLib's GOptionContext reads them
// ("--size 800x600" and "--size=800x600" alike, "--" ends the options); each
// command keeps its own usage text and checks its values itself.
//
//   CommandOptions options("run", kUsage);
//   options.flag("watch", watch);
//   options.text("size", size);
//   std::vector<std::string> positional;
//   if (!options.parse(args, positional)) return 2;
//
// A refused line prints "halvane <command>: <why>" and the usage to stderr.
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace halvane::tool {

class CommandOptions {
 public:
  CommandOptions(std::string command, const char* usage);
  ~CommandOptions();
  CommandOptions(const CommandOptions&) = delete;
  CommandOptions& operator=(const CommandOptions&) = delete;

  // "--name": sets `target` to true.
  void flag(const char* name, bool& target);
  // "--name VALUE": the last one given.
  void text(const char* name, std::optional<std::string>& target);
  // "--name VALUE", repeatable: every one, in order.
  void texts(const char* name, std::vector<std::string>& target);

  // Reads `args` (the words after the command's name): options into their
  // targets, the other words into `positional` in order. False, after saying
  // why, for an unknown option or one without its value. "--help" or "-h"
  // prints the usage and ends the program.
  bool parse(const std::vector<std::string>& args, std::vector<std::string>& positional);
  // The same for a command that takes exactly one word beside its options:
  // that word, or none after saying "no <what> given" or which word is one
  // too many.
  std::optional<std::string> parseOne(const std::vector<std::string>& args, const char* what);

  // Says "halvane <command>: <why>" and the usage on stderr; answers 2, the
  // exit status of a command line that cannot be run.
  int fail(const std::string& why) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The bundle identifier of an app folder (its Info.plist, or "" when the
// folder has none), or the text itself when it is no app folder but a valid
// identifier; none otherwise. How every command that takes "<app-folder|
// bundle-id>" names the app.
std::optional<std::string> bundleIdentifierFor(const std::string& target);

}  // namespace halvane::tool
