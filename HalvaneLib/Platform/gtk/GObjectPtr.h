#pragma once
// Ownership of GLib things in C++: GObject references, g_malloc'd memory,
// GErrors and other boxed values, and async callbacks that carry a lambda.
//
//   GObjectPtr<GFile> file = adopt(g_file_new_for_path(path));   // takes the new reference
//   GObjectPtr<GFile> same = retain(file.get());                  // adds a reference
//   GCharPtr uri(g_file_get_uri(file.get()));                     // g_free on scope exit
//   GErrorPtr error;  g_file_load_contents(..., error.out());     // g_error_free on scope exit
//
//   auto [callback, data] = asyncReady([](GObject* source, GAsyncResult* result) { ... });
//   g_file_read_async(file.get(), G_PRIORITY_DEFAULT, nullptr, callback, data);
//
// Thread rule: these wrappers have no thread of their own; GObjects keep the
// rules of their type.
#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace halvane::gtk {

struct GObjectUnref {
  void operator()(gpointer object) const {
    if (object) g_object_unref(object);
  }
};
struct GFreeDeleter {
  void operator()(gpointer memory) const { g_free(memory); }
};
struct GErrorDeleter {
  void operator()(GError* error) const {
    if (error) g_error_free(error);
  }
};
struct GStrvDeleter {
  void operator()(gchar** strv) const { g_strfreev(strv); }
};
struct GVariantUnref {
  void operator()(GVariant* variant) const {
    if (variant) g_variant_unref(variant);
  }
};
struct GBytesUnref {
  void operator()(GBytes* bytes) const {
    if (bytes) g_bytes_unref(bytes);
  }
};

template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;
using GCharPtr = std::unique_ptr<gchar, GFreeDeleter>;
using GStrvPtr = std::unique_ptr<gchar*, GStrvDeleter>;
using GVariantPtr = std::unique_ptr<GVariant, GVariantUnref>;
using GBytesPtr = std::unique_ptr<GBytes, GBytesUnref>;

// Takes over a reference the caller owns (a "transfer full" return value).
// A floating reference (GtkWidget, GVariant builders) is sunk first, so the
// pointer then owns exactly one reference.
template <typename T>
GObjectPtr<T> adopt(T* object) {
  if (object && g_object_is_floating(object)) g_object_ref_sink(object);
  return GObjectPtr<T>(object);
}
// Adds a reference to an object the caller does not own ("transfer none").
template <typename T>
GObjectPtr<T> retain(T* object) {
  if (object) g_object_ref(object);
  return GObjectPtr<T>(object);
}

// The text of g_malloc'd memory (empty for null), freed here.
inline std::string takeString(gchar* text) {
  GCharPtr owned(text);
  return owned ? std::string(owned.get()) : std::string();
}

// A GError out-parameter that frees what it receives.
class GErrorPtr {
 public:
  GErrorPtr() = default;
  GErrorPtr(const GErrorPtr&) = delete;
  GErrorPtr& operator=(const GErrorPtr&) = delete;
  ~GErrorPtr() { reset(); }

  GError** out() {
    reset();
    return &error_;
  }
  GError* get() const { return error_; }
  explicit operator bool() const { return error_ != nullptr; }
  GError* operator->() const { return error_; }
  // The message, or `fallback` when there is no error.
  std::string message(const char* fallback = "") const { return error_ ? error_->message : fallback; }
  bool matches(GQuark domain, int code) const { return g_error_matches(error_, domain, code); }
  void reset() {
    if (error_) g_error_free(error_);
    error_ = nullptr;
  }

 private:
  GError* error_ = nullptr;
};

// A GAsyncReadyCallback that calls a C++ callable once and frees it. Pass
// both halves to the *_async call:
//
//   auto [callback, data] = asyncReady([weak](GObject* source, GAsyncResult* result) { ... });
//   g_dbus_connection_call(..., callback, data);
using AsyncReady = std::function<void(GObject* source, GAsyncResult* result)>;

inline std::pair<GAsyncReadyCallback, gpointer> asyncReady(AsyncReady handler) {
  auto trampoline = +[](GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<AsyncReady> owned(static_cast<AsyncReady*>(data));
    (*owned)(source, result);
  };
  return {trampoline, new AsyncReady(std::move(handler))};
}

}  // namespace halvane::gtk
