/*
 * Builds one JSON message from the options and hands it to the running app as a "push" line.
 * Options are checked before the app is looked up, so a malformed message is never sent. There is
 * no fallback when the app cannot be reached: the command then exits with 1, while bad arguments
 * or an unknown app give 2.
 */
#include "PushCommand.h"

#include "CommandOptions.h"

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

}  // namespace

// The header's extern declaration gives this constant external linkage; kUsage itself stays
// private to the file.
const char* const kPushUsage = kUsage;

int pushCommand(const std::vector<std::string>& args) {
  CommandOptions parser("push", kUsage);
  std::optional<std::string> title, body, url, id, data, inApp;
  std::vector<std::string> buttonTexts;
  parser.text("title", title);
  parser.text("body", body);
  parser.text("url", url);
  parser.text("id", id);
  parser.text("data", data);
  parser.text("in-app", inApp);
  parser.texts("button", buttonTexts);
  const auto app = parser.parseOne(args, "app");
  if (!app) return 2;
  Json message = Json::object();
  Json buttons = Json::array();
  // Each pair points at an optional, hence the double dereference. An option that was not given
  // leaves its key out, while one given as an empty string is still sent.
  for (const auto& [key, value] : {std::pair{"title", &title}, {"body", &body}, {"url", &url}, {"id", &id}}) {
    if (*value) message[key] = **value;
  }
  if (data) {
    // With false as the third argument a syntax error yields a discarded value instead of an
    // exception. Valid JSON that is no object, such as [1], is refused too.
    Json parsed = Json::parse(*data, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return parser.fail("--data needs a JSON record");
    message["data"] = std::move(parsed);
  }
  for (const std::string& value : buttonTexts) {
    // The first colon splits the value, so "open:Go: now" has the id "open" and the text "Go:
    // now". An empty id is refused, an empty text is not.
    const auto colon = value.find(':');
    if (colon == std::string::npos || colon == 0) return parser.fail("--button needs ID:TEXT");
    buttons.push_back(Json{{"id", value.substr(0, colon)}, {"text", value.substr(colon + 1)}});
  }
  if (inApp) {
    Json parsed = Json::parse(*inApp, nullptr, false);
    // Whatever is not a JSON object counts as plain text: both Hello and 42 become the body, as
    // {"body": "42"}.
    message["inApp"] = !parsed.is_discarded() && parsed.is_object() ? parsed : Json{{"body", *inApp}};
  }
  if (!buttons.empty()) message["buttons"] = std::move(buttons);
  if (!message.contains("inApp") && !message.contains("title") && !message.contains("body")) {
    return parser.fail("a notification needs --title or --body");
  }
  const auto identifier = bundleIdentifierFor(*app);
  if (!identifier || identifier->empty()) {
    std::fprintf(stderr, "halvane push: %s names no app\n", app->c_str());
    return 2;
  }
  // dump() without an indent escapes line breaks inside strings, so the request stays on one line.
  const RunningAppAnswer answer = runInRunningApp(*identifier, "push " + message.dump());
  if (answer.outcome != RunningAppAnswer::Outcome::Answered) {
    std::fprintf(stderr, "halvane push: %s\n", answer.output.c_str());
    return 1;
  }
  std::fprintf(answer.ok ? stdout : stderr, "%s\n", answer.output.c_str());
  return answer.ok ? 0 : 1;
}

}  // namespace halvane::tool
