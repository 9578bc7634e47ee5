#pragma once
// The host window on GTK 4: an overlay whose main child holds the web view
// and whose overlay child is the launch view.
//
// It also turns the window's state into application lifecycle notifications:
// focus in/out → did become active / will resign active; minimised or hidden
// → will resign active, did enter background; shown again → will enter
// foreground, did become active. Memory warnings come from GLib's memory
// monitor.
//
// Its observer hears the surface's layouts (each new size a resize) and the
// window going out of sight (minimised, hidden, closed) and back.
#include "../HostWindow.h"
#include "../NotificationCenter.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkApplication GtkApplication;
typedef struct _GMemoryMonitor GMemoryMonitor;
typedef struct _GtkCssProvider GtkCssProvider;
typedef struct _GdkFrameClock GdkFrameClock;

namespace halvane::gtk {

class GtkHostWindow final : public HostWindow {
 public:
  GtkHostWindow(GtkApplication* application, int width, int height, NotificationCenter& center);
  ~GtkHostWindow() override;

  Rect bounds() const override;
  void setTitle(const std::string& title) override;
  void setWebView(WebView* webView) override;
  void removeWebView() override;
  void createLaunchView(const std::optional<std::filesystem::path>& image) override;
  bool hasLaunchView() const override { return launchView_ != nullptr; }
  void animateLaunchViewAlpha(double alpha, std::chrono::milliseconds duration, std::function<void()> then) override;
  double launchViewAlpha() const override;
  void setBackgroundColor(const Color& color) override;
  void setLaunchBackgroundColor(const Color& color) override;
  // Renders the window's widgets (WebKit's page included) with the window's
  // renderer once the next frame has been drawn. A window closed before
  // that answers an error.
  void saveSnapshot(const std::filesystem::path& path, SnapshotCompletion done) override;
  void present() override;
  void close() override;
  void setObserver(HostWindowObserver* observer) override { observer_ = observer; }

  GtkWidget* window() const { return window_; }
  // Hides the window as a minimise would (pause), or shows it again (resume).
  void sendToBackground();
  void bringToForeground();

  // A strip above the content, for device profiles that show a status bar.
  void setTopInset(int pixels);

 private:
  friend struct GtkHostWindowSignals;
  void post(const char* name);
  std::optional<WebError> writeSnapshot(const std::filesystem::path& path);
  void finishSnapshots(bool drawn);
  void updateBackgrounded(bool backgrounded);
  void surfaceLaidOut(int width, int height);
  // Tells the observer the window went out of sight or came back, once.
  void setSeen(bool seen);

  GtkWidget* window_ = nullptr;
  GtkWidget* overlay_ = nullptr;
  GtkWidget* content_ = nullptr;
  GtkWidget* launchView_ = nullptr;
  WebView* webView_ = nullptr;
  GtkCssProvider* css_ = nullptr;
  std::string backgroundCss_, launchCss_;
  NotificationCenter& center_;
  HostWindowObserver* observer_ = nullptr;
  int laidOutWidth_ = 0, laidOutHeight_ = 0;  // 0: not laid out since shown
  unsigned didLayoutIdle_ = 0;
  bool seen_ = true;  // the launch's appearance is the app delegate's to report
  GMemoryMonitor* memoryMonitor_ = nullptr;
  bool active_ = false;
  bool backgrounded_ = false;
  unsigned animationTick_ = 0;
  std::function<void()> animationDone_;
  double animationFrom_ = 0, animationTo_ = 0;
  std::vector<std::pair<std::filesystem::path, SnapshotCompletion>> pendingSnapshots_;
  GdkFrameClock* snapshotClock_ = nullptr;
  unsigned long snapshotHandler_ = 0;
  int64_t animationStartUs_ = 0, animationDurationUs_ = 0;
};

}  // namespace halvane::gtk
