// Platform services by interface and the outside-event verb table.
#include "Platform/EventVerbs.h"
#include "Platform/ServiceRegistry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace halvane {
namespace {

// These tests pin down two lookups: services found by interface type, and text commands found by
// their first word. Greeter has two implementations with different greetings, so the text that
// comes back tells which provider won. A provider enters the registry as an object, a factory or a
// list entry and comes out through get or all, while ServiceProviders fills a registry layer by
// layer. On the other side run hands a line to the newest handler of its verb, and Reply records
// the answer. A verb or state reporter lasts as long as the object returned when it was added.
struct Greeter {
  virtual ~Greeter() = default;
  virtual std::string greet() const = 0;
};
struct English : Greeter {
  std::string greet() const override { return "hello"; }
};
struct French : Greeter {
  std::string greet() const override { return "bonjour"; }
};
// The first test gives it no provider and the second a factory that returns null, so both ways of
// having nothing are covered.
struct Unprovided {};

TEST(ServiceRegistry, AnInterfaceGetsItsImplementationOrNothing) {
  ServiceRegistry services;
  EXPECT_EQ(services.get<Unprovided>(), nullptr);
  EXPECT_FALSE(services.has<Greeter>());
  services.provide<Greeter>(std::make_shared<English>());
  EXPECT_EQ(services.get<Greeter>()->greet(), "hello");
  services.provide<Greeter>(std::make_shared<French>());  // a later one replaces it
  EXPECT_EQ(services.get<Greeter>()->greet(), "bonjour");
  services.withdraw<Greeter>();
  EXPECT_EQ(services.get<Greeter>(), nullptr);

  French unowned;
  // The registry hands out the address of this very object, so the caller has to keep it alive
  // while it is registered.
  services.provideUnowned<Greeter>(unowned);
  EXPECT_EQ(services.get<Greeter>().get(), &unowned);
}

TEST(ServiceRegistry, AFactoryRunsOnceOnFirstAskAndMayAnswerNothing) {
  ServiceRegistry services;
  int made = 0;
  services.provideFactory<Greeter>([&](ServiceRegistry&) {
    ++made;
    return std::make_shared<English>();
  });
  EXPECT_EQ(made, 0);
  // A factory that has not run yet already counts as a provider.
  EXPECT_TRUE(services.has<Greeter>());
  auto first = services.get<Greeter>();
  EXPECT_EQ(services.get<Greeter>(), first);
  EXPECT_EQ(made, 1);

  // Before this factory has run, has cannot know that it will answer null; after get has asked it,
  // has turns false.
  services.provideFactory<Unprovided>([](ServiceRegistry&) { return std::shared_ptr<Unprovided>(); });
  EXPECT_EQ(services.get<Unprovided>(), nullptr);
  EXPECT_FALSE(services.has<Unprovided>());

  // A factory may ask for other services; threads asking at once get one object.
  ServiceRegistry chained;
  chained.provide<Greeter>(std::make_shared<French>());
  std::atomic<int> built{0};
  // The factory calls back into the registry that is running it, so get must not deadlock on a
  // nested get of another type.
  chained.provideFactory<std::string>([&](ServiceRegistry& s) {
    ++built;
    return std::make_shared<std::string>(s.get<Greeter>()->greet() + "!");
  });
  // Sized up front, because each thread writes its own slot through a reference that a growing
  // vector would invalidate.
  std::vector<std::shared_ptr<std::string>> seen(8);
  std::vector<std::thread> threads;
  for (auto& slot : seen) threads.emplace_back([&] { slot = chained.get<std::string>(); });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(built.load(), 1);
  // Compares pointers, not text: eight equal strings built separately would fail here.
  for (const auto& value : seen) EXPECT_EQ(value, seen[0]);
  EXPECT_EQ(*seen[0], "bonjour!");
}

TEST(ServiceRegistry, SeveralProvidersOfOneInterfaceAreListedInOrder) {
  ServiceRegistry services;
  EXPECT_TRUE(services.all<Greeter>().empty());
  services.add<Greeter>(std::make_shared<English>());
  services.add<Greeter>(std::make_shared<French>());
  auto all = services.all<Greeter>();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0]->greet(), "hello");
  EXPECT_EQ(all[1]->greet(), "bonjour");
  EXPECT_EQ(services.get<Greeter>(), nullptr);  // the single slot is apart
}

TEST(ServiceProviders, PortableProvidersRunBeforeBackendOnesWhateverTheOrderAdded) {
  ServiceProviders providers;
  // Added backend first and with names that sort either way round from the layers, so the result
  // below can only come from the layer order.
  providers.add("b-backend", ServiceProviders::Layer::Backend,
                [](ServiceRegistry& s) { s.provide<Greeter>(std::make_shared<French>()); });
  providers.add("a-portable", ServiceProviders::Layer::Portable,
                [](ServiceRegistry& s) { s.provide<Greeter>(std::make_shared<English>()); });
  ServiceRegistry services;
  providers.provideAll(services);
  EXPECT_EQ(services.get<Greeter>()->greet(), "bonjour");  // the backend's replaces the default
}

// --- Outside-event verbs ---------------------------------------------------

struct Reply {
  // Counted, so that a test can tell no answer from one answer and one from two.
  int calls = 0;
  bool ok = false;
  std::string output;
  EventVerbs::Reply callback() {
    // Captures this, so the Reply must outlive the handler that holds the callback.
    return [this](bool answeredOk, const std::string& text) {
      ++calls;
      ok = answeredOk;
      output = text;
    };
  }
};

TEST(EventVerbs, ALineRunsItsVerbWithTheWordsAfterIt) {
  EventVerbs verbs;
  EventVerbs::Call seen;
  auto registration = verbs.add("screenshot", "FILE", "save the window", [&](const EventVerbs::Call& call, EventVerbs::Reply reply) {
    seen = call;
    reply(true, "saved");
  });
  Reply reply;
  verbs.run("  screenshot  /tmp/my shot.png \n", reply.callback());
  EXPECT_EQ(seen.verb, "screenshot");
  // args splits at white space, so a file name with a space becomes two words; rest keeps the text
  // after the verb whole, without the trailing space and newline.
  EXPECT_EQ(seen.args, (std::vector<std::string>{"/tmp/my", "shot.png"}));
  EXPECT_EQ(seen.rest, "/tmp/my shot.png");
  EXPECT_EQ(reply.calls, 1);
  EXPECT_TRUE(reply.ok);
  EXPECT_EQ(reply.output, "saved");

  Reply blank;
  verbs.run("   ", blank.callback());
  // A blank line is not an unknown verb: it gets no reply, not even a refusal.
  EXPECT_EQ(blank.calls, 0);
}

TEST(EventVerbs, UnknownVerbsAreRefusedNamingTheKnownOnes) {
  EventVerbs verbs;
  auto a = verbs.add("background", "", "", [](const EventVerbs::Call&, EventVerbs::Reply reply) { reply(true, ""); });
  auto b = verbs.add("network", "none|wifi", "", [](const EventVerbs::Call&, EventVerbs::Reply reply) { reply(true, ""); });
  Reply reply;
  verbs.run("netwrok wifi", reply.callback());
  EXPECT_EQ(reply.calls, 1);
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.output,
            "unknown command \"netwrok\" (background, network); a plugin's commands exist only while the app loads "
            "the plugin (its <feature> in config.xml)");
  EXPECT_NE(verbs.help().find("network none|wifi"), std::string::npos);
}

TEST(EventVerbs, ARegistrationKeepsItsVerbAndALaterOneHidesAnEarlierOne) {
  EventVerbs verbs;
  std::string answered;
  auto plain = verbs.add("tap", "", "", [&](const EventVerbs::Call&, EventVerbs::Reply) { answered = "first"; });
  {
    auto over = verbs.add("tap", "", "", [&](const EventVerbs::Call&, EventVerbs::Reply) { answered = "second"; });
    // These handlers do not call their reply, so a null one will do.
    verbs.run("tap", nullptr);
    EXPECT_EQ(answered, "second");
  }
  verbs.run("tap", nullptr);
  EXPECT_EQ(answered, "first");
  // With its last registration gone the verb is unknown again, and run refuses it.
  plain.reset();
  Reply reply;
  verbs.run("tap", reply.callback());
  EXPECT_FALSE(reply.ok);

  // A registration outliving its table does nothing when it goes.
  EventVerbs::Registration orphan;
  {
    EventVerbs gone;
    orphan = gone.add("x", "", "", [](const EventVerbs::Call&, EventVerbs::Reply) {});
  }
  EXPECT_FALSE(orphan.active());
}

TEST(EventVerbs, UiStateGathersEveryReportersPart) {
  EventVerbs verbs;
  auto window = verbs.addStateReporter("window", [] { return Json{{"width", 390}}; });
  {
    auto keyboard = verbs.addStateReporter("keyboard", [] { return Json{{"visible", true}}; });
    // State is gathered when asked for, keyed by the reporter's name; the keyboard part goes with
    // its registration.
    EXPECT_EQ(verbs.state(), (Json{{"window", {{"width", 390}}}, {"keyboard", {{"visible", true}}}}));
  }
  EXPECT_EQ(verbs.state(), (Json{{"window", {{"width", 390}}}}));
}

}  // namespace
}  // namespace halvane
