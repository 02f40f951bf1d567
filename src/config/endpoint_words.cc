#include "config/endpoint_words.h"

#include <fmt/format.h>

#include "config/server_config.h"
#include "support/ascii_text.h"

namespace nurlo::EndpointWords {

namespace {

// The endpoint meant: the same without blanks around it, cut at a query or
// fragment, with a "/" in front; a blank within it and each byte beyond
// ASCII written as a client sends them, percent-encoded, so the advice names
// the same path and not a shorter one; control characters left out.
std::string meant(std::string_view endpoint) {
  std::string_view written = AsciiText::trimmed(endpoint);
  written = written.substr(0, written.find_first_of("?#"));
  std::string advice = written.starts_with('/') ? "" : "/";
  for (char c : written) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == ' ' || byte >= 0x80) advice += fmt::format("%{:02X}", byte);
    else if (!outsidePaths(c)) advice += c;
  }
  return advice == "/" ? ServerConfig().endpoint : advice;
}

}  // namespace

// A request line is split at blanks, and a path ends at "?" (the query) or
// "#" (the fragment, which is never sent). A character beyond ASCII is sent
// by clients percent-encoded, so a path holding its bytes as they are is one
// no client reaches.
bool outsidePaths(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte <= 0x20 || byte >= 0x7F || c == '?' || c == '#';
}

std::string keyIn(const std::string& file) { return fmt::format("\"server\".\"endpoint\" in {}", file); }

std::optional<std::string> unreachable(std::string_view endpoint, std::string_view setBy) {
  const auto why = ServerConfig::whyNoPath(endpoint);
  if (!why) return std::nullopt;
  return fmt::format("{} is \"{}\", which names no path, as it {}: no request can reach it. Write \"{}\".", setBy,
                     AsciiText::escaped(endpoint), *why, meant(endpoint));
}

std::optional<std::string> servingNoPath(std::string_view endpoint, std::string_view setBy) {
  const auto why = ServerConfig::whyNoPath(endpoint);
  if (!why) return std::nullopt;
  return fmt::format("Serving no path: the endpoint \"{}\" {}. Write \"{}\" as {}.", AsciiText::escaped(endpoint),
                     *why, meant(endpoint), setBy);
}

}  // namespace nurlo::EndpointWords
