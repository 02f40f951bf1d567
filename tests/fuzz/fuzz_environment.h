// What every fuzz target sets up once: a private home folder, removed at
// exit, and a policy that lets no tool touch the machine (every tool but
// system_info is denied by rule, confirmations are denied, no action limit),
// so that millions of inputs exercise the gateway without side effects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace nurlo::fuzzing {

void prepareEnvironment();

// Ends the process at once when the condition fails, so libFuzzer keeps the
// input that broke it.
void require(bool condition, const char* what);

// Whether the text is JSON that a strict reader accepts (UTF-8 included).
bool isStrictJson(const std::string& text);

// Sends the bytes to the peer at the other end of the socket and half-closes,
// while reading everything the peer writes until it closes the connection.
std::string exchange(int fd, const uint8_t* data, size_t size);

}  // namespace nurlo::fuzzing
