// SPDX-License-Identifier: Apache-2.0
// `halvex-cli make-prn IMAGE.png OUT.prn`: our own converter from a picture to an 8-pass print
// file (see prn/make_prn.h for the separation into the colour planes).

#include <atomic>
#include <iostream>
#include <memory>
#include <string>

#include "cli/commands.h"
#include "cli/interrupt_watch.h"
#include "cli/output_file.h"
#include "prn/make_prn.h"

namespace halvex::cli {

namespace {

struct MakePrnCommandOptions {
  std::string Image;
  std::string Out;
  std::string Mode = "KCMY";
  double WidthMm = 80.0;
  bool Bidirectional = false;
};

int RunMakePrn(const MakePrnCommandOptions& options) {
  const std::optional<uint8_t> mode = ImageModeFromName(options.Mode);
  if (!mode) {
    std::cerr << "halvex-cli: --mode " << options.Mode
              << " is none of KCMY, WWWW, WW, VV, KCMYWWWW, WWWWKCMY, KCMYWW, WWKCMY, KCMYVV, "
                 "VVKCMY, WWVV, VVWW\n";
    return kExitUsage;
  }
  MakePrnOptions make;
  make.ImageMode = *mode;
  make.WidthMm = options.WidthMm;
  make.Bidirectional = options.Bidirectional;
  // Ctrl-C, SIGTERM or SIGHUP stop the file between two lines, so that its temporary goes with
  // it (a large page takes minutes, and gigabytes); a second Ctrl-C ends the program at once. The
  // watch also turns a file size limit (ulimit -f) or a pipe whose reader has gone into a failed
  // write to report, not a signal that ends the program and leaves the temporary behind.
  std::atomic<bool> stop{false};
  std::atomic<int> stopSignal{0};
  InterruptWatch interrupts;
  interrupts.OnInterrupts(
      [&](int signal) {
        stopSignal.store(signal);
        stop.store(true);
      },
      {});
  // As the job commands' outputs: never the picture itself, a device or a pipe written as it
  // is, a file under a temporary name until it is whole.
  OutputFile out("print file", options.Out);
  std::string error;
  if (!out.Prepare({options.Image}, &error)) {
    std::cerr << "halvex-cli: " << error << "\n";
    return kExitUsage;
  }
  if (auto made =
          MakePrnFromPng(options.Image, out.WritePath(), make, FileWriting::InPlace, &stop)) {
    out.Discard();
    if (stop.load()) {
      std::cerr << "halvex-cli: stopped; " << options.Out << " was not made\n";
      return 128 + stopSignal.load();
    }
    std::cerr << "halvex-cli: " << out.InTermsOfPath(*made) << "\n";
    return kExitUsage;
  }
  if (!out.Commit(&error)) {
    std::cerr << "halvex-cli: " << error << "\n";
    return kExitUsage;
  }
  std::cerr << "made " << options.Out << "\n";
  return kExitOk;
}

}  // namespace

void AddMakePrnCommand(CLI::App& app, CommandRunner& runner) {
  // Shared, because CLI11 fills the fields during the parse, after this function has returned, and
  // the runner reads them later still; the lambdas' copies keep them alive.
  auto options = std::make_shared<MakePrnCommandOptions>();
  CLI::App* make =
      app.add_subcommand("make-prn", "Make an 8-pass 720 x 1440 dpi print file from a PNG picture");
  make->add_option("image", options->Image, "The PNG picture")->required();
  make->add_option("out", options->Out, "The .prn file to write")->required();
  make->add_option("--mode", options->Mode, "Image mode name, e.g. KCMY (default), WWKCMY");
  make->add_option("--width-mm", options->WidthMm,
                   "Width of the print in millimetres, 50 to 500 (default 80)");
  make->add_flag("--bidirectional", options->Bidirectional, "Print in both directions");
  // The callback only stores the runner; the conversion starts when main calls it after the parse.
  // `runner` is held by reference, so it must outlive the parse.
  make->callback([options, &runner] { runner = [options] { return RunMakePrn(*options); }; });
}

}  // namespace halvex::cli
