/*
 * Binds the six libsndfile functions of the table on the first call; all are required, so one
 * missing name fails the whole load, and later calls return that same error.
 */
#include "support/sndfile_library.h"

#include "support/system_library.h"

namespace nurlo {

const std::expected<SndfileLibrary, std::string>& SndfileLibrary::shared() {
  static const std::expected<SndfileLibrary, std::string> loaded =
      SystemLibrary::load<SndfileLibrary>("libsndfile.so.1", [](SymbolBinder& bind, SndfileLibrary& t) {
        bind(t.open, "sf_open");
        bind(t.openFd, "sf_open_fd");
        bind(t.close, "sf_close");
        bind(t.readFramesFloat, "sf_readf_float");
        bind(t.writeFramesFloat, "sf_writef_float");
        bind(t.strerror, "sf_strerror");
      });
  return loaded;
}

}  // namespace nurlo
