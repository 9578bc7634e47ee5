// Phone numbers become tel: URLs that only the number's characters pass
// unescaped; the answers with and without a tel: handler.
#include "CFCallNumber.h"
#include "PluginTestSupport.h"
#include "Platform/testing/FakeSystemURLOpener.h"

#include <gtest/gtest.h>

namespace halvane {
namespace {

using testing::FakeSystemURLOpener;
using testing::PluginRig;

// Each pair is an input and the exact URL expected. Escapes are two uppercase hex digits per byte,
// so a two-byte UTF-8 digit becomes two escapes.
TEST(TelURL, EscapesEverythingButThePhoneNumberCharacters) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"+49 30 1234567", "tel:+49%2030%201234567"},
      {"*31#", "tel:*31%23"},
      {"tel:+1-800-555-0100", "tel:+1-800-555-0100"},  // not prefixed twice
      {"TEL:112", "tel:112"},
      {"(030) 555.12,34;ext=9", "tel:(030)%20555.12,34;ext=9"},
      {"555?body=x&y=/z", "tel:555%3Fbody=x%26y=%2Fz"},
      {"0800 \"quoted\"", "tel:0800%20%22quoted%22"},
      {"\xD9\xA1\xD9\xA2\xD9\xA3", "tel:%D9%A1%D9%A2%D9%A3"},  // Arabic-Indic digits, as UTF-8
      {"50%", "tel:50%25"},
      {"", "tel:"},
  };
  for (const auto& [number, url] : cases) EXPECT_EQ(telURLForNumber(number), url) << number;
}

// Feeds each of the 256 byte values through on its own, so a character newly allowed unescaped
// fails here if it could end a URL path or break quoting.
TEST(TelURL, ASemicolonOrEqualsCannotFormAQueryOrFragment) {
  // The only characters left as they are never end the path of a URL.
  for (int c = 0; c < 256; ++c) {
    // The count-and-char constructor keeps NUL as a one-byte string, where a C string would come
    // out empty.
    const std::string url = telURLForNumber(std::string(1, static_cast<char>(c)));
    EXPECT_EQ(url.find_first_of("?#/&\"' <>\\"), std::string::npos) << c << " -> " << url;
  }
}

// A plugin rig whose fake opener handles just the given schemes and records the URLs it was asked
// to open.
struct CallRig : PluginRig {
  explicit CallRig(std::optional<std::set<std::string>> schemes) : PluginRig(PluginsMap{{"CallNumber", "CFCallNumber"}}) {
    opener = std::make_shared<FakeSystemURLOpener>(std::move(schemes));
    // Registered under the interface type because the plugin asks for service<SystemURLOpener>();
    // the opener field keeps the fake's own type so tests can read openedURLs.
    services->provide<SystemURLOpener>(opener);
  }
  std::shared_ptr<FakeSystemURLOpener> opener;
};

TEST(CallNumber, OpensTheTelURLOrSaysWhyNot) {
  CallRig rig(std::set<std::string>{"tel"});
  // The extra list element shows that only position 0 is read, and the "#" must arrive as %23.
  auto ok = rig.call("CallNumber", "callNumber", Json::array({"+49 30 1234#5", "ignored"}));
  EXPECT_EQ(ok.status, HLVCommandStatus_OK);
  EXPECT_TRUE(ok.message.is_null());
  ASSERT_EQ(rig.opener->openedURLs.size(), 1u);
  EXPECT_EQ(rig.opener->openedURLs[0], "tel:+49%2030%201234%235");
  EXPECT_EQ(rig.call("CallNumber", "isCallSupported", Json::array()).message, true);

  // No argument, null, a number and a record: none is text, so 112 without quotes is refused too.
  for (const Json& bad : {Json::array(), Json::array({nullptr}), Json::array({112}), Json::array({Json::object()})}) {
    auto answer = rig.call("CallNumber", "callNumber", bad);
    EXPECT_EQ(answer.status, HLVCommandStatus_ERROR) << bad;
    EXPECT_EQ(answer.message, "CouldNotCallPhoneNumber") << bad;
  }
  // Still the one URL from the first call, so none of the bad inputs reached the opener.
  EXPECT_EQ(rig.opener->openedURLs.size(), 1u);
}

TEST(CallNumber, WithoutATelHandlerCallsAreNotSupported) {
  CallRig rig(std::set<std::string>{"https"});
  // The number is valid here, so the error can only come from the handler check.
  auto answer = rig.call("CallNumber", "callNumber", Json::array({"112"}));
  EXPECT_EQ(answer.status, HLVCommandStatus_ERROR);
  EXPECT_EQ(answer.message, "NoFeatureCallSupported");
  EXPECT_TRUE(rig.opener->openedURLs.empty());
  auto supported = rig.call("CallNumber", "isCallSupported", Json::array());
  EXPECT_EQ(supported.status, HLVCommandStatus_OK);
  EXPECT_EQ(supported.message, false);

  // No opener is provided to this rig, which covers the null opener_ branch of available() instead
  // of a refused scheme.
  PluginRig bare(PluginRig::PluginsMap{{"CallNumber", "CFCallNumber"}});
  EXPECT_EQ(bare.call("CallNumber", "callNumber", Json::array({"112"})).message, "NoFeatureCallSupported");
  EXPECT_EQ(bare.call("CallNumber", "isCallSupported", Json::array()).message, false);
}

}  // namespace
}  // namespace halvane
