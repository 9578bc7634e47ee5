#pragma once
// Main-thread dispatch on a GLib main context (the default one unless given).
// The thread that constructs the dispatcher is the main thread.
#include "../Dispatcher.h"

#include <thread>

typedef struct _GMainContext GMainContext;

namespace halvane::gtk {

class GlibMainDispatcher final : public MainDispatcher {
 public:
  explicit GlibMainDispatcher(GMainContext* context = nullptr);
  ~GlibMainDispatcher() override;

  void post(Task task) override;
  void postDelayed(std::chrono::milliseconds delay, Task task) override;
  bool isMainThread() const override;

 private:
  GMainContext* context_;
  std::thread::id mainThread_;
};

}  // namespace halvane::gtk
