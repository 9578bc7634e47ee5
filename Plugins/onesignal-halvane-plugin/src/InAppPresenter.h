#pragma once
// Shows one in-app message as a native panel over the web view (nothing is
// injected into the page). The panel has the message's title, body and
// buttons, and a close button.
//
// Thread rule: main thread; `clicked` and `dismissed` run on the main
// thread; after `dismissed` neither runs again.
#include "Platform/Json.h"

#include <functional>
#include <string>

namespace halvane {

class InAppPresenter {
 public:
  virtual ~InAppPresenter() = default;
  // `message`: {"messageId", "title", "body", "buttons": [{"id", "text", "url"?}]}.
  // `clicked` gets the button's id; the panel stays until dismiss() or the close button.
  virtual void present(const Json& message, std::function<void(const std::string& buttonId)> clicked,
                       std::function<void()> dismissed) = 0;
  virtual void dismiss() = 0;
};

}  // namespace halvane
