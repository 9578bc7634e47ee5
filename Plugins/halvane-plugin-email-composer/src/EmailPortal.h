#pragma once
// The desktop's mail composer behind the Email portal: it takes a draft
// (recipients, subject, plain-text body, attachments as open files) and
// shows it in the user's mail application.
//
// Thread rule: main thread; every callback runs once, on the main thread.
#include "MailDraft.h"

#include <functional>
#include <string>

namespace halvane {

class EmailPortal {
 public:
  virtual ~EmailPortal() = default;

  // Whether the portal is there to take a draft. Answers within a few
  // seconds, also when the bus does not answer.
  virtual void probe(std::function<void(bool present)> done) = 0;

  // Hands the draft over: the body as plain text (the portal has no HTML),
  // each resolved attachment as an open file. `handedOver` is false with an
  // error text when the portal refused or failed; a draft the user
  // discarded in the mail application counts as handed over.
  virtual void compose(const MailDraft& draft, std::function<void(bool handedOver, std::string error)> done) = 0;
};

}  // namespace halvane
