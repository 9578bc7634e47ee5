#pragma once
// An e-mail draft as the page describes it, and the texts built from it: the
// URL handed to another mail application, the mailto: URL handed to the
// desktop's mail client, and the plain-text form of an HTML body.
#include "Platform/Json.h"

#include <filesystem>
#include <string>
#include <vector>

namespace halvane {

// A file to attach, already resolved: where it is, and the name and MIME
// type it travels under.
struct MailAttachment {
  std::filesystem::path file;
  std::string name;
  std::string mimeType;
  // A copy the resolver made (decoded data, a renamed file), in a folder of
  // its own below the app's tmp folder.
  bool temporary = false;
};

struct MailDraft {
  std::string app = "mailto";
  std::string subject;
  std::string body;
  bool isHtml = false;
  std::vector<std::string> to, cc, bcc;
  // The sources as the page wrote them, in its order.
  std::vector<std::string> attachmentSources;
  // Filled by the attachment resolver, in the sources' order.
  std::vector<MailAttachment> attachments;

  // The draft of "open"'s argument. Keys of the wrong type are ignored (a
  // recipient list given as one text counts as one entry); list entries that
  // are not texts are skipped with a log line. A missing or empty "app" means
  // the desktop's mail client, as the page module's default says.
  static MailDraft fromJson(const Json& properties);

  // True when the draft goes to the desktop's mail client ("app" starts with
  // "mailto"), false when it goes to another application by URL.
  bool forMailClient() const { return app.rfind("mailto", 0) == 0; }
};

// The text as one URL query component: everything but letters, digits,
// "-", ".", "_", "~" and "@" percent-encoded (UTF-8 bytes), so "&", "=",
// "#", "?", "+" and "," in a value can never start another part.
std::string encodeQueryComponent(const std::string& text);

// The URL that opens another mail application with the draft:
// "<app>://?to=a,b&cc=…&bcc=…&subject=…&body=…" ("://" only added when "app"
// lacks it), each value encoded as a query component, recipients included;
// empty parts are left out. Attachments cannot travel this way.
std::string otherAppURL(const MailDraft& draft);

// The mailto: URL for the desktop's mail client: recipients in the path,
// then cc, bcc, subject, body (line breaks as CR LF) and one
// "attachment=file://…" per resolved attachment, the key mail clients take
// attachments by.
std::string mailtoURL(const MailDraft& draft);

// The text of an HTML body: tags removed (script and style with their
// content), a line break for each <br> and one around paragraphs, list
// items, table rows and other blocks, character references decoded, runs of
// blank lines collapsed.
std::string htmlToPlainText(const std::string& html);

// The body as plain text: the HTML rendered as text when isHtml is set.
std::string plainBody(const MailDraft& draft);

}  // namespace halvane
