// The halvane command: runs app folders and helps developers work on them.
#include "RunCommand.h"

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
      "  run <app-folder> [--exit-after-load] [--exit-after SECONDS]\n"
      "        run the app folder (config.xml, Info.plist, www/) in a window\n"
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
  std::fprintf(stderr, "halvane: unknown command \"%s\"\n\n", command.c_str());
  printUsage(stderr);
  return 2;
}
