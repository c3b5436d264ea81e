// SPDX-License-Identifier: Apache-2.0
// `halvex-cli make-prn IMAGE.png OUT.prn`: our own converter from a picture to an 8-pass print
// file (see prn/make_prn.h for the separation into the colour planes).

#include <csignal>
#include <iostream>
#include <memory>
#include <string>

#include "cli/commands.h"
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
  // A file size limit (ulimit -f) or a pipe whose reader has gone is a failed write to report,
  // with the temporary removed, not a signal that ends the program and leaves it behind.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  // As the job commands' outputs: never the picture itself, a device or a pipe written as it
  // is, a file under a temporary name until it is whole.
  OutputFile out("print file", options.Out);
  std::string error;
  if (!out.Prepare({options.Image}, &error)) {
    std::cerr << "halvex-cli: " << error << "\n";
    return kExitUsage;
  }
  if (auto made = MakePrnFromPng(options.Image, out.WritePath(), make, FileWriting::InPlace)) {
    out.Discard();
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
  auto options = std::make_shared<MakePrnCommandOptions>();
  CLI::App* make =
      app.add_subcommand("make-prn", "Make an 8-pass 720 x 1440 dpi print file from a PNG picture");
  make->add_option("image", options->Image, "The PNG picture")->required();
  make->add_option("out", options->Out, "The .prn file to write")->required();
  make->add_option("--mode", options->Mode, "Image mode name, e.g. KCMY (default), WWKCMY");
  make->add_option("--width-mm", options->WidthMm,
                   "Width of the print in millimetres, 50 to 500 (default 80)");
  make->add_flag("--bidirectional", options->Bidirectional, "Print in both directions");
  make->callback([options, &runner] { runner = [options] { return RunMakePrn(*options); }; });
}

}  // namespace halvex::cli
