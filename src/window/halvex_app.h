// SPDX-License-Identifier: Apache-2.0
#pragma once
// Starts the program: the application, the printer port (the USB printer, or with
// --virtual-printer the virtual one on the real clock), the core and the main window, which it
// runs modally; when the window closes, the program ends.

namespace halvex {

class GatedPort;
class PanelRelay;

// The window closed while a worker runs: nothing more may reach the printer, and the worker may
// be held in a transfer, a status wait or a message for good. Shuts the gate, lets go of a
// waiting worker and ends the process without joining it.
[[noreturn]] void EndAroundRunningWorker(GatedPort& port, PanelRelay& relay);

class CHalvexApp {
 public:
  // Returns the process's exit status.
  int InitInstance(int argc, char** argv);
};

}  // namespace halvex
