/*
 * Answers whether something can take a URI or desktop id, and starts it on request. Both actions
 * share run and differ only in its start flag. A text with a scheme goes to the URL opener, one
 * without to the installed applications. Both services come from setHostEnvironment, and a missing
 * one counts as nothing found.
 */
#include "Launcher.h"

#include "HLVPluginClassRegistry.h"
#include "HLVPluginResult.h"
#include "Platform/Text.h"

#include <algorithm>
#include <cctype>

namespace halvane {

HLV_REGISTER_PLUGIN(Launcher, {{"canLaunch", &Launcher::canLaunch}, {"launch", &Launcher::launch}});

namespace {

// The scheme of a URI, lower-cased; empty when it has none.
std::string schemeOf(const std::string& uri) {
  const auto colon = uri.find(':');
  if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(uri[0]))) return {};
  std::string scheme = uri.substr(0, colon);
  if (!std::all_of(scheme.begin(), scheme.end(),
                   [](unsigned char c) { return std::isalnum(c) || c == '+' || c == '-' || c == '.'; })) {
    return {};
  }
  return asciiLowercase(scheme);
}

// A reverse-DNS desktop id ("org.gnome.Maps", optionally with ".desktop").
bool isDesktopId(const std::string& text) {
  return text.find('.') != std::string::npos && std::isalpha(static_cast<unsigned char>(text[0])) &&
         std::all_of(text.begin(), text.end(),
                     [](unsigned char c) { return std::isalnum(c) || c == '.' || c == '-' || c == '_'; });
}

}  // namespace

void Launcher::canLaunch(HLVCall call) { run(std::move(call), false); }
void Launcher::launch(HLVCall call) { run(std::move(call), true); }

void Launcher::run(HLVCall call, bool start) {
  const Json options = call.argument(0);
  const Json uriValue = options.is_object() ? options.value("uri", Json()) : Json();
  // A missing key, an explicit null and options that are no object all arrive here as null.
  if (uriValue.is_null()) return call.error(kMissingUri);
  if (!uriValue.is_string()) return call.error(kNoAppForUri);
  const std::string uri = uriValue.get<std::string>();

  const std::string scheme = schemeOf(uri);
  bool ok = false;
  if (scheme.empty()) {
    if (isDesktopId(uri) && applications_ && applications_->isInstalled(uri)) {
      ok = !start || applications_->launch(uri);
    }
  } else if (scheme != "file" && scheme != "data" && scheme != "javascript" && opener_ && opener_->canOpenURL(uri)) {
    // A check stops at canOpenURL; a launch also needs openURL to succeed.
    ok = !start || opener_->openURL(uri);
  }
  if (!ok) return call.error(kNoAppForUri);
  call.ok();
}

}  // namespace halvane
