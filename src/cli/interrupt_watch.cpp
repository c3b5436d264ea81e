// SPDX-License-Identifier: Apache-2.0
#include "cli/interrupt_watch.h"

#include <signal.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace halvex::cli {

namespace {

// How often the watch looks whether it should end; a signal is seen at once regardless.
constexpr long kWatchSliceNs = 100'000'000;

sigset_t InterruptSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

// As a shell reports a program ended by the signal.
[[noreturn]] void EndAtOnce(int signal) {
  std::fflush(nullptr);
  std::_Exit(128 + signal);
}

}  // namespace

InterruptWatch::InterruptWatch() {
  std::signal(SIGPIPE, SIG_IGN);
  // A file size limit (ulimit -f) reached by the capture or the preview: the write fails with
  // EFBIG and is reported as the full disk it amounts to.
  std::signal(SIGXFSZ, SIG_IGN);
  const sigset_t set = InterruptSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  thread_ = std::thread([this] { Run(); });
}

InterruptWatch::~InterruptWatch() {
  done_.store(true);
  thread_.join();
}

void InterruptWatch::OnInterrupts(std::function<void(int)> first, std::function<void()> second) {
  std::lock_guard lock(mutex_);
  first_ = std::move(first);
  second_ = std::move(second);
}

void InterruptWatch::Run() {
  const sigset_t set = InterruptSet();
  const timespec slice{0, kWatchSliceNs};
  while (!done_.load()) {
    const int signal = sigtimedwait(&set, nullptr, &slice);
    if (signal != SIGINT && signal != SIGTERM && signal != SIGHUP) continue;
    // The reaction runs with the lock held, so OnInterrupts never returns while one still uses
    // what the last reactions were given.
    std::lock_guard lock(mutex_);
    if (!first_ && !second_) EndAtOnce(signal);
    if (!stopAsked_) {
      if (!first_) EndAtOnce(signal);
      stopAsked_ = true;
      first_(signal);
    } else if (signal == SIGINT) {
      if (!second_) EndAtOnce(signal);
      second_();
    }
    // A SIGTERM or SIGHUP after the stop: the job is already ending, with every step in its
    // time limit.
  }
}

}  // namespace halvex::cli
