// SPDX-License-Identifier: Apache-2.0
#include "server/commands.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include <pappl/pappl.h>

#include "preview/dot_preview.h"

namespace halvex::server {

namespace {

// Must stay byte for byte the same as the server's own copy: its MIME callback compares all 20
// bytes, the newline included, before it takes a document for a nozzle check.
constexpr std::string_view kNozzleCheckDocument = "HALVEX-NOZZLE-CHECK\n";

// The running server's local socket, where PAPPL's sub-commands find it: the per-user one, then
// the system service's.
http_t* Connect(const char* baseName) {
  char path[1024];
  // The user id keeps the sockets of different users apart: user 1000 with base name
  // "halvex-server" looks for "halvex-server1000.sock" in PAPPL's temporary directory.
  std::snprintf(path, sizeof path, "%s/%s%d.sock", papplGetTempDir(), baseName,
                static_cast<int>(getuid()));
  // A host that starts with a slash makes CUPS open a local socket, so the port stays 0. The
  // connection is blocking, with a limit of 30000 ms.
  http_t* http =
      httpConnect2(path, 0, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_IF_REQUESTED, 1, 30000, nullptr);
  if (http == nullptr) {
    std::snprintf(path, sizeof path, "/run/%s.sock", baseName);
    http =
        httpConnect2(path, 0, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_IF_REQUESTED, 1, 30000, nullptr);
  }
  if (http == nullptr) std::fprintf(stderr, "%s: the server is not running\n", baseName);
  return http;
}

// Without a name the URI ends at /ipp/print, which PAPPL takes as its default printer. A given
// name is percent-encoded, so spaces in it are allowed.
std::string PrinterUri(const char* printer) {
  char uri[1024];
  if (printer != nullptr && *printer != '\0')
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0,
                     "/ipp/print/%s", printer);
  else
    httpAssembleURI(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0,
                    "/ipp/print");
  return uri;
}

// Starts a request with the operation attributes that every call here needs; callers append theirs
// after these. The caller owns the result until cupsDoRequest or cupsDoFileRequest takes it and
// frees it.
ipp_t* NewRequest(ipp_op_t op, const std::string& uri) {
  ipp_t* request = ippNewRequest(op);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
               cupsUser());
  return request;
}

// The oldest held job of the printer, 0 when there is none.
int OldestHeldJob(http_t* http, const std::string& uri) {
  ipp_t* request = NewRequest(IPP_OP_GET_JOBS, uri);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "not-completed");
  // Both are asked for by name because a plain Get-Jobs answer need not carry the job state.
  static const char* const kWanted[] = {"job-id", "job-state"};
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr,
                kWanted);
  ipp_t* response = cupsDoRequest(http, request, "/ipp/print");
  int oldest = 0;
  int id = 0;
  for (ipp_attribute_t* attr = ippFirstAttribute(response); attr != nullptr;
       attr = ippNextAttribute(response)) {
    const char* name = ippGetName(attr);
    // A nameless attribute separates two jobs in the answer. Resetting the id keeps a state from
    // being paired with the id of the job before it.
    if (name == nullptr) {
      id = 0;
    } else if (std::strcmp(name, "job-id") == 0) {
      id = ippGetInteger(attr, 0);
    } else if (std::strcmp(name, "job-state") == 0 && ippGetInteger(attr, 0) == IPP_JSTATE_HELD &&
               id > 0 && (oldest == 0 || id < oldest)) {
      // The lowest id counts as the oldest: held jobs 7, 4 and 9 leave 7, then 4, then 4.
      oldest = id;
    }
  }
  ippDelete(response);
  return oldest;
}

}  // namespace

// Runs as a PAPPL sub-command callback, so the return value is the exit status.
int RunReleaseCommand(const char* baseName, int numOptions, cups_option_t* options, int numFiles,
                      char**, void*) {
  if (numFiles > 0) {
    std::fprintf(stderr, "%s: release takes no files\n", baseName);
    return 1;
  }
  const auto count = numOptions;
  http_t* http = Connect(baseName);
  if (http == nullptr) return 1;
  const std::string uri = PrinterUri(cupsGetOption("printer-name", count, options));
  int job = 0;
  // An explicit job id skips the search, and the server decides whether that job can be released.
  if (const char* value = cupsGetOption("job-id", count, options)) {
    job = std::atoi(value);
  } else {
    job = OldestHeldJob(http, uri);
    if (job == 0) {
      std::fprintf(stderr, "%s: no held job to release\n", baseName);
      httpClose(http);
      return 1;
    }
  }
  ipp_t* request = NewRequest(IPP_OP_RELEASE_JOB, uri);
  ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job);
  // The request is freed by the call and only the response is deleted here; the outcome is read
  // from cupsLastError below.
  ippDelete(cupsDoRequest(http, request, "/ipp/print"));
  httpClose(http);
  // Success codes lie below this status, so a success with ignored attributes still counts as
  // released, while redirections, client errors and server errors do not.
  if (cupsLastError() >= IPP_STATUS_REDIRECTION_OTHER_SITE) {
    std::fprintf(stderr, "%s: cannot release job %d: %s\n", baseName, job, cupsLastErrorString());
    return 1;
  }
  std::printf("released job %d\n", job);
  return 0;
}

int RunNozzleCheckCommand(int argc, char* argv[]) {
  const char* printer = nullptr;
  // Starts at 2 because argv[1] is the sub-command itself. A last "-d" with no name after it ends
  // in the usage message.
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "-d") == 0 && i + 1 < argc) {
      printer = argv[++i];
    } else {
      std::fprintf(stderr, "Usage: %s nozzle-check [-d PRINTER]\n", argv[0]);
      return 1;
    }
  }
  // Main runs this command before papplMainloop, so no base name is passed in; it must match the
  // server's, from which the socket names are made.
  http_t* http = Connect("halvex-server");
  if (http == nullptr) return 1;
  const std::string uri = PrinterUri(printer);
  ipp_t* request = NewRequest(IPP_OP_PRINT_JOB, uri);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, "Nozzle check");
  // The generic type makes the server look at the first bytes and choose the nozzle check filter
  // itself.
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr,
               "application/octet-stream");
  // The document's first line asks the server for the nozzle check.
  char file[1024];
  // mkstemp replaces the six X characters in place, so `file` holds the real name from then on.
  std::snprintf(file, sizeof file, "%s/halvex-nozzle-check-XXXXXX", papplGetTempDir());
  const int fd = mkstemp(file);
  if (fd < 0 || write(fd, kNozzleCheckDocument.data(), kNozzleCheckDocument.size()) !=
                    static_cast<ssize_t>(kNozzleCheckDocument.size())) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], file);
    if (fd >= 0) close(fd);
    // The request was never sent, so it is still owned here.
    ippDelete(request);
    httpClose(http);
    return 1;
  }
  close(fd);
  ipp_t* response = cupsDoFileRequest(http, request, "/ipp/print", file);
  // The file has been sent by the time the call returns, so its name can go whatever the outcome.
  unlink(file);
  // Without a response or a job id this gives 0, which is no valid IPP job id.
  const int job = ippGetInteger(ippFindAttribute(response, "job-id", IPP_TAG_INTEGER), 0);
  ippDelete(response);
  httpClose(http);
  if (job == 0) {
    std::fprintf(stderr, "%s: the nozzle check was not queued: %s\n", argv[0],
                 cupsLastErrorString());
    return 1;
  }
  std::printf("nozzle check queued as job %d\n", job);
  return 0;
}

void PrintExtraUsage(void*) {
  std::puts("Usage: halvex-server SUB-COMMAND [OPTIONS] [FILENAME]");
  std::puts("  PAPPL's sub-commands (server, submit, jobs, cancel, status, printers, devices,");
  std::puts("  shutdown, ...) and:");
  std::puts("  release [-d PRINTER] [-j JOB-ID]  Release a held job (the oldest without -j).");
  std::puts("  nozzle-check [-d PRINTER]         Print a nozzle check.");
  std::puts("Server options (-o NAME=VALUE):");
  std::puts("  server-port=N  listen-hostname=HOST (default localhost)  spool-directory=DIR");
  std::puts("  log-file=FILE  log-level=LEVEL  server-options=tls,web-security,web-tls,...");
  std::puts("  auth-service=PAM-SERVICE  admin-group=GROUP");
  std::puts("  virtual-printer=yes  faults=SCRIPT  capture=FILE.pcap  settings=FILE");
  std::puts("  auto-release=yes  virtual-clock=yes (the virtual printer's jobs take no time)");
  // Printed from the constant the server falls back to, so the help follows a change of the
  // default.
  std::printf("  preview-limit-mb=N (the memory of a held job's preview; default %llu)\n",
              static_cast<unsigned long long>(kDefaultPreviewLimitMb));
}

}  // namespace halvex::server
