// halvex-cli: the command-line front end. Each subcommand turns its arguments into calls on
// PrintSystem, as the window's buttons do.

#include <CLI/CLI.hpp>

#include <exception>
#include <iostream>
#include <new>

#include "cli/commands.h"

int main(int argc, char** argv) {
  using namespace halvex::cli;
  CLI::App app{"Halvex print manager for the rotary UV printer, command line", "halvex-cli"};
  app.require_subcommand(1);
  CommandRunner runner;
  AddInfoCommand(app, runner);
  AddPrintCommand(app, runner);
  AddNozzleCheckCommand(app, runner);
  AddMakePrnCommand(app, runner);
  AddHistoryCommand(app, runner);

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // CLI11 prints the error and a hint to --help; every usage error has one exit code here.
    app.exit(e);
    return kExitUsage;
  }
  try {
    return runner ? runner() : kExitUsage;
  } catch (const std::bad_alloc&) {
    std::cerr << "halvex-cli: not enough memory to go on\n";
    return kExitUsage;
  } catch (const std::exception& e) {
    std::cerr << "halvex-cli: " << e.what() << "\n";
    return kExitUsage;
  }
}
