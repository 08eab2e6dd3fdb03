#pragma once

// Calls that other threads hand to the GUI thread.

#include <functional>

namespace vellora {

// Runs `call` on the GUI thread, after the calls handed over before it; from any thread. A call
// handed over when no application object exists is dropped.
//
// The calls wait in a queue behind a standard mutex, and Qt only carries a bare wake-up event:
// the lock inside Qt's own event queue is invisible to ThreadSanitizer, which would take every
// closure handed through it for a race, while this one shows the real order of the threads.
void PostToGuiThread(std::function<void()> call);

// Makes the queue on the GUI thread; the Qt pieces that take calls from other threads call it
// when they are made, so the queue never comes into being on another thread.
void PrepareGuiThreadCalls();

}  // namespace vellora
