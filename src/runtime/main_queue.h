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
// that runs that loop: work waiting now and all later work goes to
// `dispatch`, which must accept it from any thread and run it on that loop in
// posting order; terminate() asks `quit` to end the loop with the status.
void adoptEventLoop(std::function<void(std::function<void()>)> dispatch, std::function<void(int status)> quit);

// Whether the caller is the thread that runs the queue.
bool isMainThread();

// Runs whatever is queued now, on the calling thread, and returns: for tests
// that drive the queue themselves instead of handing it a thread.
void drain();

}  // namespace nurlo::MainQueue
