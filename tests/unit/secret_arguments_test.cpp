// Commands the queue logs (unroutable, failed or malformed) never show the
// arguments an action declared secret.
#include "BridgeTestSupport.h"
#include "HLVSecretArguments.h"

#include <gtest/gtest.h>

using halvane::Json;
using halvane::testing::BridgeRig;
using halvane::testing::LogCapture;

HLV_SECRET_ARGUMENTS(unlockVault, 1, 3);

TEST(SecretArguments, HiddenInEveryLoggedCommandWhateverTheService) {
  LogCapture log;
  BridgeRig rig;
  const Json args = Json::array({"mode", "the-key-bytes", "shown", "the-passphrase"});
  // A service the host does not have: the queue logs the command as FAILED.
  rig.queue->enqueueCommandBatch(Json::array({Json::array({"cb1", "NoSuchService", "unlockVault", args})}).dump());
  rig.queue->executePending();
  // A batch with that command and an undecodable ArrayBuffer: dropped as malformed.
  rig.queue->executeMessage(Json::array({"cb2", "Other", "unlockVault",
                                         Json::array({"m", {{"HLVType", "ArrayBuffer"}, {"data", "!!"}}, "x", "the-passphrase"})}));
  rig.main.runUntilIdle();

  EXPECT_TRUE(log.contains(R"x(["cb1","NoSuchService","unlockVault",["mode","(hidden)","shown","(hidden)"]])x"))
      << ::testing::PrintToString(log.lines());
  for (const auto& line : log.lines()) {
    EXPECT_EQ(line.find("the-key-bytes"), std::string::npos) << line;
    EXPECT_EQ(line.find("the-passphrase"), std::string::npos) << line;
  }
  // Other actions are logged as they came.
  const Json plain = Json::array({"id", "S", "other", Json::array({"the-passphrase"})});
  EXPECT_EQ(halvane::HLVSecretArguments::redacted(plain), plain);
  EXPECT_EQ(halvane::HLVSecretArguments::redacted(Json::array({"id", "S", "unlockVault", Json::array({"a"})})),
            Json::array({"id", "S", "unlockVault", Json::array({"a"})}));
}
