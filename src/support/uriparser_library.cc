/*
 * Fills a table of uriparser functions from the shared library at run time and hands out one copy
 * for the whole process.
 */
#include "support/uriparser_library.h"

#include <stdexcept>

#include "support/system_library.h"

namespace nurlo {

const std::expected<UriparserLibrary, std::string>& UriparserLibrary::shared() {
  // A static local is initialised once even when threads race here, so a failed load is kept as
  // well and later calls get the same error.
  static const std::expected<UriparserLibrary, std::string> loaded =
      SystemLibrary::load<UriparserLibrary>("liburiparser.so.1", [](SymbolBinder& bind, UriparserLibrary& t) {
        bind(t.uriParseSingleUriExA, "uriParseSingleUriExA");
        bind(t.uriFreeUriMembersA, "uriFreeUriMembersA");
        bind(t.uriToStringCharsRequiredA, "uriToStringCharsRequiredA");
        bind(t.uriToStringA, "uriToStringA");
        bind(t.uriAddBaseUriA, "uriAddBaseUriA");
      });
  return loaded;
}

const UriparserLibrary& UriparserLibrary::require() {
  const auto& loaded = shared();
  if (!loaded) throw std::runtime_error(loaded.error());
  return *loaded;
}

}  // namespace nurlo
