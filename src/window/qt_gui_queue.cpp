// SPDX-License-Identifier: Apache-2.0
#include "window/qt_gui_queue.h"

namespace halvex {

// Queued even from the window's own thread, so no task runs inside Post().
void QtGuiQueue::Post(std::function<void()> task) {
  QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection);
}

}  // namespace halvex
