#pragma once
// A plugin under test on the bridge: the real command queue and delegate on
// fakes, an app folder and sandbox in a temporary folder, the services a
// test provides, and the answers read back from the callback scripts.
//
//   testing::PluginRig rig({{"Echo", "HLVEcho"}});
//   rig.services->provideUnowned<DialogPresenter>(dialogs);
//   auto answer = rig.call("Echo", "echo", Json::array({"hi"}));
//   EXPECT_EQ(answer.status, HLVCommandStatus_OK);
#include "BridgeTestSupport.h"
#include "HLVHostEnvironment.h"
#include "HLVPluginResult.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace halvane::testing {

// One answer the page would get: status, message, keep-callback flag.
struct Answer {
  int status = -1;  // -1: no answer came
  Json message;
  bool keepCallback = false;
};

// Every answer for `callbackId` among the scripts, in order. A delivery is
// `__halvaneCallback([id, status, message, keep])`: its argument is JSON.
inline std::vector<Answer> answersIn(const std::vector<std::string>& scripts, const std::string& callbackId,
                                     std::size_t from = 0) {
  static const std::string kCall = "__halvaneCallback(";
  std::vector<Answer> answers;
  for (std::size_t i = from; i < scripts.size(); ++i) {
    const std::string& script = scripts[i];
    if (script.rfind(kCall, 0) != 0 || !script.ends_with(")")) continue;
    const Json call = Json::parse(script.substr(kCall.size(), script.size() - kCall.size() - 1), nullptr, false);
    if (!call.is_array() || call.size() != 4 || call[0] != callbackId) continue;
    Answer answer;
    answer.status = call[1].get<int>();
    answer.message = call[2];
    answer.keepCallback = call[3].get<int>() != 0;
    answers.push_back(std::move(answer));
  }
  return answers;
}

struct PluginRig {
  using PluginsMap = BridgeRig::PluginsMap;

  explicit PluginRig(PluginsMap pluginsMap, std::map<std::string, std::string> preferences = {},
                     std::string bundleIdentifier = "org.test.plugin")
      : rig(std::move(pluginsMap), /*asyncEngine=*/false),
        bundle((std::filesystem::create_directories(dir.path() / "app" / "www"),
                std::make_shared<Bundle>(dir.path() / "app"))),
        environment{rig.main, rig.pool, rig.center, bundle, SandboxPaths(bundleIdentifier, dir.path() / "data")} {
    environment.services = services;
    auto settings = std::make_shared<HLVSettings>();
    for (const auto& [key, value] : preferences) settings->setHalvaneSetting(value, key);
    rig.host->settingsMap = settings;
    rig.host->registry.setInstancePreparer([this](HLVPlugin& plugin) {
      if (auto* user = dynamic_cast<HLVHostEnvironmentUser*>(&plugin)) user->setHostEnvironment(environment);
    });
  }

  template <typename T>
  std::shared_ptr<T> plugin(const std::string& service) {
    return std::dynamic_pointer_cast<T>(rig.host->registry.getCommandInstance(service));
  }

  // Runs the queued main-thread and background work until nothing is left.
  void settle() {
    for (int i = 0; i < 100 && (rig.pool.pendingCount() || rig.main.runUntilIdle()); ++i) rig.pool.runAll();
    rig.main.runUntilIdle();
  }

  // Sends one command; answers its callback id.
  std::string send(const std::string& service, const std::string& action, Json args) {
    const std::string id = service + std::to_string(++counter);
    rig.queue->executeMessage(Json::array({id, service, action, std::move(args)}));
    return id;
  }
  // Every answer a callback id got so far.
  std::vector<Answer> answers(const std::string& callbackId) const {
    return answersIn(rig.host->engine->scripts, callbackId);
  }
  // Runs one action to the end and answers its last answer (status -1 when none came).
  Answer call(const std::string& service, const std::string& action, Json args) {
    const std::string id = send(service, action, std::move(args));
    settle();
    auto all = answers(id);
    return all.empty() ? Answer{} : all.back();
  }

  std::filesystem::path sandboxHome() const { return environment.sandbox.home(); }

  TempDir dir{"halvane-plugin"};
  BridgeRig rig;
  std::shared_ptr<Bundle> bundle;
  std::shared_ptr<ServiceRegistry> services = std::make_shared<ServiceRegistry>();
  HLVHostEnvironment environment;
  int counter = 0;
};

}  // namespace halvane::testing
