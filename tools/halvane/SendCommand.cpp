/*
 * Joins the command-line words into one line, calls the process that owns the app's bundle
 * identifier as its name on the D-Bus session bus, and turns the reply into printed text and an
 * exit code. sendCommand checks arguments and prints; runInRunningApp makes the blocking call and
 * prints nothing, handing failures back as text in the answer. Exit code 2 means nothing was sent,
 * 1 that the call failed or the app answered with ok false, and 0 success.
 */
#include "SendCommand.h"

#include "CommandOptions.h"

#include "Platform/Bundle.h"
#include "Platform/PropertyList.h"
#include "Platform/gtk/GObjectPtr.h"
#include "Platform/gtk/GtkApplicationHost.h"

#include <gio/gio.h>

#include <cstdio>
#include <filesystem>

namespace halvane::tool {

namespace fs = std::filesystem;

namespace {

constexpr const char* kUsage =
    "usage: halvane send <app-folder|bundle-id> <command> [arguments]\n"
    "  runs the command in the running instance of the app on this session bus, as a\n"
    "  line of `halvane run --stdin-commands` would; `halvane send <app> help` lists them\n";

}  // namespace

const char* const kSendUsage = kUsage;

int sendCommand(const std::vector<std::string>& args) {
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (args.size() < 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const auto identifier = bundleIdentifierFor(args[0]);
  // The identifier doubles as the bus name, and GLib rejects a malformed name as a programming
  // error rather than through GError, so it has to be checked before the call.
  if (!identifier || !g_application_id_is_valid(identifier->c_str())) {
    std::fprintf(stderr, "halvane send: %s names no app (no valid bundle identifier)\n", args[0].c_str());
    return 2;
  }
  std::string line;
  // Words are joined by single spaces, so {"app", "ui-state", "x"} sends "ui-state x". Grouping
  // made by shell quotes does not survive.
  for (size_t i = 1; i < args.size(); ++i) line += (i > 1 ? " " : "") + args[i];
  // Words after help are dropped; the app receives the bare verb.
  if (args[1] == "help") line = "help";

  const RunningAppAnswer answer = runInRunningApp(*identifier, line);
  if (answer.outcome != RunningAppAnswer::Outcome::Answered) {
    std::fprintf(stderr, "halvane send: %s\n", answer.output.c_str());
    return 1;
  }
  const std::string& text = answer.output;
  // The empty test also guards back(), which is undefined on an empty string. A newline is added
  // only when the answer lacks one.
  if (!text.empty()) std::fprintf(answer.ok ? stdout : stderr, "%s%s", text.c_str(), text.back() == '\n' ? "" : "\n");
  return answer.ok ? 0 : 1;
}

RunningAppAnswer runInRunningApp(const std::string& bundleIdentifier, const std::string& line) {
  // The outcome starts as Failed, so branches below that set only the output report a failure.
  RunningAppAnswer result;
  gtk::GErrorPtr error;
  gtk::GObjectPtr<GDBusConnection> bus = gtk::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
  if (!bus) {
    result.outcome = RunningAppAnswer::Outcome::NotRunning;
    result.output = "no session bus: " + error.message();
    return result;
  }
  // NO_AUTO_START keeps the bus from launching the app just to answer. The call waits up to 60000
  // ms, and a reply of any type but (bs) comes back as an error.
  gtk::GVariantPtr answer(g_dbus_connection_call_sync(
      bus.get(), bundleIdentifier.c_str(), gtk::kEventsObjectPath, gtk::kEventsInterface, "Run",
      g_variant_new("(s)", line.c_str()), G_VARIANT_TYPE("(bs)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 60000, nullptr,
      error.out()));
  if (!answer) {
    if (error.matches(G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
        error.matches(G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER)) {
      result.outcome = RunningAppAnswer::Outcome::NotRunning;
      result.output = bundleIdentifier + " is not running on this session bus";
    } else if (error.matches(G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) ||
               error.matches(G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT) ||
               error.matches(G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_INTERFACE)) {
      // Here the name has an owner, but the object, interface or method is absent, so the outcome
      // stays Failed instead of NotRunning.
      result.output = bundleIdentifier +
                      " is running without outside events; start it with --allow-outside-events (or "
                      "--stdin-commands, --automation, HALVANE_OUTSIDE_EVENTS=1) to reach it from here";
    } else {
      result.output = bundleIdentifier + " did not answer: " + error.message();
    }
    return result;
  }
  // GVariant writes a whole gboolean, which is an int; a C++ bool would be too small to receive
  // it.
  gboolean ok = FALSE;
  const gchar* output = nullptr;
  // With &s the string is borrowed from the reply, so it must be copied into the result before
  // answer is released.
  g_variant_get(answer.get(), "(b&s)", &ok, &output);
  result.outcome = RunningAppAnswer::Outcome::Answered;
  result.ok = ok;
  result.output = output ? output : "";
  return result;
}

}  // namespace halvane::tool
