// The FilePicker: document types to filters, the argument rules and exact
// errors, and imports that never overwrite an earlier one.
#include "FakeDocumentPicker.h"
#include "FilePicker.h"
#include "Platform/Logger.h"
#include "PluginTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace fs = std::filesystem;
using halvane::DocumentFilter;
using halvane::HLVCommandStatus_ERROR;
using halvane::HLVCommandStatus_OK;
using halvane::Json;
using halvane::testing::FakeDocumentPicker;
using halvane::testing::PluginRig;

namespace {

// Reads the bytes unchanged; a file that cannot be opened gives an empty string, so comparing with
// real text also proves that the file exists.
std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using Types = std::vector<std::string>;

}  // namespace

// Rows cover the table lookup, MIME types passed through, letter case, repeats, and the fallback
// to all files. One all-files type outweighs the others: "public.image" with "public.data" expects
// allFiles and an empty list. The three spellings of PDF expect a single entry.
TEST(DocumentTypes, IdentifiersBecomeMimeFilters) {
  struct Case {
    Types identifiers;
    bool allFiles;
    Types mimeTypes;
  };
  const Case cases[] = {
      {{"public.data"}, true, {}},
      {{"public.image", "public.data"}, true, {}},
      {{"public.image"}, false, {"image/*"}},
      {{"public.jpeg", "public.png"}, false, {"image/jpeg", "image/png"}},
      {{"public.plain-text"}, false, {"text/plain"}},
      {{"com.adobe.pdf", "public.movie", "public.audio"}, false, {"application/pdf", "video/*", "audio/*"}},
      {{"org.openxmlformats.wordprocessingml.document", "com.microsoft.excel.xls"},
       false,
       {"application/vnd.openxmlformats-officedocument.wordprocessingml.document", "application/vnd.ms-excel"}},
      {{"org.oasis-open.opendocument.text"}, false, {"application/vnd.oasis.opendocument.text"}},
      {{"text/csv", "Image/*"}, false, {"text/csv", "image/*"}},
      {{"COM.ADOBE.PDF", "com.adobe.pdf", "application/pdf"}, false, {"application/pdf"}},
      {{"com.example.unknown", "public.jpeg"}, false, {"image/jpeg"}},
      {{"com.example.unknown", "not a/type", "a/b/c"}, true, {}},
      {{}, true, {}},
  };
  for (const auto& c : cases) {
    const DocumentFilter filter = halvane::documentFilter(c.identifiers);
    // The identifiers are printed on failure because the rows have no names.
    EXPECT_EQ(filter.allFiles, c.allFiles) << ::testing::PrintToString(c.identifiers);
    EXPECT_EQ(filter.mimeTypes, c.mimeTypes) << ::testing::PrintToString(c.identifiers);
  }
  // The sink is installed after the loop, so the captured text comes from the one call below and
  // not from the unknown types in the table.
  auto capture = std::make_shared<halvane::CaptureLogSink>();
  halvane::ScopedLogSink scoped(capture);
  halvane::documentFilter({"com.example.unknown"});
  EXPECT_TRUE(capture->contains("unknown document type 'com.example.unknown'"));
}

// Covers the edges of the split: attempt 0 leaves the name alone, just the last extension moves,
// and a name without a dot or with just a leading one gets the number at its end.
TEST(InboxName, TheNameThenNumberedBeforeTheExtension) {
  EXPECT_EQ(halvane::inboxName("report.pdf", 0), "report.pdf");
  EXPECT_EQ(halvane::inboxName("report.pdf", 1), "report-1.pdf");
  EXPECT_EQ(halvane::inboxName("archive.tar.gz", 2), "archive.tar-2.gz");
  EXPECT_EQ(halvane::inboxName("README", 3), "README-3");
  EXPECT_EQ(halvane::inboxName(".bashrc", 1), ".bashrc-1");
}

// Joins a plugin rig with the fake chooser. Member initialisers run before the constructor body,
// so picker already exists when it is provided as the service. Tests keep their own pointer to it,
// to queue picks and read the filters.
struct PickerRig {
  PickerRig() { plugin.services->provide<halvane::DocumentPicker>(picker); }
  halvane::testing::Answer pick(Json args) { return plugin.call("FilePicker", "pickFile", std::move(args)); }
  PluginRig plugin{{{"FilePicker", "FilePicker"}}, {}, "org.test.picker"};
  std::shared_ptr<FakeDocumentPicker> picker = std::make_shared<FakeDocumentPicker>();
};

// No row queues a pick, so the fake answers each accepted argument with a cancel. "canceled" is
// therefore the sign that the argument got as far as the chooser, while "not supported" has to
// come with no filter shown.
TEST(FilePicker, ArgumentsChooseTheFilterOrAreRefused) {
  struct Case {
    const char* name;
    Json args;
    int status;
    Json message;
    std::optional<DocumentFilter> shown;
  };
  const Case cases[] = {
      {"null: all data", Json::array({nullptr}), HLVCommandStatus_ERROR, "canceled", DocumentFilter{true, {}}},
      {"missing: as null", Json::array(), HLVCommandStatus_ERROR, "canceled", DocumentFilter{true, {}}},
      {"one text", Json::array({"public.image"}), HLVCommandStatus_ERROR, "canceled", DocumentFilter{false, {"image/*"}}},
      {"a list, non-texts dropped", Json::array({Json::array({"com.adobe.pdf", 3, nullptr, "public.jpeg"})}),
       HLVCommandStatus_ERROR, "canceled", DocumentFilter{false, {"application/pdf", "image/jpeg"}}},
      {"a number", Json::array({42}), HLVCommandStatus_ERROR, "not supported", std::nullopt},
      {"an object", Json::array({{{"type", "public.image"}}}), HLVCommandStatus_ERROR, "not supported", std::nullopt},
      {"a rectangle is ignored", Json::array({"public.jpeg", {{"x", 1}, {"y", 2}, {"width", 3}, {"height", 4}}}),
       HLVCommandStatus_ERROR, "canceled", DocumentFilter{false, {"image/jpeg"}}},
  };
  for (const auto& c : cases) {
    // A fresh rig for each row, so shownFilters holds at most that row's filter.
    PickerRig rig;
    const auto answer = rig.pick(c.args);
    EXPECT_EQ(answer.status, c.status) << c.name;
    EXPECT_EQ(answer.message, c.message) << c.name;
    EXPECT_FALSE(answer.keepCallback) << c.name;
    // ASSERT rather than EXPECT: with a wrong count the test has to stop before shownFilters[0] is
    // read.
    ASSERT_EQ(rig.picker->shownFilters.size(), c.shown ? 1u : 0u) << c.name;
    if (c.shown) {
      EXPECT_EQ(rig.picker->shownFilters[0].allFiles, c.shown->allFiles) << c.name;
      EXPECT_EQ(rig.picker->shownFilters[0].mimeTypes, c.shown->mimeTypes) << c.name;
    }
  }
}

// Covers two ways to lack a chooser: a picker that says it is not available, and a rig that was
// given no fake picker. The last rig checks the opposite answer, so a plugin that just said false
// would fail.
TEST(FilePicker, WithoutAChooserItSaysSoAndIsNotAvailable) {
  PickerRig rig;
  rig.picker->present = false;
  EXPECT_EQ(rig.plugin.call("FilePicker", "isAvailable", Json::array()).message, false);
  const auto answer = rig.pick(Json::array({nullptr}));
  EXPECT_EQ(answer.status, HLVCommandStatus_ERROR);
  EXPECT_EQ(answer.message, "your device can't show the file picker");
  // The refusal has to come before a dialog is opened, not after.
  EXPECT_TRUE(rig.picker->shownFilters.empty());
  // Types of another kind are refused before the chooser is asked about.
  EXPECT_EQ(rig.pick(Json::array({1.5})).message, "not supported");

  PluginRig bare(PluginRig::PluginsMap{{"FilePicker", "FilePicker"}});
  EXPECT_EQ(bare.call("FilePicker", "isAvailable", Json::array()).message, false);
  PickerRig present;
  EXPECT_EQ(present.plugin.call("FilePicker", "isAvailable", Json::array()).message, true);
}

// Two sources in different folders share the name "report.pdf", so the second import must move on
// to "report-1.pdf". Comparing contents as well as paths shows that the first copy was not
// replaced.
TEST(FilePicker, APickIsCopiedIntoTheInboxAndNeverOverAnEarlierOne) {
  PickerRig rig;
  const fs::path outside = halvane::testing::writeFile(rig.plugin.dir / "elsewhere/report.pdf", "first");
  const fs::path other = halvane::testing::writeFile(rig.plugin.dir / "other/report.pdf", "second");
  // One entry for each of the three picks below, used in this order; the last has no file but an
  // error text, so it stands for a failure and not a cancel.
  rig.picker->picks = {{outside, ""}, {other, ""}, {std::nullopt, "the portal failed"}};
  // Built from the same parts as in setHostEnvironment: the sandbox's tmp folder, the bundle
  // identifier and "-Inbox".
  const fs::path inbox =
      rig.plugin.environment.sandbox.tmp() / (rig.plugin.bundle->bundleIdentifier() + "-Inbox");

  const auto first = rig.pick(Json::array({"com.adobe.pdf"}));
  EXPECT_EQ(first.status, HLVCommandStatus_OK);
  EXPECT_EQ(first.message, (inbox / "report.pdf").string());
  const auto second = rig.pick(Json::array({"com.adobe.pdf"}));
  EXPECT_EQ(second.status, HLVCommandStatus_OK);
  EXPECT_EQ(second.message, (inbox / "report-1.pdf").string());
  EXPECT_EQ(contents(inbox / "report.pdf"), "first");
  EXPECT_EQ(contents(inbox / "report-1.pdf"), "second");
  // The source is still there: an import copies and does not move.
  EXPECT_EQ(contents(outside), "first");

  // The chooser's own error text has to reach the page unchanged.
  const auto failed = rig.pick(Json::array({nullptr}));
  EXPECT_EQ(failed.status, HLVCommandStatus_ERROR);
  EXPECT_EQ(failed.message, "the portal failed");
}
