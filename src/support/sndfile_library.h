// libsndfile, loaded on first use: reading and writing audio files (the
// recordings of system audio are Core Audio Format files).
#pragma once

#include <sndfile.h>

#include <expected>
#include <string>

namespace nurlo {

struct SndfileLibrary {
  decltype(&::sf_open) open;
  decltype(&::sf_open_fd) openFd;
  decltype(&::sf_close) close;
  decltype(&::sf_readf_float) readFramesFloat;
  decltype(&::sf_writef_float) writeFramesFloat;
  decltype(&::sf_strerror) strerror;

  // The loaded table, or why libsndfile could not be loaded; loads on the
  // first call, from any thread.
  static const std::expected<SndfileLibrary, std::string>& shared();
};

}  // namespace nurlo
