// The account vault's files (~/.nurlo/account) as another program or a
// damaged disk may leave them: session.json, read once when the vault
// opens, and registry.json, read by every operation. No file may crash the
// vault; the account it answers is the registry's record of the session's
// e-mail, letter case aside; a registry that decodes encodes to one that
// decodes to the same records.
//
// The input is session.json, then optionally a NUL and registry.json (else a
// registry of one account).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "community/account_registry_file.h"
#include "community/account_vault.h"
#include "fuzz_environment.h"
#include "support/file_io.h"
#include "support/unicode_text.h"

using namespace nurlo;

namespace {

std::string oneAccount() {
  AccountRecord record{"6F1C7F9A-5B7E-4C1A-9D2B-0A1B2C3D4E5F", "Zoë", "zoë@example.com", {1, 2, 3}, {4, 5, 6},
                       std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000)), "scrypt-1"};
  return AccountRegistryFile::encode({record});
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzing::prepareEnvironment();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string folder = std::string(std::getenv("HOME")) + "/.nurlo/account";
  static const std::string defaultRegistry = oneAccount();
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\0');
  const std::string session(input.substr(0, split));
  const std::string registry(split == std::string_view::npos ? std::string_view(defaultRegistry)
                                                             : input.substr(split + 1));
  fuzzing::require(FileIO::writeAtomically(folder + "/session.json", session) &&
                       FileIO::writeAtomically(folder + "/registry.json", registry),
                   "the files cannot be written");

  const auto records = AccountRegistryFile::decode(registry);
  if (records) {
    const auto again = AccountRegistryFile::decode(AccountRegistryFile::encode(*records));
    fuzzing::require(again && *again == *records, "a registry written back reads otherwise");
  }

  AccountVault vault(folder);
  const auto current = vault.current();
  const auto snapshot = vault.snapshot();
  fuzzing::require(current.has_value() == snapshot.has_value(), "the account and its snapshot disagree");
  if (current) {
    const nlohmann::json file = nlohmann::json::parse(session, nullptr, false);
    fuzzing::require(file.is_object() && file.contains("email") && file["email"].is_string() &&
                         UnicodeText::lowercased(file["email"].get<std::string>()) ==
                             UnicodeText::lowercased(current->email),
                     "the account answered is not the session's");
    fuzzing::require(records && std::find(records->begin(), records->end(), *current) != records->end(),
                     "the account answered is not in the registry");
    fuzzing::require(snapshot->email == current->email, "the snapshot names another account");
  }
  vault.logout();
  fuzzing::require(!vault.current() && !FileIO::read(folder + "/session.json"), "signing out left a session");
  return 0;
}
