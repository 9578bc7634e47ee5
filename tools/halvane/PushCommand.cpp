#include "PushCommand.h"

#include "SendCommand.h"

#include "Platform/Json.h"

#include <cstdio>

namespace halvane::tool {

namespace {

constexpr const char* kUsage =
    "usage: halvane push <app-folder|bundle-id> --title TITLE --body TEXT [options]\n"
    "  delivers a push message to the running app, as its push server would\n"
    "  --data JSON          a record the page gets as the notification's additional data\n"
    "  --url URL            the notification's launch URL\n"
    "  --button ID:TEXT     an action button (repeatable)\n"
    "  --id ID              the message id (a message id is delivered once)\n"
    "  --in-app TEXT|JSON   an in-app message instead of a notification: its text, or\n"
    "                       {\"title\", \"body\", \"buttons\": [{\"id\", \"text\", \"url\"}], \"triggers\": {...}}\n";

int fail(const std::string& message) {
  std::fprintf(stderr, "halvane push: %s\n%s", message.c_str(), kUsage);
  return 2;
}

}  // namespace

const char* const kPushUsage = kUsage;

int pushCommand(const std::vector<std::string>& args) {
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (args.empty() || args[0].starts_with("-")) return fail("no app given");
  Json message = Json::object();
  Json buttons = Json::array();
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& option = args[i];
    if (i + 1 >= args.size()) return fail(option + " needs a value");
    const std::string& value = args[++i];
    if (option == "--title" || option == "--body" || option == "--url" || option == "--id") {
      message[option.substr(2)] = value;
    } else if (option == "--data") {
      Json data = Json::parse(value, nullptr, false);
      if (data.is_discarded() || !data.is_object()) return fail("--data needs a JSON record");
      message["data"] = std::move(data);
    } else if (option == "--button") {
      const auto colon = value.find(':');
      if (colon == std::string::npos || colon == 0) return fail("--button needs ID:TEXT");
      buttons.push_back(Json{{"id", value.substr(0, colon)}, {"text", value.substr(colon + 1)}});
    } else if (option == "--in-app") {
      Json inApp = Json::parse(value, nullptr, false);
      message["inApp"] = !inApp.is_discarded() && inApp.is_object() ? inApp : Json{{"body", value}};
    } else {
      return fail("unknown option " + option);
    }
  }
  if (!buttons.empty()) message["buttons"] = std::move(buttons);
  if (!message.contains("inApp") && !message.contains("title") && !message.contains("body")) {
    return fail("a notification needs --title or --body");
  }
  const auto identifier = bundleIdentifierFor(args[0]);
  if (!identifier || identifier->empty()) {
    std::fprintf(stderr, "halvane push: %s names no app\n", args[0].c_str());
    return 2;
  }
  const RunningAppAnswer answer = runInRunningApp(*identifier, "push " + message.dump());
  if (answer.outcome != RunningAppAnswer::Outcome::Answered) {
    std::fprintf(stderr, "halvane push: %s\n", answer.output.c_str());
    return 1;
  }
  std::fprintf(answer.ok ? stdout : stderr, "%s\n", answer.output.c_str());
  return answer.ok ? 0 : 1;
}

}  // namespace halvane::tool
