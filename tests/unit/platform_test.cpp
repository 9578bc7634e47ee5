// The platform layer's portable pieces: logger, notifications, user defaults,
// property lists, bundle and sandbox folders, the fake and real dispatchers.
#include "BridgeTestSupport.h"
#include "Platform/Base64.h"
#include "Platform/Bundle.h"
#include "Platform/Logger.h"
#include "Platform/NotificationCenter.h"
#include "Platform/PropertyList.h"
#include "Platform/ThreadPool.h"
#include "Platform/UserDefaults.h"
#include "Platform/testing/FakeDispatcher.h"
#include "TempDir.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <fstream>
#include <thread>

namespace halvane {
namespace {

namespace fs = std::filesystem;

using testing::TempDir;
using testing::writeFile;

// --- Notifications ----------------------------------------------------------

TEST(NotificationCenter, DeliversOnlyToMatchingNameAndSender) {
  NotificationCenter center;
  // Only the addresses of a and b matter here: they stand for two senders, and their values are
  // never read.
  int a = 0, b = 0;
  std::vector<std::string> seen;
  // A null sender on registration matches posts from any sender. The returned observation has to
  // be kept in a variable, since destroying it ends the delivery.
  auto any = center.addObserver("Ping", nullptr, [&](const Notification& n) { seen.push_back("any:" + n.object.get<std::string>()); });
  auto fromA = center.addObserver("Ping", &a, [&](const Notification& n) { seen.push_back("a:" + n.object.get<std::string>()); });
  auto other = center.addObserver("Pong", nullptr, [&](const Notification&) { seen.push_back("pong"); });

  center.post("Ping", &a, "1");
  center.post("Ping", &b, "2");
  // A post without a sender reaches the observer that asked for any sender, but not the one bound
  // to &a.
  center.post("Ping", nullptr, "3");
  // For the first post both observers match, and they are called in the order they were added.
  EXPECT_EQ(seen, (std::vector<std::string>{"any:1", "a:1", "any:2", "any:3"}));
}

TEST(NotificationCenter, NoDeliveryAfterObservationIsDestroyedOrResetInsideHandler) {
  NotificationCenter center;
  int calls = 0;
  {
    // The observation ends with this inner scope, so the post inside it is counted and the one
    // after it is not.
    auto observation = center.addObserver("N", nullptr, [&](const Notification&) { ++calls; });
    center.post("N");
  }
  center.post("N");
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(center.observerCount("N"), 0u);

  // Declared before the handler because the lambda captures it by reference and it receives its
  // value only once addObserver returns.
  NotificationCenter::Observation self;
  int selfCalls = 0;
  self = center.addObserver("N", nullptr, [&](const Notification&) {
    ++selfCalls;
    // Removal waits for deliveries running on another thread, but here the running delivery is the
    // caller's own, so waiting for it would hang. The second post then finds no observer and
    // selfCalls stays at 1.
    self.reset();
  });
  center.post("N");
  center.post("N");
  EXPECT_EQ(selfCalls, 1);
}

TEST(NotificationCenter, RemovalFromAnotherThreadWaitsForRunningDelivery) {
  NotificationCenter center;
  // inHandler reports that the delivery has begun, release lets the handler finish, and removed is
  // set only after the observation's destructor has returned.
  std::atomic<bool> inHandler{false}, release{false}, removed{false};
  std::atomic<int> callsAfterRemoval{0};
  auto observation = std::make_unique<NotificationCenter::Observation>(
      center.addObserver("N", nullptr, [&](const Notification&) {
        // A handler that starts after the removal would be counted here. The delivery already
        // running read the flag while it was still false.
        if (removed) ++callsAfterRemoval;
        inHandler = true;
        while (!release) std::this_thread::yield();
      }));
  std::thread poster([&] { center.post("N"); });
  while (!inHandler) std::this_thread::yield();
  std::thread remover([&] {
    observation.reset();  // must block until the handler returns
    removed = true;
  });
  // Gives the remover time to reach the blocking call. If that thread is slow, removed is still
  // false, so a busy machine cannot make the next check fail.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(removed.load());
  // The handler must be released before the joins: the poster waits for the handler and the
  // remover waits for the poster's delivery, so joining first would never end.
  release = true;
  poster.join();
  remover.join();
  center.post("N");
  EXPECT_EQ(callsAfterRemoval.load(), 0);
}

// --- Dispatchers ------------------------------------------------------------

TEST(FakeMainDispatcher, RunsPostedWorkInOrderAndDelayedWorkOnTime) {
  testing::FakeMainDispatcher main;
  std::vector<int> order;
  // Posted first but due at 10 ms on the fake clock, so it must run after the immediate tasks.
  main.postDelayed(std::chrono::milliseconds(10), [&] { order.push_back(3); });
  main.post([&] { order.push_back(1); });
  main.post([&] {
    order.push_back(2);
    main.post([&] { order.push_back(22); });
  });
  // The count of 3 includes the task posted from inside another task. The delayed one stays
  // queued, because running until idle does not move the clock.
  EXPECT_EQ(main.runUntilIdle(), 3u);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 22}));
  // At 9 ms the delayed task is not yet due and the size stays 3; the next millisecond brings the
  // clock to 10 and runs it.
  main.advance(std::chrono::milliseconds(9));
  EXPECT_EQ(order.size(), 3u);
  main.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(order.back(), 3);
  EXPECT_EQ(main.now(), std::chrono::milliseconds(10));
}

TEST(FakeMainDispatcher, WorkFromBackgroundThreadsRunsOnMainThreadInPostingOrder) {
  testing::FakeMainDispatcher main;
  ThreadPool pool(2);
  std::vector<int> order;
  std::vector<bool> onMain;
  // Raised after each main.post(), so once it reads 100 the whole sequence is queued and a single
  // runUntilIdle() can drain it.
  std::atomic<int> posted{0};
  // One background sequence posts 100 tasks; their order must be kept.
  pool.post([&] {
    for (int i = 0; i < 100; ++i) {
      // i is captured by value since the task runs later, when the loop has moved on. The two
      // vectors need no lock: they are touched only by tasks run from runUntilIdle() and by the
      // checks after it, on one thread.
      main.post([&, i] {
        order.push_back(i);
        onMain.push_back(main.isMainThread());
      });
      ++posted;
    }
  });
  while (posted < 100) std::this_thread::yield();
  main.runUntilIdle();
  // Fatal on purpose: the loop below indexes up to 99 and would read past the end of a shorter
  // vector.
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
  EXPECT_TRUE(std::all_of(onMain.begin(), onMain.end(), [](bool b) { return b; }));
}

TEST(ThreadPool, RunsEveryTaskAndFinishesQueuedWorkOnDestruction) {
  std::atomic<int> ran{0};
  {
    // Closing this scope destroys the pool, whose destructor must run what is still queued and
    // join the workers. Only then is the count final, so the check stands outside.
    ThreadPool pool(3);
    EXPECT_EQ(pool.size(), 3u);
    for (int i = 0; i < 500; ++i) pool.post([&] { ++ran; });
  }
  EXPECT_EQ(ran.load(), 500);
}

TEST(ThreadPool, ATaskThatThrowsIsLoggedAndTheWorkersGoOn) {
  halvane::testing::LogCapture log;
  std::atomic<int> ran{0};
  {
    // With a single worker, an exception that ended its thread would leave the third task without
    // anyone to run it, so ran would not reach 1.
    ThreadPool pool(1);
    pool.post([] { throw std::runtime_error("disk on fire"); });
    // An int does not derive from std::exception and carries no what(), hence the separate
    // "unknown exception" message.
    pool.post([] { throw 42; });
    pool.post([&] { ++ran; });
  }
  EXPECT_EQ(ran.load(), 1);
  EXPECT_TRUE(log.contains("A background task threw: disk on fire"));
  EXPECT_TRUE(log.contains("A background task threw an unknown exception"));
}

// --- User defaults ------------------------------------------------------------

TEST(UserDefaults, TypedValuesSurviveARestart) {
  TempDir dir;
  // The two parent folders are not created here, so synchronize() has to make them before it can
  // write.
  const fs::path file = dir.path() / "Library/Preferences/defaults.json";
  {
    UserDefaults defaults(file);
    defaults.set("HLVUUID", "0A1B");
    // This is 2^53 + 1, the first positive integer a double cannot hold. If the value passed
    // through a double it would come back as 9007199254740992.
    defaults.set("count", int64_t{9007199254740993});
    defaults.set("ratio", 0.25);
    defaults.set("flag", true);
    defaults.set("gone", "x");
    defaults.remove("gone");
    ASSERT_TRUE(defaults.synchronize());
  }
  // A second object on the same path can know the values only from the file, which is what a
  // restarted app would see.
  UserDefaults again(file);
  EXPECT_EQ(again.string("HLVUUID"), "0A1B");
  EXPECT_EQ(again.integer("count"), 9007199254740993);
  EXPECT_DOUBLE_EQ(again.real("ratio"), 0.25);
  EXPECT_TRUE(again.boolean("flag"));
  EXPECT_FALSE(again.object("gone").has_value());
  // Wrong type answers the fallback.
  EXPECT_EQ(again.integer("HLVUUID", -1), -1);
  // A stored number is not turned into text: the string getter answers with an empty optional, as
  // it would for an unknown key.
  EXPECT_FALSE(again.string("count").has_value());
}

TEST(UserDefaults, InterruptedWriteLeavesTheOldFileWhole) {
  TempDir dir;
  const fs::path file = dir.path() / "defaults.json";
  {
    // The old value must be completely on disk before the fork, or there would be no earlier
    // content to fall back on.
    UserDefaults defaults(file);
    defaults.set("k", "old");
    ASSERT_TRUE(defaults.synchronize());
  }
  // A child process is killed while it replaces the file: afterwards the
  // file holds either the old or the new content, never a mix.
  int status = 0;
  const pid_t child2 = ::fork();
  ASSERT_GE(child2, 0);
  if (child2 == 0) {
    UserDefaults defaults(file);
    defaults.set("k", "new");
    // 64 MiB makes the write long enough for the kill after 30 ms to have a good chance of landing
    // in the middle of it.
    defaults.set("big", std::string(64 << 20, 'x'));
    std::thread killer([] {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      ::kill(::getpid(), SIGKILL);
    });
    defaults.synchronize();
    // If the write finishes early, the child still waits here for its own SIGKILL. It therefore
    // ends by a signal, as the parent asserts, and does not reach a normal exit.
    killer.join();
    ::_exit(0);
  }
  ::waitpid(child2, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  UserDefaults final(file);
  auto k = final.string("k");
  ASSERT_TRUE(k.has_value());
  // Both outcomes are valid because the timing is not fixed. When "new" is found, the big value
  // must have its full 67108864 bytes too, since both were written in the same replacement.
  EXPECT_TRUE(*k == "old" || (*k == "new" && final.string("big")->size() == (64u << 20)));
}

TEST(UserDefaults, CorruptFileIsSetAsideNotOverwrittenSilently) {
  TempDir dir;
  const fs::path file = dir.path() / "defaults.json";
  writeFile(file, "{ not json");
  // The sink goes in before the defaults are constructed, so the complaint is caught whenever the
  // file is read.
  auto capture = std::make_shared<CaptureLogSink>();
  ScopedLogSink scoped(capture);
  UserDefaults defaults(file);
  EXPECT_FALSE(defaults.object("anything"));
  // The unreadable content is kept under the added suffix, so a later synchronize() cannot destroy
  // it.
  EXPECT_TRUE(fs::exists(file.string() + ".corrupt"));
  EXPECT_TRUE(capture->contains("not a JSON object"));
}

TEST(UserDefaults, SafeFromSeveralThreads) {
  TempDir dir;
  UserDefaults defaults(dir.path() / "d.json");
  std::vector<std::thread> threads;
  // Each thread writes its own key, so the final values do not depend on how the threads
  // interleave: each key ends at 199, the last i.
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        defaults.set("k" + std::to_string(t), i);
        // Saves at i = 0, 50, 100 and 150, which mixes file writes with changes made by the other
        // threads.
        if (i % 50 == 0) defaults.synchronize();
      }
    });
  }
  for (auto& th : threads) th.join();
  // The last save inside a thread comes at i = 150, so this one, after the joins, is needed to
  // bring the final values to disk.
  ASSERT_TRUE(defaults.synchronize());
  UserDefaults again(dir.path() / "d.json");
  for (int t = 0; t < 4; ++t) EXPECT_EQ(again.integer("k" + std::to_string(t)), 199);
}

// --- Property lists -----------------------------------------------------------

TEST(PropertyList, ReadsEveryValueType) {
  const char* xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>CFBundleDisplayName</key><string>Kitchen &amp; Sink</string>
  <key>Count</key><integer>-9007199254740993</integer>
  <key>Big</key><integer>18446744073709551615</integer>
  <key>Ratio</key><real>2.5e-1</real>
  <key>Yes</key><true/>
  <key>No</key><false/>
  <key>When</key><date>2026-12-15T02:16:00Z</date>
  <key>Bytes</key><data>
    SGVs
    bG8=
  </data>
  <key>Empty</key><string/>
  <key>UISupportedInterfaceOrientations</key>
  <array><string>UIInterfaceOrientationPortrait</string><array/><dict/></array>
</dict>
</plist>)";
  const Json v = PropertyList::parse(xml);
  EXPECT_EQ(v["CFBundleDisplayName"], "Kitchen & Sink");
  EXPECT_EQ(v["Count"].get<int64_t>(), -9007199254740993);
  // 2^64 - 1 does not fit a signed 64-bit integer, so the parser has to keep large positive
  // numbers as unsigned.
  EXPECT_EQ(v["Big"].get<uint64_t>(), 18446744073709551615u);
  EXPECT_DOUBLE_EQ(v["Ratio"].get<double>(), 0.25);
  EXPECT_EQ(v["Yes"], true);
  EXPECT_EQ(v["No"], false);
  // Dates stay text in the form they have in the file; there is no separate date type in the
  // result.
  EXPECT_EQ(v["When"], "2026-12-15T02:16:00Z");
  ASSERT_TRUE(v["Bytes"].is_binary());
  // The Base64 text is split over two indented lines, so whitespace inside <data> must be skipped
  // before the pieces are joined.
  EXPECT_EQ(std::string(v["Bytes"].get_binary().begin(), v["Bytes"].get_binary().end()), "Hello");
  EXPECT_EQ(v["Empty"], "");
  // An empty array and an empty dictionary must keep their kinds and not both turn into null.
  EXPECT_EQ(v["UISupportedInterfaceOrientations"].dump(), R"(["UIInterfaceOrientationPortrait",[],{}])");
  // Key order of the file is kept.
  EXPECT_EQ(v.begin().key(), "CFBundleDisplayName");
}

TEST(PropertyList, MalformedFilesAreRejectedWithFileAndLine) {
  struct Case {
    const char* name;
    // Null selects the generated, deeply nested text instead of a literal.
    const char* xml;
    long line;
    const char* fragment;
  };
  const Case cases[] = {
      {"not well-formed", "<plist>\n<dict>\n<key>a</key><string>x</dict></plist>", 3, "mismatched tag"},
      {"bad integer", "<plist><dict>\n<key>a</key>\n<integer>12x</integer></dict></plist>", 3, "bad <integer>"},
      {"bad real", "<plist>\n<real>abc</real></plist>", 2, "bad <real>"},
      {"bad date", "<plist>\n\n<date>yesterday</date></plist>", 3, "bad <date>"},
      {"bad base64", "<plist><data>@@@</data></plist>", 1, "bad Base64"},
      {"key without value", "<plist><dict>\n<key>a</key></dict></plist>", 2, "has no value"},
      {"value without key", "<plist><dict>\n<string>a</string></dict></plist>", 2, "without a <key>"},
      {"unknown element", "<plist>\n<set/></plist>", 2, "unknown element <set>"},
      {"two values", "<plist><true/>\n<false/></plist>", 2, "more than one"},
      {"empty", "<plist></plist>", 1, "no value"},
      {"nested too deep", nullptr, 1, "nested deeper than 512 levels"},
      // Found by the fuzz test: the inner value used the outer one's key, and
      // the outer one then read the key already spent.
      {"value inside a string", "<plist><dict><key>a</key>\n<string><string>x</string></string></dict></plist>", 2,
       "<string> inside a text element"},
      {"value inside a key", "<plist><dict>\n<key><true/></key></dict></plist>", 2, "<true> inside a text element"},
  };
  std::string deep = "<plist>";
  for (int i = 0; i < 100000; ++i) deep += i % 2 ? "<array>" : "<dict><key>k</key>";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      PropertyList::parse(c.xml ? std::string(c.xml) : deep, "Info.plist");
      ADD_FAILURE() << "accepted";
    } catch (const PropertyListError& e) {
      EXPECT_EQ(e.file(), "Info.plist");
      EXPECT_EQ(e.line(), c.line);
      EXPECT_NE(std::string(e.what()).find(c.fragment), std::string::npos) << e.what();
      // rfind with position 0 can match only at the start, so the message has to begin with file
      // and line, such as "Info.plist:3: ".
      EXPECT_EQ(std::string(e.what()).rfind("Info.plist:" + std::to_string(c.line) + ": ", 0), 0u) << e.what();
    }
  }
}

// --- Bundle and sandbox ---------------------------------------------------------

TEST(Bundle, FindsResourcesInsideTheBundleOnly) {
  TempDir dir;
  const fs::path app = dir.path() / "app";
  writeFile(app / "www/index.html", "<p>hi</p>");
  writeFile(app / "config.xml", "<widget/>");
  // This file really exists next to the bundle, so the two lookups that climb to it must be
  // refused for their location and not for a missing file.
  writeFile(dir.path() / "secret.txt", "no");
  writeFile(app / "Info.plist",
            "<plist><dict><key>CFBundleIdentifier</key><string>org.example.app</string>"
            "<key>CFBundleDisplayName</key><string>Example</string></dict></plist>");
  Bundle bundle(app);
  EXPECT_EQ(bundle.pathForResource("index", "html", "www"), (app / "www/index.html").lexically_normal());
  EXPECT_EQ(bundle.pathForResource("config", "xml"), (app / "config.xml").lexically_normal());
  EXPECT_FALSE(bundle.pathForResource("missing", "js", "www"));
  // The climb is tried once through the folder argument and once through the resource name, since
  // both become part of the path.
  EXPECT_FALSE(bundle.pathForResource("secret", "txt", ".."));
  EXPECT_FALSE(bundle.pathForResource("../secret", "txt"));
  EXPECT_EQ(bundle.bundleIdentifier(), "org.example.app");
  EXPECT_EQ(bundle.objectForInfoDictionaryKey("CFBundleDisplayName"), "Example");
  // An unknown key gives a null value and does not throw, so callers can ask for optional entries.
  EXPECT_TRUE(bundle.objectForInfoDictionaryKey("Nope").is_null());
}

TEST(Bundle, MalformedInfoPlistNamesTheFile) {
  TempDir dir;
  writeFile(dir.path() / "Info.plist", "<plist><dict><key>x</key>\n<strin></dict></plist>");
  try {
    // The property list is read during construction, so a malformed one means there is no Bundle
    // object at all.
    Bundle bundle(dir.path());
    ADD_FAILURE() << "accepted";
  } catch (const PropertyListError& e) {
    EXPECT_NE(e.file().find("Info.plist"), std::string::npos);
    EXPECT_EQ(e.line(), 2);
  }
}

// The desktop looks a running app up as "<app id>.desktop": an identifier that
// is an application id names its entry; anything else gets the older,
// prefixed and cleaned name, which names no other folder.
TEST(Bundle, TheDesktopEntryIsNamedAfterTheApplicationId) {
  // An application id needs at least two parts split by dots, none empty and none starting with a
  // digit: "single", "org.3d.viewer" and "org..example" each miss one of these. In the fallback,
  // slashes and spaces become underscores while dots stay, so "../../../evil/x" gives one file
  // name. An empty identifier becomes "app".
  const std::pair<std::string, std::string> cases[] = {
      {"org.example.app", "org.example.app.desktop"},
      {"org.example.My_App-2", "org.example.My_App-2.desktop"},
      {"single", "halvane-single.desktop"},
      {"org.3d.viewer", "halvane-org.3d.viewer.desktop"},
      {".org.example", "halvane-.org.example.desktop"},
      {"org..example", "halvane-org..example.desktop"},
      {"../../../evil/x", "halvane-.._.._.._evil_x.desktop"},
      {"org.exa mple.app", "halvane-org.exa_mple.app.desktop"},
      {"", "halvane-app.desktop"},
  };
  for (const auto& [identifier, entry] : cases) EXPECT_EQ(desktopEntryIdForBundle(identifier), entry) << identifier;
  // The older form adds its prefix even to a valid application id, so the two functions give
  // different names for the same app.
  EXPECT_EQ(legacyDesktopEntryIdForBundle("org.example.app"), "halvane-org.example.app.desktop");
}

TEST(SandboxPaths, FoldersLiveUnderTheDataHomeAndBundleId) {
  TempDir dir;
  SandboxPaths paths("org.example.app", dir.path());
  ASSERT_TRUE(paths.ensureCreated());
  EXPECT_EQ(paths.home(), dir.path() / "org.example.app");
  for (const auto& p : {paths.documents(), paths.library(), paths.caches(), paths.tmp()}) {
    EXPECT_TRUE(fs::is_directory(p)) << p;
  }
  EXPECT_EQ(paths.caches(), dir.path() / "org.example.app/Library/Caches");
  // An identifier cannot climb out of the data home.
  EXPECT_EQ(SandboxPaths("../../etc", dir.path()).home().parent_path(), dir.path());
  // ".." has no separator to replace, yet as a folder name it would mean the parent, so the name
  // as a whole becomes "_".
  EXPECT_EQ(SandboxPaths("..", dir.path()).home(), dir.path() / "_");
}

// A data home another user made first (under /tmp, say) would hand that user
// the app's documents and defaults: only the user's own, unshared folders do.
TEST(SandboxPaths, RefusesADataHomeOthersCanWriteOrOwn) {
  TempDir dir;
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> prepare;
    bool accepted;
  };
  // The modes are set with fs::permissions after creation because the process umask would
  // otherwise strip bits from them. In the last row the data home itself is private, so the app's
  // own folder has to be checked as well.
  const std::vector<Case> cases = {
      {"new", [](const fs::path&) {}, true},
      {"own, private", [](const fs::path& p) { fs::create_directories(p); fs::permissions(p, fs::perms::owner_all); }, true},
      {"own, readable by all", [](const fs::path& p) { fs::create_directories(p); fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec); }, true},
      {"world-writable", [](const fs::path& p) { fs::create_directories(p); fs::permissions(p, fs::perms::all); }, false},
      {"sticky like /tmp", [](const fs::path& p) { fs::create_directories(p); fs::permissions(p, fs::perms::all | fs::perms::sticky_bit); }, false},
      {"group-writable", [](const fs::path& p) { fs::create_directories(p); fs::permissions(p, fs::perms::owner_all | fs::perms::group_all); }, false},
      {"app folder world-writable", [](const fs::path& p) { fs::create_directories(p / "org.example.app"); fs::permissions(p, fs::perms::owner_all); fs::permissions(p / "org.example.app", fs::perms::all); }, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    // A numbered folder of its own for each case keeps modes and contents from one case out of the
    // next.
    const fs::path home = dir.path() / std::to_string(n++);
    c.prepare(home);
    halvane::testing::LogCapture log;
    EXPECT_EQ(SandboxPaths("org.example.app", home).ensureCreated(), c.accepted) << c.name;
    if (!c.accepted) {
      EXPECT_TRUE(log.contains("is not safe to use")) << c.name;
      // The refusal must come before anything is created: a rejected data home is left without the
      // app's Documents folder.
      EXPECT_FALSE(fs::exists(home / "org.example.app" / "Documents")) << c.name;
    } else {
      // In accepted cases the app folder must not be writable by group or others, even if the data
      // home is readable by all.
      EXPECT_EQ(fs::status(home / "org.example.app").permissions() & (fs::perms::group_write | fs::perms::others_write),
                fs::perms::none) << c.name;
    }
  }
  // Another user's folder (only root can make one here).
  const fs::path foreign = dir.path() / "foreign";
  fs::create_directories(foreign);
  // The mode is private, so the owner is the only thing left to object to.
  fs::permissions(foreign, fs::perms::owner_all);
  // chown to another user works only with privileges. For an ordinary user it fails and these
  // checks are skipped, not failed.
  if (::chown(foreign.c_str(), 65534, 65534) == 0) {
    EXPECT_EQ(SandboxPaths::unsafeFolderReason(foreign), "it belongs to another user");
    EXPECT_FALSE(SandboxPaths("org.example.app", foreign).ensureCreated());
  }
}

TEST(SandboxPaths, WithoutHomeTheDataHomeIsNeverAShareFolder) {
  const char* saved[] = {std::getenv("HOME"), std::getenv("XDG_DATA_HOME"), std::getenv("HALVANE_DATA_HOME")};
  // Changing the environment may invalidate the pointers from getenv, so the texts are copied
  // first. Afterwards the pointers serve only to tell whether a variable was set at all.
  const std::string keep[] = {saved[0] ? saved[0] : "", saved[1] ? saved[1] : "", saved[2] ? saved[2] : ""};
  ::unsetenv("HOME");
  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("HALVANE_DATA_HOME");
  const fs::path chosen = SandboxPaths::defaultDataHome();
  const char* names[] = {"HOME", "XDG_DATA_HOME", "HALVANE_DATA_HOME"};
  // The environment belongs to the whole process, so it is restored before the checks. A variable
  // that was unset stays unset and does not become an empty string.
  for (int i = 0; i < 3; ++i) {
    if (saved[i]) ::setenv(names[i], keep[i].c_str(), 1);
  }
  EXPECT_EQ(chosen.string().rfind("/tmp", 0), std::string::npos) << chosen;
  // An empty path is also a valid answer, meaning that no data home was found; only a path that
  // was chosen has to end in "halvane".
  if (!chosen.empty()) {
    EXPECT_EQ(chosen.filename(), "halvane");
  }
}

// --- Base64 ---------------------------------------------------------------------

TEST(Base64, RoundTripsAndRejectsMalformedText) {
  // Lengths 0 to 6 cover each padding case twice or more. The last text holds a zero byte and
  // bytes above 127; its length is given because the constructor would otherwise stop at the zero.
  for (const std::string& s : std::vector<std::string>{"", "f", "fo", "foo", "foob", "fooba", "foobar", std::string("\0\xff\x80", 3)}) {
    auto decoded = base64::decode(base64::encode(s));
    ASSERT_TRUE(decoded) << s;
    EXPECT_EQ(std::string(decoded->begin(), decoded->end()), s);
  }
  EXPECT_EQ(base64::encode(std::string("foobar")), "Zm9vYmFy");
  // In turn: a length that is no multiple of four, too much padding, data after padding, a
  // character outside the alphabet, and a padding sign before the last character.
  for (const char* bad : {"Zm9", "Z===", "Zg==Zg==", "Zm9v!", "Zg=a"}) {
    EXPECT_FALSE(base64::decode(bad)) << bad;
  }
  // Spaces and newlines are skipped, also at the ends and between groups.
  EXPECT_TRUE(base64::decode(" Zm9v\nYmFy "));
}

// --- Logger ----------------------------------------------------------------------

TEST(Logger, PassesExactTextToTheInstalledSink) {
  // Shared ownership keeps the sink alive after the scope has uninstalled it, so its lines can
  // still be read.
  auto capture = std::make_shared<CaptureLogSink>();
  {
    ScopedLogSink scoped(capture);
    // logLine takes its text as it is, so "%@" and the quotes pass through untouched, whereas logf
    // fills its {} places with the arguments.
    logLine("THREAD WARNING: ['Echo'] took '12.000000' ms. %@ stays literal");
    logf("config.xml parse error line {} col {}", 3L, 7L);
  }
  logLine("after the scope: not captured");
  EXPECT_EQ(capture->lines(), (std::vector<std::string>{
                                  "THREAD WARNING: ['Echo'] took '12.000000' ms. %@ stays literal",
                                  "config.xml parse error line 3 col 7"}));
}

}  // namespace
}  // namespace halvane
