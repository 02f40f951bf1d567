// What the client set-up reads from the programs it runs, whatever they
// print: the process list, `ollama list`, the login shell's `command -v`
// and a client tool's failure (which also tells which scopes to clear). No
// output may crash the readers; every text they make is valid UTF-8; a model
// name keeps only what may stand on the bridge script's command line.
//
// The whole input is one program's output.
#include <cstddef>
#include <cstdint>
#include <string>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "app/client_configurator/client_tool_output.h"
#include "fuzz_environment.h"
#include "runtime/client_setup_recovery.h"
#include "support/utf16_text.h"
#include "support/utf8_text.h"

using namespace nurlo;

namespace {

bool onlyModelCharacters(const std::string& name) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(name.data());
  const int32_t length = static_cast<int32_t>(name.size());
  for (int32_t offset = 0; offset < length;) {
    UChar32 c;
    U8_NEXT(bytes, offset, length, c);
    if (c < 0) return false;
    const bool allowed = c == '.' || c == '_' || c == ':' || c == '-' ||
                         (Utf16Text::categoryMask(static_cast<char32_t>(c)) &
                          (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
    if (!allowed) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string output(reinterpret_cast<const char*>(data), size);

  (void)ClientToolOutput::processIDs(output, "extension-host nurlo");
  for (const std::string& model : ClientToolOutput::ollamaModels(output)) {
    fuzzing::require(!model.empty() && Utf8Text::isValid(model), "a listed model that is no name");
    fuzzing::require(model.find_first_of(" \t\n") == std::string::npos, "a listed model of several words");
    const std::string kept = ClientToolOutput::modelCharacters(model);
    fuzzing::require(onlyModelCharacters(kept), "a model name keeps a character a script must not see");
  }
  const std::string kept = ClientToolOutput::modelCharacters(output);
  fuzzing::require(onlyModelCharacters(kept), "a model name keeps a character a script must not see");
  fuzzing::require(ClientToolOutput::modelCharacters(kept) == kept, "a kept model name loses more");

  if (auto path = ClientToolOutput::commandPath(output)) {
    fuzzing::require(!path->empty() && Utf8Text::isValid(*path), "a command path that is no text");
  }
  const std::string failure = ClientToolOutput::failureText(output, output);
  fuzzing::require(Utf8Text::isValid(failure), "a failure that is no text");
  const std::vector<std::string> scopes = ClientSetupRecovery::scopesToClear(failure);
  fuzzing::require(!scopes.empty() && scopes.size() <= 3, "scopes that are none of Claude Code's");
  (void)ClientSetupRecovery::alreadyExists(failure);
  return 0;
}
