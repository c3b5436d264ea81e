// SPDX-License-Identifier: Apache-2.0
#pragma once
// The sub-commands of `halvex-server` beside PAPPL's standard ones, as clients of the running
// server (over its local socket, as PAPPL's own sub-commands are):
//   halvex-server release [-d PRINTER] [-j JOB-ID]   release a held job (the oldest held job
//                                                    without -j), through IPP Release-Job
//   halvex-server nozzle-check [-d PRINTER]          queue a nozzle check on the printer

#include <cups/cups.h>

namespace halvex::server {

int RunReleaseCommand(const char* baseName, int numOptions, cups_option_t* options, int numFiles,
                      char** files, void* data);
int RunNozzleCheckCommand(int argc, char* argv[]);
void PrintExtraUsage(void* data);

}  // namespace halvex::server
