// A fetched page's bytes through both readers that turn HTML into text: the
// parser's reader and the tag-stripping fallback. Both must answer valid
// UTF-8 with blank lines collapsed, whatever the bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_environment.h"
#include "support/utf8_text.h"
#include "system/html_text.h"

using namespace nurlo;

namespace {

void check(const std::string& text) {
  fuzzing::require(Utf8Text::isValid(text), "the text is not valid UTF-8");
  fuzzing::require(text.find("\n\n\n") == std::string::npos, "three line feeds in a row");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  check(HtmlText::htmlToText(bytes));
  check(HtmlText::strippedOfTags(bytes));
  return 0;
}
