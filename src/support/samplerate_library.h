// libsamplerate, loaded on first use: converting audio between sample rates.
#pragma once

#include <samplerate.h>

#include <expected>
#include <string>

namespace nurlo {

struct SamplerateLibrary {
  decltype(&::src_simple) simple;
  decltype(&::src_strerror) strerror;

  // The loaded table, or why libsamplerate could not be loaded; loads on the
  // first call, from any thread.
  static const std::expected<SamplerateLibrary, std::string>& shared();
};

}  // namespace nurlo
