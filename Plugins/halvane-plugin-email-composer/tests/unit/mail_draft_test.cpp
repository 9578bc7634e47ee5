// The texts built from a draft: the other-app URL, the mailto: URL and the
// plain text of an HTML body.
#include "MailDraft.h"
#include "Platform/Logger.h"

#include <gtest/gtest.h>

#include <memory>

using halvane::Json;
using halvane::MailDraft;

TEST(OtherAppURL, EveryValueIsOneQueryComponent) {
  struct Case {
    const char* name;
    Json draft;
    std::string url;
  };
  const Case cases[] = {
      {"recipients joined, subject, no body", {{"app", "othermail"}, {"to", {"a", "b"}}, {"subject", "Hi"}},
       "othermail://?to=a,b&subject=Hi"},
      {"'&', '#' and spaces stay inside the subject", {{"app", "othermail"}, {"subject", "Q&A #1"}},
       "othermail://?subject=Q%26A%20%231"},
      {"a recipient cannot add a bcc", {{"app", "othermail"}, {"to", {"x@y.org&bcc=spy@evil.org"}}},
       "othermail://?to=x@y.org%26bcc%3Dspy@evil.org"},
      {"a comma inside one address is not a separator", {{"app", "othermail"}, {"to", {"a,b@c.d", "e@f.g"}}},
       "othermail://?to=a%2Cb@c.d,e@f.g"},
      {"every part in order", {{"app", "othermail"}, {"body", "l1\nl2 +=?"}, {"bcc", {"z@z"}}, {"cc", {"c@c"}},
                               {"to", {"t@t"}}, {"subject", "S"}},
       "othermail://?to=t@t&cc=c@c&bcc=z@z&subject=S&body=l1%0Al2%20%2B%3D%3F"},
      {"empty parts are left out", {{"app", "othermail"}, {"to", Json::array()}, {"subject", ""}, {"body", ""}},
       "othermail://"},
      {"an app with '://' keeps its path", {{"app", "othermail://compose"}, {"subject", "ü"}},
       "othermail://compose?subject=%C3%BC"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(halvane::otherAppURL(MailDraft::fromJson(c.draft)), c.url) << c.name;
  }
}

TEST(OtherAppURL, AttachmentsAreLeftOutWithTheRFCLine) {
  auto capture = std::make_shared<halvane::CaptureLogSink>();
  halvane::ScopedLogSink scoped(capture);
  const auto draft = MailDraft::fromJson({{"app", "othermail"}, {"attachments", {"/x.pdf"}}});
  EXPECT_EQ(halvane::otherAppURL(draft), "othermail://");
  EXPECT_TRUE(capture->contains("The 'mailto' URI Scheme (RFC 2368) does not support attachments."));
}

TEST(MailtoURL, RecipientsInThePathBodyInCRLFAttachmentsAsFileURLs) {
  MailDraft draft = MailDraft::fromJson({{"to", {"a@b.c", "d&e@f.g"}}, {"cc", {"c@c"}}, {"subject", "Q&A"},
                                         {"body", "<p>one</p><p>two &amp; three</p>"}, {"isHtml", true}});
  draft.attachments.push_back({"/data/app/a b.pdf", "a b.pdf", "application/pdf"});
  EXPECT_EQ(halvane::mailtoURL(draft),
            "mailto:a@b.c,d%26e@f.g?cc=c@c&subject=Q%26A&body=one%0D%0Atwo%20%26%20three"
            "&attachment=file%3A%2F%2F%2Fdata%2Fapp%2Fa%2520b.pdf");
  EXPECT_EQ(halvane::mailtoURL(MailDraft{}), "mailto:");
}

TEST(MailDraft, BadEntriesAreSkippedAndTheDefaultsHold) {
  const auto draft = MailDraft::fromJson({{"to", {1, "a@b.c", nullptr}}, {"cc", "single@b.c"}, {"bcc", 7},
                                          {"subject", 3}, {"isHtml", "yes"}, {"attachments", {{{"x", 1}}, "/f"}}});
  EXPECT_EQ(draft.app, "mailto");
  EXPECT_TRUE(draft.forMailClient());
  EXPECT_EQ(draft.to, std::vector<std::string>{"a@b.c"});
  EXPECT_EQ(draft.cc, std::vector<std::string>{"single@b.c"});
  EXPECT_TRUE(draft.bcc.empty());
  EXPECT_EQ(draft.subject, "");
  EXPECT_FALSE(draft.isHtml);
  EXPECT_EQ(draft.attachmentSources, std::vector<std::string>{"/f"});
  EXPECT_TRUE(MailDraft::fromJson({{"app", "mailto:x"}}).forMailClient());
  EXPECT_FALSE(MailDraft::fromJson({{"app", "othermail"}}).forMailClient());
}

TEST(HtmlToPlainText, TagsGoEntitiesDecodeBlocksBreak) {
  const std::pair<std::string, std::string> cases[] = {
      {"<b>Hello</b> <i>world</i>", "Hello world"},
      {"<p>One</p>\n  <p>Two</p>", "One\nTwo"},
      {"One<br><br>Two", "One\n\nTwo"},
      {"a<br>b<br/>c", "a\nb\nc"},
      {"&lt;tag&gt; &amp; &quot;q&quot; &#39;s&#39; &#x20AC;&euro;&nbsp;!", "<tag> & \"q\" 's' \xE2\x82\xAC\xE2\x82\xAC\xC2\xA0!"},
      {"<style>p{color:red}</style><SCRIPT>alert(1)</SCRIPT>Text", "Text"},
      {"<ul><li>x</li><li>y</li></ul>", "x\ny"},
      {"AT&T &unknown; &#xZZ;", "AT&T &unknown; &#xZZ;"},
      {"cut <a href='x", "cut"},
  };
  for (const auto& [html, text] : cases) EXPECT_EQ(halvane::htmlToPlainText(html), text) << html;
}
