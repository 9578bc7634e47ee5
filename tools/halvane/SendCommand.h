#pragma once
#include <optional>
#include <string>
#include <vector>

namespace halvane::tool {

// `halvane send <app-folder|bundle-id> <verb> [args...]`: runs an
// outside-event verb in the running instance of the app (found on the
// session bus by its bundle identifier) and prints what it answers.
int sendCommand(const std::vector<std::string>& args);
// The usage text `halvane help send` and `halvane send --help` print.
extern const char* const kSendUsage;

// What the running app answered to one verb line.
struct RunningAppAnswer {
  enum class Outcome { Answered, NotRunning, Failed };
  Outcome outcome = Outcome::Failed;
  bool ok = false;
  std::string output;  // the verb's answer, or why the call failed
};
// Runs one verb line in the running instance of the app with that bundle
// identifier on this session bus.
RunningAppAnswer runInRunningApp(const std::string& bundleIdentifier, const std::string& line);

}  // namespace halvane::tool
