/*
 * Turns each task into a one-shot GLib source on the dispatcher's context. post() and
 * postDelayed() pick an idle or a timeout source and pass it to attach(), which gives it a heap
 * copy of the task. When the loop fires the source, runTask() calls the task and ends the source,
 * and GLib then frees the copy through deleteTask().
 */
#include "GlibMainDispatcher.h"

#include "../Logger.h"
#include "../MainThread.h"

#include <glib.h>

#include <memory>

namespace halvane::gtk {

namespace {
gboolean runTask(gpointer data) {
  // An exception must not cross GLib's C frames: logged, and the loop goes on.
  try {
    (*static_cast<Task*>(data))();
  } catch (const std::exception& error) {
    logError("A main-loop task threw: {}", error.what());
  } catch (...) {
    logError("A main-loop task threw an unknown exception");
  }
  return G_SOURCE_REMOVE;
}
void deleteTask(gpointer data) { delete static_cast<Task*>(data); }

void attach(GMainContext* context, GSource* source, Task task) {
  // Same priority for immediate and delayed tasks keeps posting order.
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  // GLib calls deleteTask when the source is destroyed, so a task that never ran is freed too.
  g_source_set_callback(source, runTask, new Task(std::move(task)), deleteTask);
  g_source_attach(source, context);
  // Once attached, the source is kept alive by the context.
  g_source_unref(source);
}
}  // namespace

GlibMainDispatcher::GlibMainDispatcher(GMainContext* context)
    : context_(context ? g_main_context_ref(context) : g_main_context_ref(g_main_context_default())),
      mainThread_(std::this_thread::get_id()) {
  recordMainThread();
}

GlibMainDispatcher::~GlibMainDispatcher() { g_main_context_unref(context_); }

void GlibMainDispatcher::post(Task task) { attach(context_, g_idle_source_new(), std::move(task)); }

void GlibMainDispatcher::postDelayed(std::chrono::milliseconds delay, Task task) {
  if (delay.count() <= 0) return post(std::move(task));
  attach(context_, g_timeout_source_new(static_cast<guint>(delay.count())), std::move(task));
}

bool GlibMainDispatcher::isMainThread() const { return std::this_thread::get_id() == mainThread_; }

}  // namespace halvane::gtk
