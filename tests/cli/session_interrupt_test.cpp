// SPDX-License-Identifier: Apache-2.0
// Ctrl-C on the command line before and after a job: while no job has been started nothing has
// reached the printer, so the first Ctrl-C ends the command at once; once a job has run, a
// Ctrl-C that finds nothing to stop leaves the command to finish its own ending.

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "cli/interrupt_watch.h"
#include "cli/printer_session.h"
#include "tests/support/temp_dir.h"

namespace halvex::cli {
namespace {

class SessionInterrupt : public testing::Test {
 protected:
  SessionInterrupt() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

  // A session on the virtual printer with this test's settings and history, its Ctrl-C handled.
  std::unique_ptr<PrinterSession> Session(InterruptWatch& watch) {
    ::setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
    PrinterOptions options;
    options.Printer = "virtual";
    options.Settings = (dir_ / "cylinder.ini").string();
    int exitCode = 0;
    auto session = PrinterSession::Make(options, "nozzle-check", {}, {}, exitCode);
    if (session) session->StopOnInterrupt(watch);
    return session;
  }

  test::TempDir dir_;
};

TEST_F(SessionInterrupt, TheFirstCtrlCBeforeAnyJobEndsTheCommandAtOnce) {
  EXPECT_EXIT(
      {
        InterruptWatch watch;
        auto session = Session(watch);
        if (!session) std::_Exit(3);
        ::kill(::getpid(), SIGINT);
        ::sleep(10);
        std::_Exit(0);
      },
      testing::ExitedWithCode(130), "nothing was sent to the printer");
}

TEST_F(SessionInterrupt, ACtrlCAfterTheJobHasEndedLeavesTheEndingToTheCommand) {
  EXPECT_EXIT(
      {
        InterruptWatch watch;
        auto session = Session(watch);
        if (!session) std::_Exit(3);
        if (session->System().StartNozzleCheck() != StartResult::Started) std::_Exit(4);
        session->System().WaitForWorker();
        ::kill(::getpid(), SIGINT);
        ::usleep(300'000);
        session.reset();
        std::_Exit(7);
      },
      testing::ExitedWithCode(7), "");
}

}  // namespace
}  // namespace halvex::cli
