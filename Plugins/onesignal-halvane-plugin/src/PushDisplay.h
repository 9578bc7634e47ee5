#pragma once
// Where push notifications appear on the desktop, and where their clicks
// come back from. The text is shown literally: an implementation escapes
// whatever markup its notification server would read.
//
// Thread rule: main thread; the activation handler runs on the main thread.
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace halvane {

struct PushNotice {
  std::string id;  // the notification's id; a later notice with the same id replaces it
  std::string title;
  std::string body;
  std::vector<std::pair<std::string, std::string>> buttons;  // (button id, text)
};

class PushDisplay {
 public:
  // The notice's id and the button's id, or "" for a click on the notice itself.
  using ActivationHandler = std::function<void(const std::string& id, const std::string& button)>;

  virtual ~PushDisplay() = default;
  virtual void show(const PushNotice& notice) = 0;
  virtual void withdraw(const std::string& id) = 0;
  virtual void setActivationHandler(ActivationHandler handler) = 0;
};

}  // namespace halvane
