// Reads JSON text from outside the process into a value, never deeper than
// its reader takes: a client's messages with a reader of our own, as
// nlohmann's strict parser reads them (the same texts accepted, the same
// values built) at a fraction of its cost, since every message is read once;
// every other text (files, replies) with nlohmann's parser after a flat
// count of its depth.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace nurlo::JsonReader {

// The value, or none for text that is not one JSON value. Like nlohmann's
// parser it skips a leading byte-order mark and takes a NUL byte outside a
// string for the end of the text. The reader recurses once per level, so it
// refuses arrays and objects nested deeper than `maxDepth` as well.
std::optional<nlohmann::json> parse(std::string_view text, std::size_t maxDepth);

// A peer's message read as parse() reads it, but for two things JSON's
// grammar allows that no value here holds: a number past a double's range
// (1e400, 400 nines) and an escape of half a surrogate pair ("\ud800"). Each
// is read as a stand-in, an empty binary value (which no JSON text makes; a
// string holding such an escape stands in whole), rather than leaving the
// whole text unread; `standIns` lists the top-level members holding one, in
// order (index 0 for a text that is no array), so that what such a value
// refuses is that member alone.
struct WithStandIns {
  nlohmann::json value;
  std::vector<std::size_t> standIns;
};
std::optional<WithStandIns> parseWithStandIns(std::string_view text, std::size_t maxDepth);

// How deeply a text from outside the process (a file, a server's or a
// child's reply) may nest its arrays and objects when its reader names no
// bound of its own. Our files nest a handful of levels.
inline constexpr std::size_t kDeepestOutside = 128;

enum class Refusal { tooDeep, notJSON };

// The value of a text from outside the process, read by nlohmann's parser
// (a NUL byte ends the text, a number no double holds is no JSON). Copies,
// comparisons, writers and most walks of a value recurse once per level, so
// a text nested deeper than `deepest` is refused unread, at a cost in
// proportion to its length. The layering check refuses a parse of JSON
// anywhere else in src/, bar texts the process wrote itself.
std::expected<nlohmann::json, Refusal> read(std::string_view text, std::size_t deepest = kDeepestOutside);

// What keeps a text that read() found no JSON from being JSON, in nlohmann's
// words without its "[json.exception…] " tag ("number overflow parsing
// '1e400'"). Empty for JSON.
std::string fault(std::string_view text);

}  // namespace nurlo::JsonReader
