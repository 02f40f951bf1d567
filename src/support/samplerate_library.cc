/*
 * Fills the table of libsamplerate functions once per process; a failed load is kept too, so later
 * calls return the same error without retrying.
 */
#include "support/samplerate_library.h"

#include "support/system_library.h"

namespace nurlo {

const std::expected<SamplerateLibrary, std::string>& SamplerateLibrary::shared() {
  static const std::expected<SamplerateLibrary, std::string> loaded =
      SystemLibrary::load<SamplerateLibrary>("libsamplerate.so.0", [](SymbolBinder& bind, SamplerateLibrary& t) {
        bind(t.simple, "src_simple");
        bind(t.strerror, "src_strerror");
      });
  return loaded;
}

}  // namespace nurlo
