// Stop-signal handling of a worker and the elapsed-time prefix of its
// lifecycle diagnostics.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace nurlo::ProcessLifecycle {

// Blocks the stop signals in the calling thread; called first thing in main
// so every thread started later inherits the mask and only the signal thread
// ever sees them. Children must be started with an empty mask.
void blockStopSignals();
// Undoes the block for a process that handles no stop signal itself (the
// application), so SIGTERM ends it the default way. Before any thread starts.
void unblockStopSignals();

// How long a stop signal's exit waits for the last step: the process ends
// within this of the signal, whatever the step does, and the rest of its
// second is left to the end itself, which a loaded machine slows.
inline constexpr std::chrono::milliseconds lastStepBound{600};

// Starts the clock and the thread that turns SIGTERM, SIGINT and SIGHUP into
// a clean exit with status 0. `lastStep`, when given, runs first with the
// signal's number, on a thread of its own: the exit waits for it no longer
// than lastStepBound.
void installSignalHandlers(std::function<void(int signal)> lastStep = {});

// The moment of first use (in a worker: the start of serving).
std::chrono::steady_clock::time_point startedAt();

// "3.4s" below 90 seconds, "2m05s" from then on.
std::string uptime();
std::string formatUptime(double seconds);

// "SIGHUP", "SIGINT", "SIGTERM", or "signal N".
std::string name(int signal);

// warn() with the "[lifecycle +uptime] " prefix.
void note(std::string_view message);

}  // namespace nurlo::ProcessLifecycle
