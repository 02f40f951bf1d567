// A client's configuration as its user or the client itself left it: Codex's
// config.toml through the reader and the editor of our table, and Claude
// Code's .claude.json through the clean-up of old entries. No file may crash
// them; a Codex file edited once holds our entry and is current the next
// time; after the clean-up, the check finds no entry of that name, so the
// next set-up leaves the file alone.
//
// The whole input is both files.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/client_configurator/client_config_file.h"
#include "app/client_configurator/codex_table.h"
#include "fuzz_environment.h"
#include "runtime/client_setup_recovery.h"

using namespace nurlo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  static const std::string binary = "/opt/nurlo \"app\"";
  static const std::vector<std::string> arguments = {"--app-stdio"};

  (void)CodexTable::hasEntry(text);
  if (auto edited = CodexTable::upserted(text, binary, arguments)) {
    fuzzing::require(CodexTable::hasEntry(*edited), "an edited Codex file holds no entry");
    auto again = CodexTable::upserted(*edited, binary, arguments);
    fuzzing::require(again && *again == *edited, "an edited Codex file is not current");
  }

  // Read as the set-up reads a client's file: one nested too deeply never
  // reaches the walks below.
  auto document = ClientConfigFile::parseJSON("/home/.claude.json", text);
  if (!document) return 0;
  for (const char* name : {"nurlo", "qorvel"}) {
    (void)ClientSetupRecovery::mcpServerEntries(name, *document);
    const nlohmann::json cleaned = ClientSetupRecovery::removingMCPServer(name, *document);
    fuzzing::require(!ClientSetupRecovery::jsonContainsMCPServer(name, cleaned),
                     "the clean-up left an entry the check still finds");
  }
  return 0;
}
