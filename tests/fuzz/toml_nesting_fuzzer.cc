// The depth count that guards the Codex file's reader is held against the
// reader itself: whatever text the parser takes, the count never says it
// nests less deeply than the tables and arrays the parser built from it, so
// no text the count lets through is deeper than the parser's recursion was
// measured for. (A text the parser refuses may be counted anyhow.)
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include <toml++/toml.h>

#include "app/client_configurator/toml_nesting.h"
#include "fuzz_environment.h"

using namespace nurlo;

namespace {

// How many levels below the document its deepest value lies, walked with a
// list of its own rather than by recursion.
std::size_t parsedDepth(const toml::table& document) {
  std::size_t deepest = 0;
  std::vector<std::pair<const toml::node*, std::size_t>> pending{{&document, 0}};
  while (!pending.empty()) {
    const auto [node, depth] = pending.back();
    pending.pop_back();
    deepest = std::max(deepest, depth);
    if (const toml::table* table = node->as_table()) {
      for (const auto& [key, value] : *table) pending.emplace_back(&value, depth + 1);
    } else if (const toml::array* array = node->as_array()) {
      for (const toml::node& value : *array) pending.emplace_back(&value, depth + 1);
    }
  }
  return deepest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // The count's verdict comes first, as in the reader: a text it refuses is
  // never parsed, and one it lets through is parsed within the bound.
  if (!TomlNesting::within(text)) return 0;
  toml::table document;
  try {
    document = toml::parse(text);
  } catch (const toml::parse_error&) {
    return 0;
  }
  const std::size_t depth = parsedDepth(document);
  fuzzing::require(depth == 0 || !TomlNesting::within(text, depth - 1),
                   "the count says the text nests less deeply than the parser built it");
  return 0;
}
