// Gumbo, the HTML parser, loaded on first use: only fetching a page reads
// HTML, and linking it cost every worker's start one more library to map.
#pragma once

#include <gumbo.h>

#include <expected>
#include <string>

namespace nurlo {

struct GumboLibrary {
  decltype(&::gumbo_parse_with_options) gumbo_parse_with_options;
  decltype(&::gumbo_destroy_output) gumbo_destroy_output;
  // The library's own default options (data, not a function).
  const GumboOptions* kGumboDefaultOptions;

  // The loaded table, or why the library could not be loaded; loads on the
  // first call, from any thread.
  static const std::expected<GumboLibrary, std::string>& shared();
};

}  // namespace nurlo
