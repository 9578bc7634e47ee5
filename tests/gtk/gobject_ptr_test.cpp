// The GLib ownership helpers: references taken over or added are dropped
// exactly once, floating references are sunk, errors are freed and reset,
// and an async callback runs once and is then freed.
#include "Platform/gtk/GObjectPtr.h"

#include <gtest/gtest.h>

#include <glib/gstdio.h>

#include <memory>
#include <string>

#include "GtkTestSupport.h"

namespace halvane::gtk {
namespace {

using testing::spinUntil;

guint refCount(gpointer object) { return G_OBJECT(object)->ref_count; }

// Watches an object's finalisation without holding a reference.
struct Finalised {
  explicit Finalised(gpointer object) { g_object_weak_ref(G_OBJECT(object), done, this); }
  static void done(gpointer data, GObject*) { static_cast<Finalised*>(data)->yes = true; }
  bool yes = false;
};

TEST(GObjectPtrTest, AdoptTakesOverAndRetainAddsAReference) {
  GObject* object = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
  Finalised finalised(object);
  {
    GObjectPtr<GObject> owner = adopt(object);
    EXPECT_EQ(refCount(object), 1u);
    {
      GObjectPtr<GObject> second = retain(object);
      EXPECT_EQ(refCount(object), 2u);
    }
    EXPECT_EQ(refCount(object), 1u);
    EXPECT_FALSE(finalised.yes);
  }
  EXPECT_TRUE(finalised.yes);
}

TEST(GObjectPtrTest, AdoptSinksAFloatingReference) {
  gpointer object = g_object_new(G_TYPE_INITIALLY_UNOWNED, nullptr);
  ASSERT_TRUE(g_object_is_floating(object));
  Finalised finalised(object);
  {
    auto owner = adopt(G_INITIALLY_UNOWNED(object));
    EXPECT_FALSE(g_object_is_floating(object));
    EXPECT_EQ(refCount(object), 1u);
  }
  EXPECT_TRUE(finalised.yes);
}

TEST(GObjectPtrTest, ErrorsAreKeptUntilTheNextOutAndReadable) {
  GErrorPtr error;
  EXPECT_FALSE(error);
  EXPECT_EQ(error.message("none"), "none");
  gchar* contents = nullptr;
  EXPECT_FALSE(g_file_get_contents("/nonexistent/halvane-test", &contents, nullptr, error.out()));
  EXPECT_EQ(contents, nullptr);
  ASSERT_TRUE(error);
  EXPECT_TRUE(error.matches(G_FILE_ERROR, G_FILE_ERROR_NOENT));
  EXPECT_NE(error.message().find("nonexistent"), std::string::npos);
  // A new call clears the old error first (GLib refuses to overwrite one).
  EXPECT_EQ(*error.out(), nullptr);
  EXPECT_FALSE(error);
}

TEST(GObjectPtrTest, AsyncReadyCallsOnceWithTheResultAndFreesTheHandler) {
  GCharPtr folder(g_dir_make_tmp("halvane-gobject-ptr-XXXXXX", nullptr));
  ASSERT_TRUE(folder);
  const std::string path = std::string(folder.get()) + "/five.txt";
  ASSERT_TRUE(g_file_set_contents(path.c_str(), "12345", 5, nullptr));
  auto file = adopt(g_file_new_for_path(path.c_str()));

  auto token = std::make_shared<int>(0);  // held by the handler only while it lives
  int calls = 0;
  goffset size = -1;
  auto [callback, data] = asyncReady([token, &calls, &size](GObject* source, GAsyncResult* result) {
    ++calls;
    GErrorPtr error;
    auto info = adopt(g_file_query_info_finish(G_FILE(source), result, error.out()));
    if (info) size = g_file_info_get_size(info.get());
  });
  EXPECT_EQ(token.use_count(), 2);
  g_file_query_info_async(file.get(), G_FILE_ATTRIBUTE_STANDARD_SIZE, G_FILE_QUERY_INFO_NONE, G_PRIORITY_DEFAULT,
                          nullptr, callback, data);
  ASSERT_TRUE(spinUntil([&] { return calls > 0; }));
  // Nothing left pending that could call it again.
  for (int i = 0; i < 20; ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(size, 5);
  EXPECT_EQ(token.use_count(), 1);

  g_unlink(path.c_str());
  g_rmdir(folder.get());
}

}  // namespace
}  // namespace halvane::gtk
