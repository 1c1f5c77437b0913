// Waiting on a call that may never return: a sound server that stopped answering (a stopped
// process, a hung socket) makes ALSA's open and drain wait for libpulse's own long timeouts or
// for ever. `withDeadline` runs such a call on a thread of its own and waits for it a bounded
// time; the caller reports the silence instead of hanging. Safe from any thread.
#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <thread>

namespace murmelo {

// How long a sound device may keep a command waiting before it says so.
inline constexpr std::chrono::seconds kSoundAnswerLimit{3};

// The result of `work`, or nothing when it did not finish within `limit`; a late call runs on to
// its end on its thread, and its result is dropped there.
template <class T>
std::optional<T> withDeadline(std::chrono::milliseconds limit, std::function<T()> work) {
  auto task = std::make_shared<std::packaged_task<T()>>(std::move(work));
  std::future<T> result = task->get_future();
  std::thread([task] { (*task)(); }).detach();
  if (result.wait_for(limit) != std::future_status::ready) return std::nullopt;
  return result.get();
}

}  // namespace murmelo
