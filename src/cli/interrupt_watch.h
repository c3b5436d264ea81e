#pragma once
// Ctrl-C during a job: the first asks the job to stop (it then runs its end steps, so the
// printer still gets its 0xAA), the second ends the program at once. The signal is taken by a
// thread of its own with sigtimedwait, never in a signal handler, so the reactions may lock and
// write like any other code.
//
// Make the watch first, before any other thread exists (the worker, libusb's own threads): it
// blocks SIGINT in the calling thread, and every thread started afterwards inherits that, so
// only the watch ever sees the signal. SIGINT stays blocked after the watch is gone.

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

namespace halvex::cli {

class InterruptWatch {
 public:
  InterruptWatch();
  ~InterruptWatch();
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;

  // What the first and the second Ctrl-C do; both run on the watch's thread. Until they are set,
  // and once they are cleared (empty functions), a Ctrl-C ends the program at once, as it would
  // without the watch. Returns once no earlier reaction is running.
  void OnInterrupts(std::function<void()> first, std::function<void()> second);

 private:
  void Run();

  std::atomic<bool> done_{false};
  std::mutex mutex_;
  std::function<void()> first_;
  std::function<void()> second_;
  int seen_ = 0;
  std::thread thread_;
};

}  // namespace halvex::cli
