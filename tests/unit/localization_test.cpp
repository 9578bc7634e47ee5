// Localised texts: the strings-table reader, the user's languages from the
// environment, the lookup order, and the dialog buttons that use it.
#include "HLVLocalization.h"
#include "HLVWebViewUIDelegate.h"
#include "Platform/Logger.h"
#include "Platform/testing/FakeWebView.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace halvane {
namespace {

using Entries = HLVStringsTable::Entries;

// The bytes of `text` (ASCII or BMP UTF-8 only) as UTF-16 with a mark.
std::string utf16(const std::u16string& text, bool bigEndian) {
  // The mark is written in the byte order of the units that follow it: U+00E9 becomes 00 E9 after
  // FE FF, and E9 00 after FF FE.
  std::string out = bigEndian ? std::string("\xFE\xFF") : std::string("\xFF\xFE");
  for (const char16_t unit : text) {
    const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
    out += bigEndian ? high : low;
    out += bigEndian ? low : high;
  }
  return out;
}

// Compares the whole parsed map for each case, so an extra entry fails the test as much as a
// missing one.
TEST(HLVStringsTable, ReadsTheGrammar) {
  struct Case {
    const char* name;
    std::string bytes;
    Entries entries;
  };
  // In the escapes case \101 is octal for 65, the letter A, and \UD83D\UDE00 is a surrogate pair
  // that joins into U+1F600, four bytes in UTF-8. The raw literals there let the backslashes reach
  // the parser.
  const std::vector<Case> cases = {
      {"plain entries", "\"OK\" = \"D'accord\";\n\"Cancel\"=\"Annuler\";", {{"OK", "D'accord"}, {"Cancel", "Annuler"}}},
      {"comments anywhere",
       "/* buttons\n  \"x\" = \"y\"; */\n// \"a\" = \"b\";\n\"OK\" /* k */ = // v\n \"Oui\" ;",
       {{"OK", "Oui"}}},
      {"escapes",
       R"("k" = "a\"b\\c\nd\te\rf\'g\101\U00e9\u263A\UD83D\UDE00";)",
       {{"k", "a\"b\\c\nd\te\rf'gA\xC3\xA9\xE2\x98\xBA\xF0\x9F\x98\x80"}}},
      {"a lone surrogate is U+FFFD", R"("k" = "\UD83Dx";)", {{"k", "\xEF\xBF\xBDx"}}},
      {"unquoted strings", "OK = Oui;\nmenu.file_name-2 = a/b:c+$;", {{"OK", "Oui"}, {"menu.file_name-2", "a/b:c+$"}}},
      {"a key alone stands for itself", "\"Same\";", {{"Same", "Same"}}},
      {"the later entry wins", "\"k\" = \"1\"; \"k\" = \"2\";", {{"k", "2"}}},
      {"UTF-8 with a mark and raw UTF-8", "\xEF\xBB\xBF\"Caf\xC3\xA9\" = \"\xE2\x82\xAC\";", {{"Caf\xC3\xA9", "\xE2\x82\xAC"}}},
      {"UTF-16 little-endian", utf16(u"/* c */ \"Cancel\" = \"Annuler \u00e9\";", false), {{"Cancel", "Annuler \xC3\xA9"}}},
      {"UTF-16 big-endian", utf16(u"\"OK\" = \"\u2713\";", true), {{"OK", "\xE2\x9C\x93"}}},
      {"empty table", "  // nothing\n", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    const auto entries = HLVStringsTable::parse(c.bytes, &error);
    // This must stop the test on a refusal, since the next line dereferences the result.
    ASSERT_TRUE(entries.has_value()) << error;
    EXPECT_EQ(*entries, c.entries);
  }
}

// Each refusal must give no table at all and its exact message, with lines counted from 1.
TEST(HLVStringsTable, RefusesWhatIsNotATable) {
  // The explicit lengths 6 and 5 keep the zero bytes, at which a plain C string would end. The
  // first is little-endian DC00, a low surrogate with no high one before it, then "A". The second
  // is big-endian "A" followed by half a unit. A lone surrogate is refused here, while the same
  // thing written as a \U escape is replaced.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"\"k\" = \"v\"", "expected ';' on line 1"},
      {"\"k\" = \"v\";\n\"open", "unterminated string on line 2"},
      {"\"k\" = \"v\"; /* open", "unterminated comment on line 1"},
      {"\"k\" = ;", "unexpected ';' on line 1"},
      {"\"k\" = \"\\U\";", "\\U without hex digits on line 1"},
      {"\"k\" = \"v\";\n\n= \"x\";", "unexpected '=' on line 3"},
      {std::string("\xFF\xFE\x00\xDC\x41\x00", 6), "not valid UTF-16"},
      {std::string("\xFE\xFF\x00\x41\x00", 5), "not valid UTF-16"},
  };
  for (const auto& [bytes, why] : cases) {
    std::string error;
    EXPECT_FALSE(HLVStringsTable::parse(bytes, &error).has_value()) << bytes;
    EXPECT_EQ(error, why) << bytes;
  }
}

// The rows show LC_ALL beating LC_MESSAGES, which beats LANG. The encoding after "." and the
// modifier after "@" are dropped, and a locale such as pt_BR is then offered as itself, with a
// hyphen and as the bare language.
TEST(HLVLocalization, PreferredLanguagesFromTheEnvironment) {
  struct Case {
    std::map<std::string, std::string> environment;
    std::vector<std::string> languages;
  };
  // With LANGUAGE "fr:de_AT:en" and LANG en_US.UTF-8, the listed languages come first, each
  // expanded in place. The locale's own en_US and en-US follow, but not a second "en", since that
  // is already in the list.
  const std::vector<Case> cases = {
      {{}, {}},
      {{{"LANG", "fr_FR.UTF-8"}}, {"fr_FR", "fr-FR", "fr"}},
      {{{"LANG", "de_DE@euro"}}, {"de_DE", "de-DE", "de"}},
      {{{"LANG", "en_US.UTF-8"}, {"LC_MESSAGES", "pt_BR.UTF-8"}}, {"pt_BR", "pt-BR", "pt"}},
      {{{"LANG", "en_US"}, {"LC_MESSAGES", "pt_BR"}, {"LC_ALL", "it"}}, {"it"}},
      {{{"LANG", "en_US.UTF-8"}, {"LANGUAGE", "fr:de_AT:en"}},
       {"fr", "de_AT", "de-AT", "de", "en", "en_US", "en-US"}},
      // LANGUAGE is ignored under the "C" locale, as gettext does.
      {{{"LANG", "C.UTF-8"}, {"LANGUAGE", "fr"}}, {}},
      {{{"LANG", "POSIX"}}, {}},
      {{{"LANG", ""}, {"LC_MESSAGES", "es_ES"}}, {"es_ES", "es-ES", "es"}},
  };
  for (const auto& c : cases) {
    // The lookup reads the case's map, so the variables of the machine running the test have no
    // influence. An unset name gives no value, which differs from LANG set to an empty text.
    const auto languages = HLVLocalization::preferredLanguages([&](const char* name) -> std::optional<std::string> {
      auto found = c.environment.find(name);
      if (found == c.environment.end()) return std::nullopt;
      return found->second;
    });
    EXPECT_EQ(languages, c.languages) << ::testing::PrintToString(c.environment);
  }
}

// A table that lacks a key does not end the search: fr-CA has no "OK", so fr answers it, and
// "Close" is found in Base alone.
TEST(HLVLocalization, LooksUpLanguagesInOrderThenBaseThenTheKey) {
  testing::TempDir bundle;
  testing::writeFile(bundle / "fr.lproj/Localizable.strings", "\"OK\" = \"D'accord\";");
  testing::writeFile(bundle / "fr-CA.lproj/Localizable.strings", utf16(u"\"Cancel\" = \"Annulez\";", false));
  testing::writeFile(bundle / "Base.lproj/Localizable.strings", "\"Cancel\" = \"Dismiss\"; \"Close\" = \"Shut\";");
  testing::writeFile(bundle / "de.lproj/Localizable.strings", "\"OK\" = \"Gut\"");  // no ';': unreadable
  testing::writeFile(bundle / "fr.lproj/Other.strings", "\"OK\" = \"Bon\";");

  std::shared_ptr<CaptureLogSink> sink = std::make_shared<CaptureLogSink>();
  // The sink covers the French and the German lookups, so the single line counted later also shows
  // that the French ones logged nothing.
  ScopedLogSink scope{sink};
  const HLVLocalization french(bundle.path(), {"fr_CA", "fr-CA", "fr"});
  EXPECT_EQ(french.localizedString("OK"), "D'accord");
  EXPECT_EQ(french.localizedString("Cancel"), "Annulez");
  EXPECT_EQ(french.localizedString("Close"), "Shut");
  EXPECT_EQ(french.localizedString("Nowhere"), "Nowhere");
  EXPECT_EQ(french.localizedString("OK", "Other"), "Bon");
  // A table that exists in no folder is not reported; the key simply comes back.
  EXPECT_EQ(french.localizedString("OK", "Missing"), "OK");

  const HLVLocalization german(bundle.path(), {"de"});
  // The unreadable German table does contain "OK", but nothing of it is used. Base has no "OK"
  // either, so the key is the answer.
  EXPECT_EQ(german.localizedString("OK"), "OK");
  EXPECT_EQ(german.localizedString("Cancel"), "Dismiss");
  EXPECT_EQ(german.localizedString("Close"), "Shut");
  // The unreadable table is named in one line, however often it is asked for.
  const auto lines = sink->lines();
  // Must stop the test when the log is empty, because lines[0] is read next.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("de.lproj/Localizable.strings cannot be read: expected ';' on line 1"), std::string::npos)
      << lines[0];

  // A bundle folder that does not exist behaves like one without tables.
  const HLVLocalization none((bundle / "no-such-folder"), {"fr"});
  EXPECT_EQ(none.localizedString("OK"), "OK");
}

// The alert offers one button, the confirmation and the text prompt two, with the accepting one
// first. All labels come from the French table handed to the delegate.
TEST(HLVLocalization, DialogButtonsAreLocalised) {
  testing::TempDir bundle;
  testing::writeFile(bundle / "fr.lproj/Localizable.strings", "\"OK\" = \"D'accord\"; \"Cancel\" = \"Annuler\";");
  auto dialogs = std::make_shared<testing::FakeDialogPresenter>();
  HLVWebViewUIDelegate ui("App", false, dialogs, nullptr,
                          std::make_shared<const HLVLocalization>(bundle.path(), std::vector<std::string>{"fr"}));
  testing::FakeWebView view(Rect{}, WebViewConfiguration{});
  ui.runJavaScriptAlert(view, "Hi", [] {});
  ui.runJavaScriptConfirm(view, "Sure?", Once<bool>([](bool) {}, false));
  ui.runJavaScriptTextInput(view, "Name?", "x",
                            Once<std::optional<std::string>>([](std::optional<std::string>) {}, std::nullopt));
  ASSERT_EQ(dialogs->presented.size(), 3u);
  EXPECT_EQ(dialogs->presented[0].buttons, std::vector<std::string>{"D'accord"});
  EXPECT_EQ(dialogs->presented[1].buttons, (std::vector<std::string>{"D'accord", "Annuler"}));
  EXPECT_EQ(dialogs->presented[2].buttons, (std::vector<std::string>{"D'accord", "Annuler"}));
}

}  // namespace
}  // namespace halvane
