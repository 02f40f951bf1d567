// A tools/call made over stdio as a client makes it, and its answer as the
// client reads it: the first text block and whether it is an error.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "testing/nurlo_process.h"

namespace nurlo::testing {

struct ToolReply {
  std::string text;  // empty when the first block is not text
  bool isError = false;
  nlohmann::json result;  // the whole result, for its other blocks
};

// `wait` bounds the wait for the answer: recognition and listening take
// seconds on a busy machine.
ToolReply callTool(NurloProcess& worker, const std::string& name, nlohmann::json arguments = nlohmann::json::object(),
                   std::chrono::milliseconds wait = std::chrono::seconds(10));

// The bytes of the result's first image item, decoded from Base64; none
// without an image.
std::vector<uint8_t> imageBytes(const nlohmann::json& result, std::string* mimeType = nullptr);

}  // namespace nurlo::testing
