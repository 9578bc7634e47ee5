// Connection types from network states, and the kept callback that reports
// each change once.
#include "FakeNetworkInformation.h"
#include "HLVConnection.h"
#include "PluginTestSupport.h"
#include "Platform/EventVerbs.h"

#include <gtest/gtest.h>

namespace halvane {
namespace {

namespace at = access_technology;
using testing::Answer;
using testing::FakeNetworkInformation;
using testing::PluginRig;

// Each row gives the route flag, the connection type and the radio bits, in that order. The route
// is decided first: with no route even LTE bits give "none". The radio bits are a mask, so LTE,
// UMTS and EDGE together still give "4g", while a mask of 0 and a missing value both fall back to
// "cellular".
TEST(ConnectionType, FromTheRouteTheConnectionTypeAndTheRadio) {
  struct Case {
    NetworkState state;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {{false, "802-11-wireless", std::nullopt}, "none"},
      {{false, "gsm", at::kLte}, "none"},
      {{true, "802-11-wireless", std::nullopt}, "wifi"},
      {{true, "802-3-ethernet", std::nullopt}, "wifi"},  // every non-cellular route counts as Wi-Fi
      {{true, "vpn", std::nullopt}, "wifi"},
      {{true, "bluetooth", std::nullopt}, "wifi"},
      {{true, "", std::nullopt}, "wifi"},  // no connection manager: a route is all we know
      {{true, "gsm", at::kGprs}, "2g"},
      {{true, "gsm", at::kEdge | at::kGsm}, "2g"},
      {{true, "gsm", at::kUmts}, "3g"},
      {{true, "gsm", at::kHspa | at::kHsdpa | at::kHsupa}, "3g"},
      {{true, "gsm", at::kHspaPlus}, "3g"},
      {{true, "cdma", at::k1xRtt}, "3g"},
      {{true, "cdma", at::kEvdoA}, "3g"},
      {{true, "gsm", at::kLte}, "4g"},
      {{true, "gsm", at::kLte | at::kUmts | at::kEdge}, "4g"},  // the best radio in use decides
      {{true, "gsm", at::k5gNr}, "cellular"},                   // a radio without a page type
      {{true, "gsm", at::kGsm}, "cellular"},
      {{true, "gsm", 0u}, "cellular"},
      {{true, "gsm", std::nullopt}, "cellular"},  // no modem manager
  };
  for (const auto& c : cases) {
    // The 99999 is only a label in the trace, so that a failing row without a radio value can be
    // told from the row whose mask is 0.
    SCOPED_TRACE(c.state.primaryType + " " + std::to_string(c.state.accessTechnologies.value_or(99999)) +
                 (c.state.available ? " up" : " down"));
    EXPECT_EQ(connectionTypeFor(c.state), c.expected);
  }
}

struct ConnectionRig : PluginRig {
  // The base is built first, then the two shared members below, and only then this body, so both
  // services exist when they are registered and are in place before a test sends its first
  // command.
  ConnectionRig() : PluginRig(PluginsMap{{"NetworkStatus", "HLVConnection"}}) {
    services->provide<NetworkInformation>(network);
    services->provide<EventVerbs>(verbs);
  }
  // Collects all that was sent to one callback id, in order. Each answer must be OK and keep the
  // callback, because a single answer that released it would end the later change events.
  std::vector<std::string> types(const std::string& id) const {
    std::vector<std::string> result;
    for (const Answer& answer : answers(id)) {
      EXPECT_EQ(answer.status, HLVCommandStatus_OK);
      EXPECT_TRUE(answer.keepCallback);
      result.push_back(answer.message.get<std::string>());
    }
    return result;
  }
  std::pair<bool, std::string> verb(const std::string& line) {
    // The reply is written through a reference to this local, so the queue is settled before
    // returning. A verb that never replies reads as false with "no reply".
    std::pair<bool, std::string> said{false, "no reply"};
    verbs->run(line, [&](bool ok, const std::string& output) { said = {ok, output}; });
    settle();
    return said;
  }
  std::shared_ptr<FakeNetworkInformation> network = std::make_shared<FakeNetworkInformation>();
  std::shared_ptr<EventVerbs> verbs = std::make_shared<EventVerbs>();
};

TEST(Connection, AnswersTheTypeAndSendsEachChangeOnceOnTheKeptCallback) {
  ConnectionRig rig;
  const std::string id = rig.send("NetworkStatus", "getConnectionInfo", Json::array());
  rig.settle();
  EXPECT_EQ(rig.types(id), (std::vector<std::string>{"wifi"}));

  // Traced through: three reports of a lost route give one "none", LTE gives "4g", LTE with GSM is
  // still "4g" and sends nothing, and UMTS gives "3g".
  rig.network->change({false, "", std::nullopt}, /*times=*/3);  // the monitor says it three times
  rig.network->change({true, "gsm", at::kLte});
  rig.network->change({true, "gsm", at::kLte | at::kGsm}, 2);  // same type: nothing new
  rig.network->change({true, "gsm", at::kUmts});
  rig.settle();
  EXPECT_EQ(rig.types(id), (std::vector<std::string>{"wifi", "none", "4g", "3g"}));
}

TEST(Connection, ASecondRequestTakesTheEventsOverAndAnswersTheCurrentTypeAtOnce) {
  ConnectionRig rig;
  const std::string first = rig.send("NetworkStatus", "getConnectionInfo", Json::array());
  rig.settle();
  rig.network->change({true, "gsm", at::kEdge});
  rig.settle();
  // The second request is answered with "2g", the type at that moment, not the "wifi" the first
  // one began with. From here on the first callback stays silent, so "none" reaches only the
  // second.
  const std::string second = rig.send("NetworkStatus", "getConnectionInfo", Json::array());
  rig.settle();
  rig.network->change({false, "", std::nullopt});
  rig.settle();
  EXPECT_EQ(rig.types(first), (std::vector<std::string>{"wifi", "2g"}));
  EXPECT_EQ(rig.types(second), (std::vector<std::string>{"2g", "none"}));
}

TEST(Connection, PauseStopsTheWatchAndResumeReportsWhatChangedMeanwhile) {
  ConnectionRig rig;
  const std::string id = rig.send("NetworkStatus", "getConnectionInfo", Json::array());
  rig.settle();
  ASSERT_TRUE(rig.network->watching());

  rig.environment.notificationCenter.post(kAppDidEnterBackgroundNotification);
  EXPECT_FALSE(rig.network->watching());
  // The state is assigned directly instead of through change(), so the plugin can learn of it only
  // by reading the state again on resume.
  rig.network->state = {true, "gsm", at::kGprs};
  rig.verb("network 4g");  // nor does a simulated change reach a paused page
  rig.verb("network auto");
  EXPECT_EQ(rig.types(id), (std::vector<std::string>{"wifi"}));

  rig.environment.notificationCenter.post(kAppWillEnterForegroundNotification);
  rig.settle();
  EXPECT_TRUE(rig.network->watching());
  // One start came from the first request and one from the resume; a third would mean that the
  // watch was started twice.
  EXPECT_EQ(rig.network->starts, 2);
  // The forced "4g" is absent: setting and lifting it during the pause leaves no trace, and the
  // resume compares "wifi" with the real "2g".
  EXPECT_EQ(rig.types(id), (std::vector<std::string>{"wifi", "2g"}));

  // Back in the background and out again with nothing changed: nothing sent.
  rig.environment.notificationCenter.post(kAppDidEnterBackgroundNotification);
  rig.environment.notificationCenter.post(kAppWillEnterForegroundNotification);
  rig.settle();
  // The count stays at 2 because the type read on resume equals the last one sent.
  EXPECT_EQ(rig.types(id).size(), 2u);
}

TEST(Connection, TheNetworkVerbForcesATypeUntilAuto) {
  ConnectionRig rig;
  const std::string id = rig.send("NetworkStatus", "getConnectionInfo", Json::array());
  rig.settle();
  EXPECT_EQ(rig.verb("network none"), (std::pair<bool, std::string>{true, "none"}));
  EXPECT_EQ(rig.verb("network 3g"), (std::pair<bool, std::string>{true, "3g"}));
  // This LTE change shows up in the list only as the final "4g", after "network auto" has returned
  // to the real state, and that is also the verb's reply.
  rig.network->change({true, "gsm", at::kLte});  // the real source is not heard while forced
  rig.settle();
  EXPECT_EQ(rig.verb("network unknown").first, true);
  EXPECT_EQ(rig.verb("network auto"), (std::pair<bool, std::string>{true, "4g"}));
  // An unlisted type and a missing argument are both refused, and neither adds an event to the
  // list checked below.
  EXPECT_FALSE(rig.verb("network 5g").first);
  EXPECT_FALSE(rig.verb("network").first);
  EXPECT_EQ(rig.types(id), (std::vector<std::string>{"wifi", "none", "3g", "unknown", "4g"}));
}

TEST(Connection, WithoutANetworkServiceTheTypeIsNone) {
  // A plain PluginRig is used since ConnectionRig would register a network service. The command
  // must still succeed and keep its callback.
  PluginRig rig(PluginRig::PluginsMap{{"NetworkStatus", "HLVConnection"}});
  const Answer answer = rig.call("NetworkStatus", "getConnectionInfo", Json::array());
  EXPECT_EQ(answer.status, HLVCommandStatus_OK);
  EXPECT_EQ(answer.message, "none");
  EXPECT_TRUE(answer.keepCallback);
}

}  // namespace
}  // namespace halvane
