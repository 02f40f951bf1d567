// The main thread's work queue: what must run on the main thread is posted
// here, and the main thread runs it until the process terminates.
#pragma once

#include <functional>

namespace nurlo::MainQueue {

// Hands work to the main thread; it runs later, in posting order.
void post(std::function<void()> work);

// Runs the work on the main thread and returns once it has run. Called on
// the main thread itself, it runs the work at once.
void postAndWait(const std::function<void()>& work);

// Ends the process with the status once the main thread gets to it.
void terminate(int status);

// Runs posted work on the calling thread (the main thread) until terminate.
[[noreturn]] void run();

// Hands the queue to another event loop (the application's), from the thread
// that runs that loop: for work waiting now and each later post, `wake` is
// called, from any thread, and must have that loop call runOldest() once;
// terminate() asks `quit` to end the loop with the status. The work itself
// stays in this queue, handed over under its mutex, so no closure crosses
// the loop's own queue, whose locks the thread sanitizer cannot see.
void adoptEventLoop(std::function<void()> wake, std::function<void(int status)> quit);

// Runs the oldest waiting work, if any, on the calling thread.
void runOldest();

// Whether the caller is the thread that runs the queue.
bool isMainThread();

// Runs whatever is queued now, on the calling thread, and returns: for tests
// that drive the queue themselves instead of handing it a thread.
void drain();

}  // namespace nurlo::MainQueue
