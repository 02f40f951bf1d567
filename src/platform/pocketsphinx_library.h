// PocketSphinx (with SphinxBase under it), loaded on first use: the
// on-device speech recogniser, which a worker that never listens should not
// map.
#pragma once

#include <pocketsphinx.h>

#include <expected>
#include <string>

namespace nurlo {

struct PocketsphinxLibrary {
  decltype(&::ps_args) args;
  decltype(&::cmd_ln_init) configInit;
  decltype(&::cmd_ln_free_r) configFree;
  decltype(&::ps_init) init;
  decltype(&::ps_free) free;
  decltype(&::ps_start_utt) startUtterance;
  decltype(&::ps_process_raw) processRaw;
  decltype(&::ps_end_utt) endUtterance;
  decltype(&::ps_get_hyp) hypothesis;

  // The loaded table, or why PocketSphinx could not be loaded; loads on the
  // first call, from any thread.
  static const std::expected<PocketsphinxLibrary, std::string>& shared();
};

}  // namespace nurlo
