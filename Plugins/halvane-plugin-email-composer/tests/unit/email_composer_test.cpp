// The EmailComposer plugin on the bridge: availability, the hand-off to the
// mail portal, to a mailto: handler, to another mail app, and bad drafts.
#include "APPEmailComposer.h"
#include "FakeEmailPortal.h"
#include "Platform/testing/FakeSystemURLOpener.h"
#include "PluginTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace fs = std::filesystem;
using halvane::HLVCommandStatus_ERROR;
using halvane::HLVCommandStatus_OK;
using halvane::Json;
using halvane::testing::FakeEmailPortal;
using halvane::testing::FakeSystemURLOpener;
using halvane::testing::PluginRig;

namespace {

// Puts a fake portal and a fake URL opener into the plugin's services before the first call, so no
// test reaches the real desktop. The set lists the URL schemes that have a handler.
struct Rig {
  explicit Rig(bool portalPresent, std::optional<std::set<std::string>> schemes) {
    portal->present = portalPresent;
    opener = std::make_shared<FakeSystemURLOpener>(std::move(schemes));
    plugin.services->provide<halvane::EmailPortal>(portal);
    plugin.services->provide<halvane::SystemURLOpener>(opener);
  }
  PluginRig plugin{{{"EmailComposer", "APPEmailComposer"}}};
  // Created by its initializer because the constructor body already sets a field on it; the opener
  // has to wait for the constructor's argument.
  std::shared_ptr<FakeEmailPortal> portal = std::make_shared<FakeEmailPortal>();
  std::shared_ptr<FakeSystemURLOpener> opener;
};

// The shape of an isAvailable answer: first whether the mail client can be used, then whether the
// asked scheme has a handler.
Json multipart(bool a, bool b) { return {{"HLVType", "MultiPart"}, {"messages", {a, b}}}; }

}  // namespace

// The first flag holds with a portal or with a mailto handler, the second depends on the scheme
// alone. With a portal and no handlers, "othermail" therefore gives true and false. An argument
// that is not a text falls back to mailto, so a single mailto handler makes both flags true.
TEST(EmailComposer, IsAvailableAnswersTheMailClientAndTheProbedScheme) {
  struct Case {
    const char* name;
    bool portal;
    std::optional<std::set<std::string>> schemes;
    Json argument;
    Json answer;
  };
  const Case cases[] = {
      {"portal, scheme handled", true, std::set<std::string>{"othermail"}, "othermail", multipart(true, true)},
      {"portal, scheme not handled", true, std::set<std::string>{}, "othermail", multipart(true, false)},
      {"no portal, a mailto handler, null probes mailto", false, std::set<std::string>{"mailto"}, nullptr,
       multipart(true, true)},
      {"nothing at all", false, std::set<std::string>{}, nullptr, multipart(false, false)},
      {"a number probes mailto", false, std::set<std::string>{"mailto"}, 42, multipart(true, true)},
  };
  for (const auto& c : cases) {
    Rig rig(c.portal, c.schemes);
    const auto answer = rig.plugin.call("EmailComposer", "isAvailable", Json::array({c.argument}));
    EXPECT_EQ(answer.status, HLVCommandStatus_OK) << c.name;
    EXPECT_EQ(answer.message, c.answer) << c.name;
  }
  Rig rig(false, std::nullopt);
  rig.plugin.call("EmailComposer", "isAvailable", Json::array({"othermail"}));
  rig.plugin.call("EmailComposer", "isAvailable", Json::array({"other://x"}));
  EXPECT_NE(std::find(rig.opener->queriedURLs.begin(), rig.opener->queriedURLs.end(), "othermail:?probe@example.com"),
            rig.opener->queriedURLs.end());
  EXPECT_NE(std::find(rig.opener->queriedURLs.begin(), rig.opener->queriedURLs.end(), "other://x?probe@example.com"),
            rig.opener->queriedURLs.end());
  EXPECT_TRUE(rig.opener->openedURLs.empty());
}

TEST(EmailComposer, ThePortalGetsTheDraftWithAttachmentsInOrderAndPlainText) {
  Rig rig(true, std::set<std::string>{"mailto"});
  const fs::path home = rig.plugin.sandboxHome();
  halvane::testing::writeFile(home / "Documents/report.pdf", "%PDF-1");
  halvane::testing::writeFile(rig.plugin.dir / "outside.txt", "secret");
  // Of the four sources two survive: outside.txt exists but lies outside the app's folders, and
  // the last one is missing. Neither stops the draft from being sent, and the remaining two keep
  // their order.
  const Json draft = {{"to", {"a@b.c"}}, {"cc", {"c@d.e"}}, {"bcc", {"f@g.h"}}, {"subject", "Hi"},
                      {"body", "<p>Hello &amp; bye</p>"}, {"isHtml", true},
                      {"attachments", {"base64:note.txt//aGk=", (rig.plugin.dir / "outside.txt").string(),
                                       "file://" + (home / "Documents/report.pdf").string(), "/no/such/file"}}};
  const auto answer = rig.plugin.call("EmailComposer", "open", Json::array({draft}));
  EXPECT_EQ(answer.status, HLVCommandStatus_OK);
  ASSERT_EQ(rig.portal->drafts.size(), 1u);
  const auto& sent = rig.portal->drafts[0];
  EXPECT_EQ(sent.to, std::vector<std::string>{"a@b.c"});
  EXPECT_EQ(sent.cc, std::vector<std::string>{"c@d.e"});
  EXPECT_EQ(sent.bcc, std::vector<std::string>{"f@g.h"});
  // The recorded draft still holds the HTML; plainBody drops the tags and decodes "&amp;".
  EXPECT_EQ(halvane::plainBody(sent), "Hello & bye");
  ASSERT_EQ(sent.attachments.size(), 2u);
  EXPECT_EQ(sent.attachments[0].name, "note.txt");
  EXPECT_EQ(sent.attachments[1].name, "report.pdf");
  // Compares the bytes the fake read during the hand-off, because the decoded note.txt is removed
  // by the time the call has answered.
  EXPECT_EQ(rig.portal->attachmentBytes[0], (std::vector<std::string>{"hi", "%PDF-1"}));
  EXPECT_FALSE(fs::exists(sent.attachments[0].file)) << "the decoded copy outlives the hand-off";
  EXPECT_TRUE(rig.opener->openedURLs.empty());
}

// The portal is present but refuses. Its text is passed on behind a fixed introduction, and the
// call fails even though a mailto handler is registered.
TEST(EmailComposer, APortalFailureIsAnErrorWithItsText) {
  Rig rig(true, std::set<std::string>{"mailto"});
  rig.portal->handOver = false;
  rig.portal->error = "Not allowed";
  const auto answer = rig.plugin.call("EmailComposer", "open", Json::array({{{"subject", "x"}}}));
  EXPECT_EQ(answer.status, HLVCommandStatus_ERROR);
  EXPECT_EQ(answer.message, "The mail application did not take the draft: Not allowed");
}

TEST(EmailComposer, WithoutThePortalAMailtoURLCarriesTheDraft) {
  Rig rig(false, std::set<std::string>{"mailto"});
  const fs::path home = rig.plugin.sandboxHome();
  halvane::testing::writeFile(home / "Documents/r.pdf", "%PDF-1");
  // The second recipient would add a bcc of its own if it were joined in raw. Encoded, it stays
  // one address, "x%26bcc%3Dy@z".
  const Json draft = {{"to", {"a@b.c", "x&bcc=y@z"}}, {"subject", "Q&A #1"}, {"body", "l1\nl2"},
                      {"attachments", {"app://Documents/r.pdf"}}};
  const auto answer = rig.plugin.call("EmailComposer", "open", Json::array({draft}));
  EXPECT_EQ(answer.status, HLVCommandStatus_OK);
  ASSERT_EQ(rig.opener->openedURLs.size(), 1u);
  // Parts follow a fixed order, with the empty cc and bcc left out. The "\n" in the body arrives
  // as %0D%0A, and the file URL is encoded once more as a query value.
  EXPECT_EQ(rig.opener->openedURLs[0], "mailto:a@b.c,x%26bcc%3Dy@z?subject=Q%26A%20%231&body=l1%0D%0Al2&attachment=" +
                                           halvane::encodeQueryComponent("file://" + (home / "Documents/r.pdf").string()));
  EXPECT_TRUE(rig.portal->drafts.empty());

  // With neither a portal nor a mailto handler there is nobody to take the draft, so the call
  // fails and no URL is opened.
  Rig bare(false, std::set<std::string>{});
  const auto refused = bare.plugin.call("EmailComposer", "open", Json::array({{{"to", {"a@b.c"}}}}));
  EXPECT_EQ(refused.status, HLVCommandStatus_ERROR);
  EXPECT_EQ(refused.message, halvane::kEmailNoMailClient);
  EXPECT_TRUE(bare.opener->openedURLs.empty());
}

TEST(EmailComposer, OtherAppsGetTheirURLAndNothingElse) {
  // The handler set deliberately includes javascript and file: the loop below shows that they are
  // refused even when the desktop could open them.
  Rig rig(true, std::set<std::string>{"othermail", "javascript", "file"});
  auto answer = rig.plugin.call("EmailComposer", "open",
                                Json::array({{{"app", "othermail"}, {"to", {"a", "b"}}, {"subject", "Hi"}}}));
  EXPECT_EQ(answer.status, HLVCommandStatus_OK);
  EXPECT_EQ(rig.opener->openedURLs, std::vector<std::string>{"othermail://?to=a,b&subject=Hi"});
  // A portal is present here, yet a draft for another application goes by URL only.
  EXPECT_TRUE(rig.portal->drafts.empty());

  // The refused schemes and "nomail", which has no handler, give the same message, so the page
  // cannot tell the two cases apart.
  for (const char* app : {"javascript:alert(1)//", "file", "nomail"}) {
    answer = rig.plugin.call("EmailComposer", "open", Json::array({{{"app", app}, {"subject", "x"}}}));
    EXPECT_EQ(answer.status, HLVCommandStatus_ERROR) << app;
    EXPECT_EQ(answer.message, halvane::kEmailNoAppForScheme) << app;
  }
  // Still the one URL from the first call, so none of the refused drafts was opened.
  EXPECT_EQ(rig.opener->openedURLs.size(), 1u);
}

// The plugin must refuse these itself, since MailDraft::fromJson would turn each into an empty
// default draft.
TEST(EmailComposer, ADraftThatIsNotAnObjectIsRefused) {
  for (const Json& bad : {Json(nullptr), Json(7), Json("mailto"), Json::array()}) {
    // A new rig for each value keeps the check for recorded drafts independent of earlier rounds.
    Rig rig(true, std::nullopt);
    const auto answer = rig.plugin.call("EmailComposer", "open", Json::array({bad}));
    EXPECT_EQ(answer.status, HLVCommandStatus_ERROR) << bad.dump();
    EXPECT_EQ(answer.message, halvane::kEmailDraftNotARecord);
    EXPECT_TRUE(rig.portal->drafts.empty());
  }
  Rig rig(true, std::nullopt);
  // A call without any argument gets the same message as one with a wrong argument.
  EXPECT_EQ(rig.plugin.call("EmailComposer", "open", Json::array()).message, halvane::kEmailDraftNotARecord);
}
