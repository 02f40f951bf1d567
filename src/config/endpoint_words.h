// What is said of an HTTP endpoint no request's path can be: in the warning
// when a server starts serving it, and where the app would show its address.
// Both name what gave the endpoint, show it with its control characters
// escaped (it is printed to a terminal), and say what to write instead.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nurlo::EndpointWords {

// Whether no request's path holds the byte.
bool outsidePaths(char c);

// "server"."endpoint" in the file: what gave an endpoint read from it.
std::string keyIn(const std::string& file);

// The warning for an endpoint that names no path, as `setBy` gave it
// (`--endpoint`, or `keyIn` a file); none when a request can reach it.
std::optional<std::string> unreachable(std::string_view endpoint, std::string_view setBy);

// The same said where the address would be shown: "Serving no path: …".
std::optional<std::string> servingNoPath(std::string_view endpoint, std::string_view setBy);

}  // namespace nurlo::EndpointWords
