// The --watch edit loop: which saved files reload the page or restart the
// host, and how a burst of saves becomes one action.
#include "Platform/ReloadOnSave.h"
#include "Platform/testing/FakeDispatcher.h"

#include <gtest/gtest.h>

using halvane::ReloadOnSave;
using namespace std::chrono_literals;

TEST(ReloadOnSave, ClassifiesSavedPaths) {
  using A = ReloadOnSave::Action;
  const struct {
    const char* path;
    A action;
  } cases[] = {
      {"www/index.html", A::Reload},     {"www/js/app.js", A::Reload},         {"www", A::Reload},
      {"config.xml", A::Restart},        {"Info.plist", A::Restart},           {"www/config.xml", A::Reload},
      {"www/.app.js.swp", A::None},      {"www/app.js~", A::None},             {"www/.#app.js", A::None},
      {"www/4913", A::None},             {".git/index", A::None},              {"www/.cache/x.js", A::None},
      {"README.md", A::None},            {"res/icon.png", A::None},            {"../www/app.js", A::None},
      {"/etc/passwd", A::None},          {"", A::None},                        {"www/sub/../app.js", A::Reload},
  };
  for (const auto& c : cases) EXPECT_EQ(ReloadOnSave::actionFor(c.path), c.action) << c.path;
}

TEST(ReloadOnSave, ABurstOfSavesIsOneActionAndARestartWinsOverAReload) {
  halvane::testing::FakeMainDispatcher main;
  int reloads = 0;
  std::vector<std::string> restarts;
  auto reloader = std::make_unique<ReloadOnSave>(
      main, ReloadOnSave::Callbacks{[&] { ++reloads; }, [&](const std::string& file) { restarts.push_back(file); }},
      100ms);

  // An editor's save: a temp file, the file, its folder; all within the window.
  reloader->changed("www/.app.js.swp");
  reloader->changed("www/app.js");
  main.advance(50ms);
  reloader->changed("www/app.js");
  reloader->changed("www");
  main.advance(49ms);
  EXPECT_EQ(reloads, 0);
  main.advance(1ms);
  EXPECT_EQ(reloads, 1);

  // The next save opens a new window.
  reloader->changed("www/index.html");
  main.advance(100ms);
  EXPECT_EQ(reloads, 2);

  // Settings and pages saved together: the restart alone.
  reloader->changed("www/app.js");
  reloader->changed("Info.plist");
  reloader->changed("config.xml");
  main.advance(100ms);
  EXPECT_EQ(reloads, 2);
  EXPECT_EQ(restarts, std::vector<std::string>{"Info.plist"});

  // Ignored files open no window at all.
  reloader->changed("notes.txt");
  EXPECT_EQ(main.pendingCount(), 0u);

  // A window still open when the reloader goes does nothing.
  reloader->changed("www/app.js");
  reloader.reset();
  main.advance(200ms);
  EXPECT_EQ(reloads, 2);
}
