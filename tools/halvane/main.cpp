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
      "  help  show this text\n",
      out);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty() || args[0] == "help" || args[0] == "--help" || args[0] == "-h") {
    printUsage(args.empty() ? stderr : stdout);
    return args.empty() ? 2 : 0;
  }
  const std::string command = args[0];
  args.erase(args.begin());
  if (command == "run") return halvane::tool::runCommand(args);
  if (command == "create") return halvane::tool::createCommand(args);
  if (command == "package") return halvane::tool::packageCommand(args);
  if (command == "plugins") return halvane::tool::pluginsCommand(args);
  if (command == "register") return halvane::tool::registerCommand(args);
  if (command == "send") return halvane::tool::sendCommand(args);
  if (command == "push") return halvane::tool::pushCommand(args);
  if (command == "permission") return halvane::tool::permissionCommand(args);
  std::fprintf(stderr, "halvane: unknown command \"%s\"\n\n", command.c_str());
  printUsage(stderr);
  return 2;
}
