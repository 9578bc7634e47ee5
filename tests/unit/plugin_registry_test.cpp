// Plugin base, class registration and the host's plugin registry.
#include "TempDir.h"
#include "BridgeTestSupport.h"
#include "HLVPluginClassRegistry.h"
#include "HLVPluginResources.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

namespace halvane {
namespace {

using testing::BridgeRig;
using testing::FakeWebViewEngine;
using testing::LogCapture;

// Checks how plugin classes are registered by name and how a host's registry turns plugin names
// into live instances. The probe classes are registered at namespace scope, and probeMap() ties
// plugin names to their class names. Most tests build a BridgeRig, ask its registry for a plugin
// by name and then read what the probe recorded in its callbacks. RegistryProbe::constructed is
// static and carries over from test to test, while the other probe state belongs to one instance.
// The last test looks up strings and images in a folder named after the plugin class.
class RegistryProbe : public HLVPlugin {
 public:
  RegistryProbe() { ++constructed; }
  void pluginInitialize() override {
    // The two flags are taken inside the callback because the order matters: delegate and host
    // must already be set when a plugin's own start code runs. Reading them after creation would
    // not show that.
    ++initialized;
    hadDelegateAtInit = commandDelegate() != nullptr;
    hadHostAtInit = viewController() != nullptr;
  }
  void onReset() override { ++resets; }
  void onAppTerminate() override { ++terminations; }
  void onMemoryWarning() override { ++memoryWarnings; }
  void handleOpenURL(const Notification& n) override { openedURLs.push_back(n.object); }
  void handleOpenURLWithApplicationSourceAndAnnotation(const Notification& n) override { openedWithSource.push_back(n.object); }
  // Does nothing; the action table only needs a member function whose address it can hold.
  void ping(const HLVInvokedUrlCommand&) {}

  // Static because the count must be readable before an instance exists and must cover all of
  // them. A test that relies on it sets it to 0 first.
  static inline int constructed = 0;
  int initialized = 0;
  bool hadDelegateAtInit = false;
  bool hadHostAtInit = false;
  int resets = 0;
  int terminations = 0;
  int memoryWarnings = 0;
  std::vector<Json> openedURLs;
  std::vector<Json> openedWithSource;
};
HLV_REGISTER_PLUGIN(RegistryProbe, {{"ping", &RegistryProbe::ping}});

class RegistryNavigator : public HLVPlugin, public HLVNavigationHook {
 public:
  // Refuses exactly the URL "bad" and lets the rest load, so one call each way shows that the hook
  // reaches this override.
  bool shouldOverrideLoadWithRequest(const URLRequest& request, NavigationType) override { return request.url != "bad"; }
};
HLV_REGISTER_PLUGIN(RegistryNavigator, {});

class ThrowingProbe : public HLVPlugin {
 public:
  // The exception text matters: the registry's log line is expected to end with it.
  void pluginInitialize() override { throw std::runtime_error("no camera here"); }
};
HLV_REGISTER_PLUGIN(ThrowingProbe, {});

class QualifiedProbe : public HLVPlugin {};
// Registered under a dotted name, unlike the other probes. The plain name "QualifiedProbe" used in
// probeMap() therefore finds nothing until the registry knows the executable name "MyApp".
const HLVPluginRegistrar<QualifiedProbe> qualifiedRegistrar("MyApp.QualifiedProbe", {});

// Plugin name to class name. "Probe" has a capital to test the lookup's case handling, "gone"
// points to a class nobody registers, and "qual" leaves out the "MyApp." prefix.
std::map<std::string, std::string> probeMap() {
  return {{"Probe", "RegistryProbe"}, {"nav", "RegistryNavigator"}, {"gone", "Missing"}, {"qual", "QualifiedProbe"},
          {"thrower", "ThrowingProbe"}};
}

TEST(HLVPluginClassRegistry, KnowsClassesAndActionsWithoutReflection) {
  const auto& shared = HLVPluginClassRegistry::shared();
  const HLVPluginClass* probe = shared.classNamed("RegistryProbe");
  ASSERT_NE(probe, nullptr);
  EXPECT_TRUE(probe->hasAction("ping"));
  EXPECT_FALSE(probe->hasAction("Ping"));  // action names are exact
  EXPECT_FALSE(probe->hasAction("ping:"));
  EXPECT_EQ(shared.classNamed("registryprobe"), nullptr);  // class names are exact
  // Registered with an empty action table, which still makes a known class.
  EXPECT_EQ(shared.classNamed("RegistryNavigator")->actionCount(), 0u);

  auto instance = probe->createInstance();
  EXPECT_EQ(instance->className(), "RegistryProbe");
  EXPECT_TRUE(probe->isInstance(*instance));
  EXPECT_FALSE(shared.classNamed("RegistryNavigator")->isInstance(*instance));

  // The capture has to exist before the registrars below, since the duplicate is logged while the
  // second one is constructed.
  LogCapture log;
  // A registry of its own keeps the duplicate name out of the shared one that the other tests use.
  HLVPluginClassRegistry local;
  HLVPluginRegistrar<RegistryProbe> first("Twice", {{"ping", &RegistryProbe::ping}}, local);
  // The first registration wins: had this one replaced it, "Twice" would have lost its "ping"
  // action, as RegistryNavigator is registered with none.
  HLVPluginRegistrar<RegistryNavigator> second("Twice", {}, local);
  EXPECT_TRUE(local.classNamed("Twice")->hasAction("ping"));
  EXPECT_TRUE(log.contains("HLVPlugin class Twice is registered twice"));
  EXPECT_EQ(local.classNames(), std::vector<std::string>{"Twice"});
}

TEST(HLVPluginRegistry, OneInstancePerClassCreatedOnFirstUse) {
  BridgeRig rig(probeMap());
  // Other tests create probes too, so the count starts over here, before the first lookup.
  RegistryProbe::constructed = 0;
  auto& registry = rig.host->registry;
  std::vector<const HLVPlugin*> prepared;
  registry.setInstancePreparer([&](HLVPlugin& plugin) {
    EXPECT_EQ(plugin.webViewEngine(), nullptr) << "the preparer runs before anything else";
    prepared.push_back(&plugin);
  });
  // Neither building the rig nor setting the preparer creates a plugin; only a lookup does.
  EXPECT_TRUE(registry.pluginObjects().empty());

  auto first = registry.getCommandInstance("PROBE");
  ASSERT_TRUE(first);
  EXPECT_EQ(RegistryProbe::constructed, 1);
  // Plugin names ignore case, unlike class names. Each spelling must give the same pointer, and
  // the count below stays at 1.
  for (const char* name : {"probe", "Probe", "pRoBe"}) EXPECT_EQ(registry.getCommandInstance(name), first) << name;
  EXPECT_EQ(RegistryProbe::constructed, 1);

  auto* probe = dynamic_cast<RegistryProbe*>(first.get());
  EXPECT_EQ(prepared, std::vector<const HLVPlugin*>{first.get()}) << "prepared once, before first use";
  ASSERT_NE(probe, nullptr);
  EXPECT_EQ(probe->initialized, 1);
  EXPECT_TRUE(probe->hadDelegateAtInit);
  EXPECT_TRUE(probe->hadHostAtInit);
  EXPECT_EQ(probe->commandDelegate(), rig.delegate);
  EXPECT_EQ(probe->webViewEngine(), rig.host->engine);
  EXPECT_EQ(probe->webView(), rig.engine().engineWebView());
  // Lookup by class name and by plugin name share one instance, so a class never gets a second
  // object by the other route.
  EXPECT_EQ(registry.pluginForClassName("RegistryProbe"), first);
}

TEST(HLVPluginRegistry, APluginWhoseStartThrowsIsLeftOutAndTheOthersGoOn) {
  BridgeRig rig(probeMap());
  LogCapture log;
  auto& registry = rig.host->registry;
  // The registry catches the exception itself and answers null; the caller sees no throw.
  EXPECT_EQ(registry.getCommandInstance("thrower"), nullptr);
  EXPECT_TRUE(log.contains("ERROR: Plugin 'thrower' (ThrowingProbe) failed to start: no camera here"));
  EXPECT_EQ(registry.pluginForClassName("ThrowingProbe"), nullptr);
  EXPECT_TRUE(registry.getCommandInstance("Probe"));
  for (const auto& plugin : registry.pluginsInOrder()) EXPECT_TRUE(plugin);
  // Only "Probe" is counted. The failed plugin leaves neither an entry nor an empty slot in the
  // order.
  EXPECT_EQ(registry.pluginsInOrder().size(), 1u);
}

TEST(HLVPluginRegistry, UnservableNames) {
  BridgeRig rig(probeMap());
  LogCapture log;
  auto& registry = rig.host->registry;
  EXPECT_EQ(registry.getCommandInstance("unmapped"), nullptr);
  EXPECT_TRUE(log.lines().empty()) << "an unmapped name is not logged";

  EXPECT_EQ(registry.getCommandInstance("GONE"), nullptr);
  // Compares the whole log, so this is the single line so far. It shows the name as the caller
  // wrote it, "GONE", not the map's "gone".
  EXPECT_EQ(log.lines(), std::vector<std::string>{"HLVPlugin class Missing (pluginName: GONE) does not exist."});

  EXPECT_EQ(registry.getCommandInstance("qual"), nullptr);
  // With the executable name set, "QualifiedProbe" is also tried as "MyApp.QualifiedProbe". The
  // failed lookup just before must not be remembered, or this second try would fail as well.
  registry.setExecutableName("MyApp");
  auto qualified = registry.getCommandInstance("qual");
  ASSERT_TRUE(qualified);
  EXPECT_EQ(registry.pluginForClassName("QualifiedProbe"), qualified);
}

TEST(HLVPluginRegistry, RegisteringInstances) {
  BridgeRig rig;
  LogCapture log;
  auto& registry = rig.host->registry;

  auto probe = HLVPluginClassRegistry::shared().classNamed("RegistryProbe")->createInstance();
  EXPECT_TRUE(registry.registerPluginWithName(probe, "Extra"));
  // Registering by name also adds to the map, with the plugin name in lower case ("Extra" becomes
  // "extra") and the instance's class name as the value.
  EXPECT_EQ(registry.pluginsMap().at("extra"), "RegistryProbe");
  EXPECT_EQ(registry.getCommandInstance("EXTRA"), probe);

  // Made outside the class registry: adopted only by a matching class.
  auto loose = std::make_shared<RegistryNavigator>();
  // The object is a RegistryNavigator, so it is refused under another class's name; accepting it
  // would make that class's actions run on the wrong type.
  EXPECT_FALSE(registry.registerPlugin(loose, "RegistryProbe"));
  EXPECT_TRUE(log.contains("ERROR: Cannot register plugin as 'RegistryProbe'"));
  // No class name is passed here, so there is nothing to match this instance against. After
  // registerPlugin names the class below, className() answers.
  EXPECT_FALSE(registry.registerPluginWithName(loose, "nav"));
  EXPECT_TRUE(registry.registerPlugin(loose, "RegistryNavigator"));
  EXPECT_EQ(loose->className(), "RegistryNavigator");
  EXPECT_EQ(loose->commandDelegate(), rig.delegate);

  // A later instance replaces the earlier one under the same class name.
  auto replacement = HLVPluginClassRegistry::shared().classNamed("RegistryProbe")->createInstance();
  EXPECT_TRUE(registry.registerPlugin(replacement, "RegistryProbe"));
  // The name "extra" still maps to the class RegistryProbe, so it follows the class to its new
  // instance.
  EXPECT_EQ(registry.getCommandInstance("extra"), replacement);
}

TEST(HLVPlugin, NotificationsAndResetFromItsOwnWebViewOnly) {
  BridgeRig rig(probeMap());
  auto plugin = std::dynamic_pointer_cast<RegistryProbe>(rig.host->registry.getCommandInstance("probe"));
  ASSERT_TRUE(plugin);
  const void* ownView = rig.engine().engineWebView();

  // Only the address of this variable is used, to stand for a second view.
  int otherToken = 0;
  rig.center.post(kHLVPluginResetNotification, FakeWebViewEngine::fakeView(otherToken));
  rig.center.post(kHLVPluginResetNotification, nullptr);
  EXPECT_EQ(plugin->resets, 0);
  rig.center.post(kHLVPluginResetNotification, ownView);
  EXPECT_EQ(plugin->resets, 1);

  // The engine's view at creation time counts, not a later one.
  rig.engine().setView(FakeWebViewEngine::fakeView(otherToken));
  rig.center.post(kHLVPluginResetNotification, FakeWebViewEngine::fakeView(otherToken));
  EXPECT_EQ(plugin->resets, 1);

  // App-wide notifications must arrive whatever the sender is, so the posts below use an unrelated
  // address, the default and null.
  int sender = 0;
  rig.center.post(kAppWillTerminateNotification, &sender);
  rig.center.post(kAppDidReceiveMemoryWarningNotification);
  rig.center.post(kHLVPluginHandleOpenURLNotification, &sender, "app://open");
  rig.center.post(kHLVPluginHandleOpenURLWithAppSourceAndAnnotationNotification, nullptr, Json{{"url", "app://x"}});
  EXPECT_EQ(plugin->terminations, 1);
  EXPECT_EQ(plugin->memoryWarnings, 1);
  // Exactly one entry although two URL notifications were posted: the one with source and
  // annotation goes to its own handler only.
  EXPECT_EQ(plugin->openedURLs, std::vector<Json>{"app://open"});
  ASSERT_EQ(plugin->openedWithSource.size(), 1u);
  EXPECT_EQ(plugin->openedWithSource[0]["url"], "app://x");

  // dispose drops the host and the delegate: late answers go nowhere.
  rig.host->registry.disposeAll();
  EXPECT_EQ(plugin->commandDelegate(), nullptr);
  EXPECT_EQ(plugin->viewController(), nullptr);
  // Disposing does not end the subscriptions. It does release the registry's reference, which is
  // why reset() on the next line destroys the plugin.
  EXPECT_EQ(rig.center.observerCount(kAppWillTerminateNotification), 1u);
  plugin.reset();  // the last owner: subscriptions end with the instance
  EXPECT_EQ(rig.center.observerCount(kAppWillTerminateNotification), 0u);
  EXPECT_EQ(rig.center.observerCount(kHLVPluginResetNotification), 0u);
}

TEST(HLVPlugin, WithoutAWebViewNoResetIsObserved) {
  NotificationCenter center;
  auto plugin = std::dynamic_pointer_cast<RegistryProbe>(
      HLVPluginClassRegistry::shared().classNamed("RegistryProbe")->createInstance());
  // Set up by hand with an empty engine. The center is declared before the plugin and so outlives
  // it.
  plugin->initWithWebViewEngine({}, center);
  // With no view to compare senders against, the plugin does not subscribe to resets at all, so
  // even a post with a null sender leaves it alone.
  EXPECT_EQ(center.observerCount(kHLVPluginResetNotification), 0u);
  center.post(kHLVPluginResetNotification, nullptr);
  EXPECT_EQ(plugin->resets, 0);
  EXPECT_EQ(plugin->webView(), nullptr);
  EXPECT_EQ(center.observerCount(kAppWillTerminateNotification), 1u);
}

TEST(HLVPlugin, OptionalHooksAbsentUnlessProvided) {
  BridgeRig rig(probeMap());
  auto probe = rig.host->registry.getCommandInstance("probe");
  auto navigator = rig.host->registry.getCommandInstance("nav");
  // A hook is present only when the plugin class also derives from the hook's interface.
  // RegistryProbe derives from neither, RegistryNavigator from the navigation one.
  EXPECT_EQ(probe->navigationHook(), nullptr);
  EXPECT_EQ(probe->schemeTaskHook(), nullptr);
  ASSERT_NE(navigator->navigationHook(), nullptr);
  EXPECT_EQ(navigator->schemeTaskHook(), nullptr);
  EXPECT_FALSE(navigator->navigationHook()->shouldOverrideLoadWithRequest(URLRequest{"bad"}, NavigationType::Other));
  EXPECT_TRUE(navigator->navigationHook()->shouldOverrideLoadWithRequest(URLRequest{"good"}, NavigationType::Other));
}

TEST(HLVPluginResources, LocalizedStringsAndImagesFromThePluginBundle) {
  namespace fs = std::filesystem;
  testing::TempDir dir("hlv-resources");
  const fs::path& root = dir.path();
  // The folder name is the class name plus ".bundle"; the lookups below build the same name from
  // the plugin.
  const fs::path resources = root / "RegistryProbe.bundle";
  fs::create_directories(resources / "fr.lproj");
  fs::create_directories(resources / "Base.lproj");
  // The stream is a temporary, so the file is flushed and closed at the end of the statement,
  // before anything reads it.
  std::ofstream(resources / "fr.lproj" / "Localizable.strings")
      << "/* greeting */\n\"Hello\" = \"Bonjour\";\n\"Quote\" = \"dit \\\"oui\\\"\";\n";
  std::ofstream(resources / "Base.lproj" / "Localizable.strings") << "\"Hello\" = \"Hi\";\n\"Cancel\" = \"Cancel!\";\n";
  std::ofstream(resources / "close.png") << "png";

  Bundle bundle(root);
  auto plugin = HLVPluginClassRegistry::shared().classNamed("RegistryProbe")->createInstance();
  // The cases walk the fallback order. "Cancel" is missing in fr and comes from Base as "Cancel!",
  // "de" has no folder so "Hello" gives Base's "Hi", and "Unknown" is in neither file and comes
  // back as the key itself.
  struct Case {
    std::vector<std::string> languages;
    const char* key;
    const char* expected;
  } cases[] = {
      {{"fr"}, "Hello", "Bonjour"}, {{"fr"}, "Quote", "dit \"oui\""}, {{"fr"}, "Cancel", "Cancel!"},
      {{"de"}, "Hello", "Hi"},      {{"fr"}, "Unknown", "Unknown"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HLVPluginResources::pluginLocalizedString(*plugin, bundle, c.key, c.languages), c.expected) << c.key;
  }
  // The resource name is put together from class and image name, without an extension; the next
  // call finds the actual file and gives nothing when there is none.
  EXPECT_EQ(HLVPluginResources::pluginImageResourceName(*plugin, "close"), "RegistryProbe.bundle/close");
  EXPECT_EQ(HLVPluginResources::pluginImageResource(*plugin, bundle, "close"), resources / "close.png");
  EXPECT_FALSE(HLVPluginResources::pluginImageResource(*plugin, bundle, "open"));
  fs::remove_all(root);
}

}  // namespace
}  // namespace halvane
