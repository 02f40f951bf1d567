// Reads JSON text into a value, as nlohmann's own strict parser does (the
// same texts accepted, the same values built) at a fraction of its cost:
// every message a client sends is read once.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace nurlo::JsonReader {

// The value, or none for text that is not one JSON value. Like nlohmann's
// parser it skips a leading byte-order mark and takes a NUL byte outside a
// string for the end of the text. The reader recurses once per level, so it
// refuses arrays and objects nested deeper than `maxDepth` as well.
std::optional<nlohmann::json> parse(std::string_view text, std::size_t maxDepth);

}  // namespace nurlo::JsonReader
