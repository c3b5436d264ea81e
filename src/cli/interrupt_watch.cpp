#include "cli/interrupt_watch.h"

#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace halvex::cli {

namespace {

// How often the watch looks whether it should end; a Ctrl-C is seen at once regardless.
constexpr long kWatchSliceNs = 100'000'000;
// As a shell reports a program ended by SIGINT.
constexpr int kExitInterrupted = 130;

sigset_t InterruptSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  return set;
}

}  // namespace

InterruptWatch::InterruptWatch() {
  const sigset_t set = InterruptSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  thread_ = std::thread([this] { Run(); });
}

InterruptWatch::~InterruptWatch() {
  done_.store(true);
  thread_.join();
}

void InterruptWatch::OnInterrupts(std::function<void()> first, std::function<void()> second) {
  std::lock_guard lock(mutex_);
  first_ = std::move(first);
  second_ = std::move(second);
}

void InterruptWatch::Run() {
  const sigset_t set = InterruptSet();
  const timespec slice{0, kWatchSliceNs};
  while (!done_.load()) {
    if (sigtimedwait(&set, nullptr, &slice) != SIGINT) continue;
    // The reaction runs with the lock held, so OnInterrupts never returns while one still uses
    // what the last reactions were given.
    std::lock_guard lock(mutex_);
    ++seen_;
    const std::function<void()>& reaction = seen_ == 1 ? first_ : second_;
    if (!reaction) {
      std::fflush(nullptr);
      std::_Exit(kExitInterrupted);
    }
    reaction();
  }
}

}  // namespace halvex::cli
