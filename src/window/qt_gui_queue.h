// SPDX-License-Identifier: Apache-2.0
#pragma once
// The window thread's side of the PanelRelay: each posted task becomes a queued call on this
// object, so it runs in the window's event loop, in order, after the handler that is running.

#include <QObject>

#include "window/panel_relay.h"

namespace halvex {

class QtGuiQueue final : public QObject, public GuiThreadQueue {
  Q_OBJECT

 public:
  using QObject::QObject;
  // Any thread. A task posted after this object is gone is dropped by the event loop.
  void Post(std::function<void()> task) override;
};

}  // namespace halvex
