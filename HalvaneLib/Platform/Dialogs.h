#pragma once
// Alert-style dialogs presented over the host window.
//
// Thread rule: main thread; `done` is called exactly once, on the main thread.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace halvane {

struct AlertRequest {
  std::string title;
  std::string message;
  std::vector<std::string> buttons;            // in display order
  std::optional<std::string> textFieldDefault;  // a text field when present
};

class DialogPresenter {
 public:
  virtual ~DialogPresenter() = default;
  // buttonIndex is the index of the pressed button, or -1 when the dialog
  // was dismissed otherwise (closed by the window manager).
  virtual void presentAlert(const AlertRequest& request, std::function<void(int buttonIndex, std::string text)> done) = 0;
};

}  // namespace halvane
