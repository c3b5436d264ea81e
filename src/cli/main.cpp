// SPDX-License-Identifier: Apache-2.0
// halvex-cli: the command-line front end. Each subcommand turns its arguments into calls on
// PrintSystem, as the window's buttons do.

#include <CLI/CLI.hpp>

#include <clocale>
#include <exception>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "cli/commands.h"

#ifndef HALVEX_VERSION
#define HALVEX_VERSION "unknown"
#endif

namespace {

constexpr const char* kProgram = "halvex-cli";

// The subcommand the parse had reached when it failed (the program itself before any).
const CLI::App* DeepestParsed(const CLI::App* app) {
  const std::vector<CLI::App*> subs = app->get_subcommands();
  return subs.empty() ? app : DeepestParsed(subs.front());
}

std::string NameOf(const CLI::App* app) {
  std::string name;
  for (const CLI::App* a = app; a != nullptr; a = a->get_parent())
    name = a->get_name() + (name.empty() ? "" : " " + name);
  return name;
}

std::string SubcommandList(const CLI::App& app) {
  std::string list;
  const std::vector<const CLI::App*> subs =
      app.get_subcommands([](const CLI::App*) { return true; });
  for (size_t i = 0; i < subs.size(); ++i) {
    if (i > 0) list += i + 1 == subs.size() ? " or " : ", ";
    list += subs[i]->get_name();
  }
  return list;
}

// CLI11's messages, as every usage error of this program reads: the program's name first, what
// was wrong (an unknown option or subcommand by its name), then where the help is.
std::string UsageMessage(const CLI::App* app, const CLI::Error& e) {
  const CLI::App* at = DeepestParsed(app);
  std::string what = e.what();
  if (dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr) {
    // The arguments left over belong to the program or to the subcommand that met them.
    for (const CLI::App* a = app; a != nullptr;) {
      if (!a->remaining().empty()) {
        at = a;
        break;
      }
      const std::vector<CLI::App*> subs = a->get_subcommands();
      a = subs.empty() ? nullptr : subs.front();
    }
    const std::vector<std::string> extras = at->remaining();
    if (!extras.empty()) {
      const std::string& first = extras.front();
      if (first.size() > 1 && first[0] == '-')
        what = "unknown option '" + first + "'" + (at == app ? "" : " for " + at->get_name());
      else if (at == app)
        what = "unknown subcommand '" + first + "'; the subcommands are " + SubcommandList(*app);
      else
        what = "unexpected argument '" + first + "' for " + at->get_name();
    }
  }
  return std::string(kProgram) + ": " + what + "\nTry '" + NameOf(at) +
         " --help' for more information.\n";
}

}  // namespace

int main(int argc, char** argv) {
  using namespace halvex::cli;
  // Only the character set follows the environment: the progress line is ASCII outside a UTF-8
  // locale. Numbers keep the C locale's format.
  std::setlocale(LC_CTYPE, "");

  CLI::App app{"Halvex print manager for the rotary UV printer, command line", kProgram};
  // At most one subcommand; none is the usage error below, after the unknown arguments are
  // named.
  app.require_subcommand(0, 1);
  app.set_version_flag("-V,--version", std::string(kProgram) + " " + HALVEX_VERSION,
                       "Print the version and exit");
  app.failure_message(UsageMessage);
  CommandRunner runner;
  AddInfoCommand(app, runner);
  AddPrintCommand(app, runner);
  AddNozzleCheckCommand(app, runner);
  AddMakePrnCommand(app, runner);
  AddHistoryCommand(app, runner);

  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {
    return app.exit(e);  // --help or --version
  } catch (const CLI::ParseError& e) {
    // Every usage error has one exit code here.
    app.exit(e);
    return kExitUsage;
  }
  if (!runner) {
    std::cerr << kProgram << ": a subcommand is required: " << SubcommandList(app) << "\nTry '"
              << kProgram << " --help' for more information.\n";
    return kExitUsage;
  }
  try {
    return runner();
  } catch (const std::bad_alloc&) {
    std::cerr << kProgram << ": not enough memory to go on\n";
    return kExitUsage;
  } catch (const std::exception& e) {
    std::cerr << kProgram << ": " << e.what() << "\n";
    return kExitUsage;
  }
}
