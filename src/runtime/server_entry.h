// The worker's side of process entry: the command line, the start of serving
// and how the worker ends.
#pragma once

#include <string>
#include <vector>

#include "config/server_config.h"

namespace nurlo {

enum class LaunchMode { stdio };

// The process arguments, program path included; set once by main.
void setProcessArguments(std::vector<std::string> arguments);
const std::vector<std::string>& processArguments();

// True when standard input is a pipe or a socket.
bool standardInputIsFromAClient();

// Runs the command line; returns only if the serving event loop stops.
int qorvelMain();
int bootstrapAndRun(LaunchMode mode);

// Starts serving and returns at once: a stdio client is being read when it
// returns, and a task of its own sees serving to its end.
void startBackend(LaunchMode mode, const ServerConfig& config);

}  // namespace nurlo
