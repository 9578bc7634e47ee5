#pragma once
// First-in, first-out helpers on a double-ended list.
#include <deque>
#include <optional>
#include <utility>

namespace halvane {

// The first element, or nothing when the list is empty.
template <typename T>
std::optional<T> hlv_queueHead(const std::deque<T>& queue) {
  if (queue.empty()) return std::nullopt;
  return queue.front();
}

// Removes and answers the first element, or nothing when the list is empty.
template <typename T>
std::optional<T> hlv_dequeue(std::deque<T>& queue) {
  if (queue.empty()) return std::nullopt;
  std::optional<T> head(std::move(queue.front()));
  queue.pop_front();
  return head;
}

// Same as hlv_dequeue.
template <typename T>
std::optional<T> hlv_pop(std::deque<T>& queue) {
  return hlv_dequeue(queue);
}

// Appends at the end.
template <typename T, typename U>
void hlv_enqueue(std::deque<T>& queue, U&& value) {
  queue.push_back(std::forward<U>(value));
}

}  // namespace halvane
