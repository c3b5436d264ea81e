#pragma once
// Starts the program: the application, the printer port (the USB printer, or with
// --virtual-printer the virtual one on the real clock), the core and the main window, which it
// runs modally; when the window closes, the program ends.

namespace halvex {

class CHalvexApp {
 public:
  // Returns the process's exit status.
  int InitInstance(int argc, char** argv);
};

}  // namespace halvex
