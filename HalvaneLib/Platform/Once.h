#pragma once
// A callback that must be answered exactly once: a decision handler, a dialog
// answer, a completion held while the user or the network decides.
//
// Once<T> is move-only. The first call wins and later calls do nothing; an
// Once destroyed (or overwritten) without a call answers its fallback, so a
// path that forgets to answer still answers. Once<void> does the same for a
// callback without a value.
//
// Thread rule: none of its own; it is called on the thread that calls it.
// A copyable std::function that holds one (an interface that takes
// std::function) is made with shareOnce: its copies share the one answer.
#include <functional>
#include <memory>
#include <utility>

namespace halvane {

template <typename T>
class Once {
 public:
  Once() = default;
  Once(std::function<void(T)> fn, T fallback) : fn_(std::move(fn)), fallback_(std::move(fallback)) {}
  Once(Once&& other) noexcept : fn_(std::exchange(other.fn_, nullptr)), fallback_(std::move(other.fallback_)) {}
  Once& operator=(Once&& other) noexcept {
    if (this != &other) {
      finish();
      fn_ = std::exchange(other.fn_, nullptr);
      fallback_ = std::move(other.fallback_);
    }
    return *this;
  }
  Once(const Once&) = delete;
  Once& operator=(const Once&) = delete;
  ~Once() { finish(); }

  void operator()(T value) {
    if (auto fn = std::exchange(fn_, nullptr)) fn(std::move(value));
  }
  // True until it has answered.
  explicit operator bool() const { return fn_ != nullptr; }

 private:
  void finish() {
    if (auto fn = std::exchange(fn_, nullptr)) fn(std::move(fallback_));
  }
  std::function<void(T)> fn_;
  T fallback_{};
};

template <>
class Once<void> {
 public:
  Once() = default;
  explicit Once(std::function<void()> fn) : fn_(std::move(fn)) {}
  Once(Once&& other) noexcept : fn_(std::exchange(other.fn_, nullptr)) {}
  Once& operator=(Once&& other) noexcept {
    if (this != &other) {
      (*this)();
      fn_ = std::exchange(other.fn_, nullptr);
    }
    return *this;
  }
  Once(const Once&) = delete;
  Once& operator=(const Once&) = delete;
  ~Once() { (*this)(); }

  void operator()() {
    if (auto fn = std::exchange(fn_, nullptr)) fn();
  }
  explicit operator bool() const { return fn_ != nullptr; }

 private:
  std::function<void()> fn_;
};

// The Once behind a shared pointer, for a std::function that must be
// copyable; the last copy to go answers the fallback if nobody called it.
template <typename T>
std::shared_ptr<Once<T>> shareOnce(Once<T> once) {
  return std::make_shared<Once<T>>(std::move(once));
}

}  // namespace halvane
