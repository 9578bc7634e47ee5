// The halvane command: runs app folders and helps developers work on them.
#include "CreateCommand.h"
#include "PackageCommand.h"
#include "PermissionCommand.h"
#include "PluginsCommand.h"
#include "PushCommand.h"
#include "RegisterCommand.h"
#include "RunCommand.h"
#include "SendCommand.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The caller picks the stream: stdout when help was asked for, stderr when the command line was
// wrong, so that error text stays out of piped output.
void printUsage(FILE* out) {
  std::fputs(
      "usage: halvane <command> [options]\n"
      "\n"
      "commands:\n"
      "  run <app-folder> [options]\n"
      "        run the app folder (config.xml, Info.plist, www/) in a window;\n"
      "        --watch reloads it on every save, --automation lets WebKitWebDriver\n"
      "        drive it; halvane run --help lists the options\n"
      "  create <folder> [--id ID] [--name NAME]\n"
      "        scaffold a new app that halvane run can start at once\n"
      "  package <app-folder> --out FOLDER [--maintainer \"Name <email>\"]\n"
      "        build an installable Debian package of the app (launcher, icons, URL\n"
      "        schemes, AppStream data); halvane package --help lists the options\n"
      "  plugins <app-folder>\n"
      "        list the features config.xml declares, their classes and whether the host has them\n"
      "  register <app-folder>\n"
      "        make the desktop open the app's URL schemes (Info.plist) with it\n"
      "  send <app-folder|bundle-id> <command> [arguments]\n"
      "        run an outside event (background, ui-state, ...) in the running app;\n"
      "        halvane send <app> help lists the commands\n"
      "  permission <app-folder|bundle-id> notifications allow|deny|provisional|reset\n"
      "             [--badges on|off] [--data-home FOLDER]\n"
      "        change the app's notification permission (badges, push) as the user would\n"
      "  push <app-folder|bundle-id> --title TITLE --body TEXT [options]\n"
      "        deliver a push message to the running app; halvane push --help lists the options\n"
      "  help [COMMAND]  show this text, or the options of one command (also: halvane COMMAND --help)\n"
      "  --version       show the version of halvane\n",
      out);
}

// usage holds the address of the text pointer, not the pointer itself. The table can then be built
// without reading variables defined in other source files, whose initialization order is not fixed
// relative to this one. Readers dereference it once to get the text.
struct Command {
  const char* name;
  int (*run)(const std::vector<std::string>&);
  const char* const* usage;
};

// One entry gives a command its dispatch, its `help NAME` and its `NAME --help`. The general usage
// text is written by hand, so a new entry needs a line there too.
const Command kCommands[] = {
    {"run", halvane::tool::runCommand, &halvane::tool::kRunUsage},
    {"create", halvane::tool::createCommand, &halvane::tool::kCreateUsage},
    {"package", halvane::tool::packageCommand, &halvane::tool::kPackageUsage},
    {"plugins", halvane::tool::pluginsCommand, &halvane::tool::kPluginsUsage},
    {"register", halvane::tool::registerCommand, &halvane::tool::kRegisterUsage},
    {"send", halvane::tool::sendCommand, &halvane::tool::kSendUsage},
    {"push", halvane::tool::pushCommand, &halvane::tool::kPushUsage},
    {"permission", halvane::tool::permissionCommand, &halvane::tool::kPermissionUsage},
};

// Matches the whole name, case included: "Send" or "sen" finds nothing and gives null. A found
// pointer refers to the static table, so it stays valid and must not be freed.
const Command* commandNamed(const std::string& name) {
  for (const Command& command : kCommands) {
    if (name == command.name) return &command;
  }
  return nullptr;
}

bool isHelp(const std::string& arg) { return arg == "--help" || arg == "-h"; }

// Returns the exit code for bad usage, letting main report the error and leave in one statement.
int unknownCommand(const std::string& name) {
  std::fprintf(stderr, "halvane: unknown command \"%s\"\n\n", name.c_str());
  printUsage(stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Skips the program name, so args[0] is the command word.
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    printUsage(stderr);
    return 2;
  }
  // Handled before the table lookup, so a table entry called "version" would never be reached.
  if (args[0] == "--version" || args[0] == "-V" || args[0] == "version") {
    std::printf("halvane %s\n", HALVANE_VERSION);
    return 0;
  }
  // `halvane help` prints the general text, while `halvane help send` looks up args[1] and prints
  // that command's own. Words after the second are ignored.
  if (args[0] == "help" || isHelp(args[0])) {
    if (args.size() < 2) {
      printUsage(stdout);
      return 0;
    }
    const Command* command = commandNamed(args[1]);
    if (!command) return unknownCommand(args[1]);
    std::fputs(*command->usage, stdout);
    return 0;
  }
  const Command* command = commandNamed(args[0]);
  if (!command) return unknownCommand(args[0]);
  // Commands see only their own arguments: `halvane send app help` reaches sendCommand as {"app",
  // "help"}, which is why it takes args[0] as the app.
  args.erase(args.begin());
  // Only the first argument counts as a help request here; in `halvane send app --help` the flag
  // is passed on to the command.
  if (!args.empty() && isHelp(args[0])) {
    std::fputs(*command->usage, stdout);
    return 0;
  }
  // The command's return value becomes the exit status of the process unchanged.
  return command->run(args);
}
