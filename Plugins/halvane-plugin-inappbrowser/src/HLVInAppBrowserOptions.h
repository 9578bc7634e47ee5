#pragma once
// The option string of an in-app browser window ("location=no,toolbar=yes")
// and the record it is read into.
//
// Reading rules (parseOptions): the text is split at every "," and each
// piece at every "="; a piece that does not give exactly two parts is
// skipped, so a value holds neither "," nor "=". Nothing is trimmed: " toolbar"
// names no option. Keys are compared in lower case. A value that reads as a
// number sets a yes/no option to yes when non-zero; "yes"/"no" (any case)
// set it; any other text leaves a yes/no option as it was. Text options keep
// the value as written, whatever it looks like, so "closebuttoncaption=1"
// shows "1"; only "beforeload" turns a yes/no or number value into "yes".
// Later pairs win.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvane {

struct HLVInAppBrowserOptions {
  bool location = true;
  bool toolbar = true;
  std::optional<std::string> closebuttoncaption;
  std::optional<std::string> closebuttoncolor;
  bool lefttoright = false;
  std::string toolbarposition = "bottom";
  std::optional<std::string> toolbarcolor;
  bool toolbartranslucent = true;
  bool hidenavigationbuttons = false;
  std::optional<std::string> navigationbuttoncolor;
  bool cleardata = false;
  bool clearcache = false;
  bool clearsessioncache = false;
  bool hidespinner = false;
  std::optional<std::string> presentationstyle;
  std::optional<std::string> transitionstyle;
  bool enableviewportscale = false;
  bool mediaplaybackrequiresuseraction = false;
  bool allowinlinemediaplayback = false;
  bool hidden = false;
  bool disallowoverscroll = false;
  // The intercept mode: "" (off), "yes", "get", "post" or any other text.
  std::string beforeload;

  // Keys the string set, in order of first appearance (lower case).
  std::vector<std::string> given;
  // Pairs that changed nothing: a key naming no option, or a yes/no option
  // given text that is neither a number nor yes/no ("key=value" as written).
  std::vector<std::string> skipped;

  static HLVInAppBrowserOptions parseOptions(std::string_view text);

  // Options a desktop window has no use for; they are kept in the record
  // and listed in the window's state, and otherwise change nothing.
  std::vector<std::string> withoutDesktopMeaning() const;
};

// Whether the whole text is a decimal number ("1", "-0.5", "2e3", ".5").
bool readsAsNumber(std::string_view text, double* value = nullptr);

}  // namespace halvane
