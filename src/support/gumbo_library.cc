/*
 * Fills one table with the HTML parser's symbols, looked up by name.
 */
#include "support/gumbo_library.h"

#include "support/system_library.h"

namespace nurlo {

const std::expected<GumboLibrary, std::string>& GumboLibrary::shared() {
  // Initialised once, even with threads racing; a failed load is kept too, so later calls return
  // the same error.
  static const std::expected<GumboLibrary, std::string> loaded =
      SystemLibrary::load<GumboLibrary>("libgumbo.so.1", [](SymbolBinder& bind, GumboLibrary& t) {
        bind(t.gumbo_parse_with_options, "gumbo_parse_with_options");
        bind(t.gumbo_destroy_output, "gumbo_destroy_output");
        bind(t.kGumboDefaultOptions, "kGumboDefaultOptions");
      });
  return loaded;
}

}  // namespace nurlo
