// Snapshots as PNG files: the host window's shows the whole window (content,
// the page, the launch view above them), the web view's shows its page.
#include "Platform/NotificationCenter.h"
#include "Platform/gtk/GObjectPtr.h"
#include "Platform/gtk/GtkHostWindow.h"
#include "Platform/gtk/GtkWebView.h"

#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <glib/gstdio.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "GtkTestSupport.h"

namespace halvane::gtk {
namespace {

using testing::spinUntil;

// Channels run from 0 to 255 but are held as int, so that near() can subtract them and get a
// negative difference.
struct Pixel {
  int red, green, blue;
};

// A PNG file's size and its pixels, read back with GDK.
struct Image {
  int width = 0, height = 0;
  std::vector<uint8_t> bytes;  // cairo ARGB32 in memory order: B, G, R, A
  // Rows follow each other without padding, 4 bytes a pixel. In an image 160 wide, (2, 1) starts
  // at (1 * 160 + 2) * 4 = 648, with its red at 650. Nothing checks the range: x and y must lie
  // inside the image.
  Pixel at(int x, int y) const {
    const uint8_t* p = bytes.data() + (static_cast<size_t>(y) * width + x) * 4;
    return {p[2], p[1], p[0]};
  }
};

std::optional<Image> readPNG(const std::filesystem::path& path) {
  GErrorPtr error;
  auto texture = adopt(gdk_texture_new_from_filename(path.c_str(), error.out()));
  if (!texture) return std::nullopt;
  Image image;
  image.width = gdk_texture_get_width(texture.get());
  image.height = gdk_texture_get_height(texture.get());
  // The download writes height rows of width * 4 bytes into this buffer, so it must have its full
  // size first: 76800 bytes for 160 by 120.
  image.bytes.resize(static_cast<size_t>(image.width) * image.height * 4);
  gdk_texture_download(texture.get(), image.bytes.data(), static_cast<gsize>(image.width) * 4);
  return image;
}

// Allows each channel to be off by up to 8, inclusive: a green of 247 still matches 255, 246 does
// not.
bool near(Pixel pixel, Pixel expected) {
  auto close = [](int a, int b) { return a - b <= 8 && b - a <= 8; };
  return close(pixel.red, expected.red) && close(pixel.green, expected.green) && close(pixel.blue, expected.blue);
}

// Lets googletest print a pixel as a colour when a check fails.
std::ostream& operator<<(std::ostream& out, Pixel p) {
  return out << "rgb(" << p.red << "," << p.green << "," << p.blue << ")";
}

class SnapshotTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { gtk_init(); }
  void SetUp() override {
    folder_ = GCharPtr(g_dir_make_tmp("halvane-snapshot-XXXXXX", nullptr));
    ASSERT_TRUE(folder_);
    file_ = std::filesystem::path(folder_.get()) / "shot.png";
  }
  void TearDown() override {
    // The error_code overload keeps a failed clean-up from throwing out of the fixture.
    std::error_code ignored;
    std::filesystem::remove_all(folder_.get(), ignored);
  }

  // Saves with `save` and waits for its answer; the image when it was saved.
  std::optional<Image> snapshot(const std::function<void(const std::filesystem::path&, SnapshotCompletion)>& save) {
    // The path is reused by each call within a test, so an old picture left here could pass for
    // the new one.
    std::filesystem::remove(file_);
    int answers = 0;
    std::optional<WebError> error;
    save(file_, [&](std::optional<WebError> e) {
      ++answers;
      error = std::move(e);
    });
    EXPECT_TRUE(spinUntil([&] { return answers > 0; }));
    // Counting the answers, instead of setting a flag, also catches a completion that is called
    // twice.
    EXPECT_EQ(answers, 1);
    if (error) ADD_FAILURE() << error->description;
    // Empty both when the save reported an error and when the file can't be read as an image.
    return error ? std::nullopt : readPNG(file_);
  }

  GCharPtr folder_;
  std::filesystem::path file_;
};

TEST_F(SnapshotTest, HostWindowShowsItsContentPageAndLaunchViewAtTheWindowSize) {
  struct Loaded : WebViewNavigationDelegate {
    bool done = false;
    void didFinishNavigation(WebView&) override { done = true; }
  } loaded;
  NotificationCenter center;
  // Made half as high as the window, so the picture's size checked below can't be mistaken for the
  // view's own starting frame.
  auto view = GtkWebViewFactory().createWebView(Rect{0, 0, 160, 60}, WebViewConfiguration{});
  view->setNavigationDelegate(&loaded);
  GtkHostWindow window(nullptr, 160, 120, center);  // destroyed first: it holds the view
  // Window red, page green, launch view blue: the colour of a sampled pixel tells which layer is
  // on top.
  window.setBackgroundColor(Color{1, 0, 0, 1});
  window.setLaunchBackgroundColor(Color{0, 0, 1, 1});
  view->loadHTMLString("<style>html,body{margin:0;height:100%;background:#00ff00}</style>", std::nullopt);
  window.setWebView(view.get());
  window.createLaunchView(std::nullopt);
  window.present();
  // Waiting for the mapping matters too: a window that isn't shown answers an error, and
  // snapshot() records that as a failure even if a later try succeeds.
  ASSERT_TRUE(spinUntil([&] { return loaded.done && gtk_widget_get_mapped(window.window()); }));

  const auto save = [&](const std::filesystem::path& path, SnapshotCompletion done) {
    window.saveSnapshot(path, std::move(done));
  };
  // The page paints a frame or two after its load has finished.
  std::optional<Image> page;
  // Each round takes a complete new snapshot, and snapshot() runs the main loop itself, which
  // gives the page the chance to paint. Green here also shows that the launch view just created
  // doesn't cover the page yet.
  ASSERT_TRUE(spinUntil([&] {
    page = snapshot(save);
    if (page && near(page->at(80, 60), {0, 255, 0})) return true;
    g_usleep(20000);
    return false;
  })) << (page ? ::testing::PrintToString(page->at(80, 60)) : "no image");
  EXPECT_EQ(page->width, 160);
  EXPECT_EQ(page->height, 120);

  // The launch view covers the whole window, the page included.
  window.animateLaunchViewAlpha(1, std::chrono::milliseconds(0), nullptr);
  auto covered = snapshot(save);
  ASSERT_TRUE(covered);
  EXPECT_PRED2(near, covered->at(80, 60), (Pixel{0, 0, 255}));
  EXPECT_PRED2(near, covered->at(2, 2), (Pixel{0, 0, 255}));
}

TEST_F(SnapshotTest, HostWindowThatIsNotShownAnswersAnError) {
  NotificationCenter center;
  GtkHostWindow window(nullptr, 100, 100, center);
  std::optional<WebError> error;
  int answers = 0;
  window.saveSnapshot(file_, [&](std::optional<WebError> e) {
    ++answers;
    error = std::move(e);
  });
  // Checked without running the main loop: the error has to be delivered before saveSnapshot
  // returns.
  EXPECT_EQ(answers, 1);
  EXPECT_TRUE(error);
  EXPECT_FALSE(std::filesystem::exists(file_));
}

TEST_F(SnapshotTest, WebViewSavesItsVisiblePage) {
  auto view = GtkWebViewFactory().createWebView(Rect{0, 0, 120, 90}, WebViewConfiguration{});
  struct Loaded : WebViewNavigationDelegate {
    bool done = false;
    void didFinishNavigation(WebView&) override { done = true; }
  } loaded;
  view->setNavigationDelegate(&loaded);
  GtkWidget* window = gtk_window_new();
  gtk_window_set_default_size(GTK_WINDOW(window), 120, 90);
  gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(view->nativeHandle()));
  gtk_window_present(GTK_WINDOW(window));
  view->loadHTMLString("<style>html,body{margin:0;height:100%;background:#ff00ff}</style>", std::nullopt);
  ASSERT_TRUE(spinUntil([&] { return loaded.done; }));

  const auto save = [&](const std::filesystem::path& path, SnapshotCompletion done) {
    view->saveSnapshot(path, std::move(done));
  };
  // Only one try, unlike the host window's test: once the load has finished, the view's own
  // snapshot must already contain the painted page.
  auto image = snapshot(save);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 120);
  EXPECT_EQ(image->height, 90);
  EXPECT_PRED2(near, image->at(60, 45), (Pixel{255, 0, 255}));

  // The view leaves the window before it is released, so the window doesn't hold its widget any
  // longer. Resetting it here also ends it while its delegate, declared after it, still exists.
  gtk_window_set_child(GTK_WINDOW(window), nullptr);
  view.reset();
  gtk_window_destroy(GTK_WINDOW(window));
}

}  // namespace
}  // namespace halvane::gtk
