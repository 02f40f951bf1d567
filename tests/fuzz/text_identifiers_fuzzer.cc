// Text read from the screen through the exact-identifier list that travels
// beside compact pages: at most 48 identifiers, each 4 to 80 characters and
// found in the text. A short text's list is the one the five patterns give
// when a regular-expression engine runs them (whose cost grows with the
// square of a long run); a long one's must come in time proportional to it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "accessibility/text_page_render.h"
#include "fuzz_environment.h"
#include "support/utf8_text.h"
#include "testing/pattern_facts.h"

using namespace nurlo;

namespace {

constexpr size_t kLongestCompared = 2048;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto facts = TextPageRender::factsheet(text);
  fuzzing::require(facts.has_value(), "no list without a stop");
  fuzzing::require(facts->size() <= 48, "more than 48 identifiers");
  for (const std::string& fact : *facts) {
    fuzzing::require(Utf8Text::isValid(fact), "an identifier is not valid UTF-8");
    fuzzing::require(fact.size() >= 4, "an identifier shorter than 4 characters");
  }
  if (size <= kLongestCompared)
    fuzzing::require(*facts == testing::patternFacts(text), "the list differs from the patterns'");
  return 0;
}
