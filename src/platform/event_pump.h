#pragma once

// The one part of the toolkit that work done on the GUI thread needs even without a window: a
// way to let pending events run while it waits. A program without a display has a plain one.

#include <chrono>

namespace vellora {

// Lets the GUI handle what is pending while a long operation runs on the GUI thread. Handlers
// may nest inside ProcessPendingEvents: callers re-check their world when it returns.
class EventPump {
 public:
  virtual ~EventPump() = default;
  virtual void ProcessPendingEvents() = 0;
  // Sleeps until an event is pending, Wake is called or `max_wait` has passed, and returns at
  // once when one of these has already happened (a Wake that came first is not lost).
  // An implementation may dispatch the events that arrive while it waits.
  virtual void WaitForEvents(std::chrono::milliseconds max_wait) = 0;
  // Ends the current or next WaitForEvents. Callable from any thread.
  virtual void Wake() = 0;
};

}  // namespace vellora
