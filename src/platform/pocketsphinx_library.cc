#include "platform/pocketsphinx_library.h"

#include "support/system_library.h"

namespace nurlo {

const std::expected<PocketsphinxLibrary, std::string>& PocketsphinxLibrary::shared() {
  // The configuration functions live in SphinxBase, which the recogniser's
  // library brings along and the binder finds through it.
  static const std::expected<PocketsphinxLibrary, std::string> loaded =
      SystemLibrary::load<PocketsphinxLibrary>("libpocketsphinx.so.3", [](SymbolBinder& bind, PocketsphinxLibrary& t) {
        bind(t.args, "ps_args");
        bind(t.configInit, "cmd_ln_init");
        bind(t.configFree, "cmd_ln_free_r");
        bind(t.init, "ps_init");
        bind(t.free, "ps_free");
        bind(t.startUtterance, "ps_start_utt");
        bind(t.processRaw, "ps_process_raw");
        bind(t.endUtterance, "ps_end_utt");
        bind(t.hypothesis, "ps_get_hyp");
      });
  return loaded;
}

}  // namespace nurlo
