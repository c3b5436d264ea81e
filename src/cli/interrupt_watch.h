// SPDX-License-Identifier: Apache-2.0
#pragma once
// Ctrl-C during a job: the first asks the job to stop (it then runs its end steps, so the
// printer still gets its 0xAA), the second ends the program at once. SIGTERM (a shutdown, a
// kill) and SIGHUP (the terminal was closed) ask for the same stop as the first Ctrl-C, and
// never more: only the operator's second Ctrl-C gives up the end of the job. The signals are
// taken by a thread of its own with sigtimedwait, never in a signal handler, so the reactions
// may lock and write like any other code.
//
// SIGPIPE is ignored from the watch on: a reader of the progress that went away (stderr piped
// into `head -1`) makes a write fail, which the writer takes as a reason to go quiet, and never
// ends the program in the middle of a job. SIGXFSZ likewise: an output past the file size
// limit is a failed write, reported as such.
//
// Make the watch first, before any other thread exists (the worker, libusb's own threads): it
// blocks the three signals in the calling thread, and every thread started afterwards inherits
// that, so only the watch ever sees them. They stay blocked after the watch is gone.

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

  // What the first stop signal (SIGINT, SIGTERM or SIGHUP; its number is given) and the second
  // Ctrl-C do; both run on the watch's thread. Until they are set, and once they are cleared
  // (empty functions), a signal ends the program at once (exit status 128 + its number), as it
  // would without the watch. Returns once no earlier reaction is running.
  void OnInterrupts(std::function<void(int signal)> first, std::function<void()> second);

 private:
  void Run();

  std::atomic<bool> done_{false};
  std::mutex mutex_;
  std::function<void(int)> first_;
  std::function<void()> second_;
  bool stopAsked_ = false;
  std::thread thread_;
};

}  // namespace halvex::cli
