// The store URL and the answers with and without a software centre.
#include "HLVMarket.h"
#include "PluginTestSupport.h"
#include "Platform/testing/FakeSystemURLOpener.h"

#include <gtest/gtest.h>

namespace halvane {
namespace {

using testing::FakeSystemURLOpener;
using testing::PluginRig;

// Each id is sent through the plugin call, so the escaping and the launch are checked together.
// The two bytes C3 A4 of one UTF-8 letter must come out as two escapes, and the number 42 as its
// digits.
TEST(Market, OpensTheEscapedAppstreamURL) {
  PluginRig rig(PluginRig::PluginsMap{{"Market", "HLVMarket"}});
  auto opener = std::make_shared<FakeSystemURLOpener>(std::set<std::string>{"appstream"});
  rig.services->provide<SystemURLOpener>(opener);
  const std::vector<std::pair<Json, std::string>> cases = {
      {"org.gnome.Maps", "appstream://org.gnome.Maps"},
      {"org.example.App.desktop", "appstream://org.example.App.desktop"},
      {"a/b?c#d e", "appstream://a%2Fb%3Fc%23d%20e"},
      {"com.ex\xC3\xA4mple", "appstream://com.ex%C3%A4mple"},
      {42, "appstream://42"},
  };
  for (const auto& [id, url] : cases) {
    // The cases share one opener, so its record is emptied before each call.
    opener->openedURLs.clear();
    auto answer = rig.call("Market", "open", Json::array({id}));
    EXPECT_EQ(answer.status, HLVCommandStatus_OK) << id;
    EXPECT_TRUE(answer.message.is_null());
    EXPECT_EQ(opener->openedURLs, std::vector<std::string>{url}) << id;
  }
  // A missing argument and an explicit null must give the same error, and neither may reach the
  // opener.
  for (const Json& bad : {Json::array(), Json::array({nullptr})}) {
    opener->openedURLs.clear();
    auto answer = rig.call("Market", "open", bad);
    EXPECT_EQ(answer.status, HLVCommandStatus_ERROR);
    EXPECT_EQ(answer.message, "Invalid application id: null was found");
    EXPECT_TRUE(opener->openedURLs.empty());
  }
}

TEST(Market, WithoutASoftwareCentreSaysSo) {
  PluginRig rig(PluginRig::PluginsMap{{"Market", "HLVMarket"}});
  // An opener is present here but is set up for https only, so the refusal has to come before any
  // launch.
  auto opener = std::make_shared<FakeSystemURLOpener>(std::set<std::string>{"https"});
  rig.services->provide<SystemURLOpener>(opener);
  auto answer = rig.call("Market", "open", Json::array({"org.gnome.Maps"}));
  EXPECT_EQ(answer.status, HLVCommandStatus_ERROR);
  EXPECT_EQ(answer.message, kNoSoftwareCentre);
  EXPECT_TRUE(opener->openedURLs.empty());

  // This rig is given no opener by the test; the answer must be the same.
  PluginRig bare(PluginRig::PluginsMap{{"Market", "HLVMarket"}});
  EXPECT_EQ(bare.call("Market", "open", Json::array({"org.gnome.Maps"})).message, kNoSoftwareCentre);
}

}  // namespace
}  // namespace halvane
