#include "community/account_vault.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "community/account_registry_file.h"
#include "community/password_kdf.h"
#include "support/file_io.h"
#include "support/json_reader.h"
#include "support/json_text.h"
#include "support/private_tree.h"
#include "support/unicode_text.h"
#include "support/unreadable_file.h"
#include "support/user_paths.h"

namespace nurlo {
namespace {

constexpr size_t kSaltLength = 16;
constexpr size_t kShortestPassword = 8;
// Far beyond what anyone registers on one machine (a record takes some 250
// bytes), and small enough to read at every refresh of the dashboard.
constexpr size_t kMostRegistryBytes = 4 << 20;
constexpr size_t kMostSessionBytes = 64 << 10;

using Kind = AccountVaultError::Kind;

std::unexpected<AccountVaultError> failure(Kind kind) { return std::unexpected(AccountVaultError::of(kind)); }

kit::AccountSnapshot snapshotOf(const AccountRecord& record) {
  return {record.id, record.displayName, record.email, record.createdAt};
}

FileFailure cannotSave(const std::string& directory, const std::string& name) {
  return {"The file \xE2\x80\x9C" + name + "\xE2\x80\x9D couldn\xE2\x80\x99t be saved in the folder \xE2\x80\x9C" +
          directory + "\xE2\x80\x9D."};
}

bool registryDecodes(const std::string& bytes) { return AccountRegistryFile::decode(bytes).has_value(); }

std::optional<std::string> readSessionEmail(const std::string& path) {
  auto bytes = FileIO::readRegular(path, kMostSessionBytes);
  if (!bytes) return std::nullopt;
  nlohmann::json session = JsonReader::read(*bytes).value_or(nlohmann::json::value_t::discarded);
  if (!session.is_object()) return std::nullopt;
  auto email = session.find("email");
  if (email == session.end() || !email->is_string()) return std::nullopt;
  return email->get<std::string>();
}

}  // namespace

AccountVault::AccountVault() : AccountVault(UserPaths::supportDirectory() + "/account") {}

AccountVault::AccountVault(std::string directory, SecureRandom::Source random)
    : directory_(std::move(directory)), random_(std::move(random)) {
  // A folder left readable by others (an old build, a restored backup) is
  // tightened; one that cannot be made is tried again at the first write.
  if (FileIO::ensureDirectory(directory_)) PrivateTree::tighten(directory_);
  sessionEmail_ = readSessionEmail(sessionPath());
}

std::string AccountVault::registryPath() const { return directory_ + "/registry.json"; }
std::string AccountVault::sessionPath() const { return directory_ + "/session.json"; }

std::string AccountVault::normalizedEmail(std::string_view email) {
  return UnicodeText::lowercased(UnicodeText::trimmed(email));
}

std::optional<std::vector<uint8_t>> AccountVault::hash(std::string_view password, const std::vector<uint8_t>& salt) {
  return PasswordKDF::derive(password, salt, PasswordKDF::current());
}

std::vector<AccountRecord> AccountVault::readRegistry() const {
  // Only a regular file, so a pipe under the name can't hold the main thread.
  auto bytes = FileIO::readRegular(registryPath(), kMostRegistryBytes);
  if (!bytes) return {};
  return AccountRegistryFile::decode(*bytes).value_or(std::vector<AccountRecord>{});
}

std::optional<AccountRecord> AccountVault::currentLocked() const {
  if (!sessionEmail_) return std::nullopt;
  const std::string wanted = normalizedEmail(*sessionEmail_);
  for (auto& record : readRegistry())
    if (normalizedEmail(record.email) == wanted) return record;
  return std::nullopt;
}

std::optional<AccountRecord> AccountVault::current() const {
  MutexLock lock(mutex_);
  return currentLocked();
}

std::optional<kit::AccountSnapshot> AccountVault::snapshot() const {
  auto record = current();
  if (!record) return std::nullopt;
  return snapshotOf(*record);
}

std::expected<void, FileFailure> AccountVault::persist(const std::vector<AccountRecord>& records) const {
  if (!FileIO::ensureDirectory(directory_)) return std::unexpected(cannotSave(directory_, "registry.json"));
  // Every operation reads an unreadable registry as empty; writing what it
  // built from that would lose every other account, so the old file is kept.
  const std::string encoded = AccountRegistryFile::encode(records);
  if (encoded.size() > kMostRegistryBytes)
    return std::unexpected(FileFailure{"The accounts on this Mac would fill more than 4 MiB, so nothing was saved. "
                                       "Delete accounts that are no longer used first."});
  const bool kept = UnreadableFile::setAside(registryPath(), registryDecodes, kMostRegistryBytes);
  if (!kept)
    return std::unexpected(FileFailure{"The file \xE2\x80\x9Cregistry.json\xE2\x80\x9D in the folder \xE2\x80\x9C" +
                                       directory_ +
                                       "\xE2\x80\x9D can\xE2\x80\x99t be read and couldn\xE2\x80\x99t be moved aside, "
                                       "so it was left as it is."});
  if (!FileIO::writeAtomically(registryPath(), encoded))
    return std::unexpected(cannotSave(directory_, "registry.json"));
  return {};
}

std::expected<void, FileFailure> AccountVault::signIn(const std::string& email) {
  sessionEmail_ = email;
  nlohmann::ordered_json session;
  session["email"] = email;
  if (!FileIO::writeAtomically(sessionPath(), JsonText::compact(session)))
    return std::unexpected(cannotSave(directory_, "session.json"));
  return {};
}

void AccountVault::signOut() {
  sessionEmail_.reset();
  FileIO::remove(sessionPath());
}

std::optional<AccountVaultError> AccountVault::registrationRefusal(const std::string& address,
                                                                   std::string_view password) const {
  if (currentLocked()) return AccountVaultError::of(Kind::alreadySignedIn);
  if (address.find('@') == std::string::npos || address.find('.') == std::string::npos)
    return AccountVaultError::of(Kind::invalidEmail);
  if (UnicodeText::characterCount(password) < kShortestPassword) return AccountVaultError::of(Kind::passwordTooShort);
  // Compared as current() compares, so no spelling of a stored address can
  // become a second account that signs in as the first.
  for (const auto& record : readRegistry())
    if (normalizedEmail(record.email) == address) return AccountVaultError::of(Kind::emailTaken);
  return std::nullopt;
}

std::expected<kit::AccountSnapshot, AccountVaultError> AccountVault::registerAccount(std::string_view displayName,
                                                                                     std::string_view email,
                                                                                     std::string_view password) {
  const std::string name = UnicodeText::trimmed(displayName);
  const std::string address = normalizedEmail(email);
  std::vector<uint8_t> salt(kSaltLength);
  std::optional<std::string> id;
  {
    MutexLock lock(mutex_);
    if (auto refusal = registrationRefusal(address, password)) return std::unexpected(*refusal);
    if (!random_(salt)) return failure(Kind::randomUnavailable);
    id = SecureRandom::uuid(random_);
    if (!id) return failure(Kind::randomUnavailable);
  }
  // Outside the lock: the dashboard goes on reading the vault meanwhile.
  auto digest = hash(password, salt);
  if (!digest) return failure(Kind::digestUnavailable);

  MutexLock lock(mutex_);
  // Whatever was signed in or registered while the digest was computed.
  if (auto refusal = registrationRefusal(address, password)) return std::unexpected(*refusal);
  AccountRecord record{*id,
                       name.empty() ? address : name,
                       address,
                       std::move(salt),
                       std::move(*digest),
                       // The registry keeps microseconds; the account answered now
                       // equals the one read back later.
                       std::chrono::floor<std::chrono::microseconds>(std::chrono::system_clock::now()),
                       std::string(PasswordKDF::current())};
  std::vector<AccountRecord> records = readRegistry();
  records.push_back(record);
  if (auto stored = persist(records); !stored) return std::unexpected(AccountVaultError::of(stored.error()));
  if (auto signedIn = signIn(address); !signedIn) return std::unexpected(AccountVaultError::of(signedIn.error()));
  return snapshotOf(record);
}

std::expected<kit::AccountSnapshot, AccountVaultError> AccountVault::login(std::string_view email,
                                                                           std::string_view password) {
  const std::string address = normalizedEmail(email);
  std::optional<AccountRecord> found;
  {
    MutexLock lock(mutex_);
    for (auto& record : readRegistry()) {
      if (normalizedEmail(record.email) == address) {
        found = std::move(record);
        break;
      }
    }
  }
  if (!found) return failure(Kind::noAccount);

  if (found->passwordKDF && !PasswordKDF::accepts(*found->passwordKDF)) return failure(Kind::digestRefused);
  // Outside the lock, as in registerAccount.
  std::optional<std::vector<uint8_t>> digest = found->passwordKDF
                                                   ? PasswordKDF::derive(password, found->salt, *found->passwordKDF)
                                                   : PasswordKDF::legacyDigest(password, found->salt);
  if (!digest) return failure(Kind::digestUnavailable);
  if (!PasswordKDF::equal(*digest, found->passwordHash)) return failure(Kind::wrongPassword);
  // The password is known only now, so this is the one moment an old digest
  // can be replaced.
  std::optional<std::vector<uint8_t>> upgraded;
  if (found->passwordKDF != PasswordKDF::current()) upgraded = hash(password, found->salt);

  MutexLock lock(mutex_);
  std::vector<AccountRecord> records = readRegistry();
  // The record checked, unless it was deleted meanwhile; a sign-in beside
  // this one may have upgraded its digest already.
  auto still = std::find_if(records.begin(), records.end(),
                            [&](const AccountRecord& record) { return record.id == found->id; });
  if (still == records.end()) return failure(Kind::noAccount);
  if (upgraded && still->passwordHash == found->passwordHash) {
    // Should the write fail, the old digest still works and the next sign-in
    // tries again; signing in does not depend on it.
    still->passwordHash = std::move(*upgraded);
    still->passwordKDF = std::string(PasswordKDF::current());
    (void)persist(records);
  }
  const kit::AccountSnapshot result = snapshotOf(*still);
  if (auto signedIn = signIn(address); !signedIn) return std::unexpected(AccountVaultError::of(signedIn.error()));
  return result;
}

void AccountVault::logout() {
  MutexLock lock(mutex_);
  signOut();
}

std::expected<std::string, AccountVaultError> AccountVault::deleteCurrent() {
  MutexLock lock(mutex_);
  auto signedIn = currentLocked();
  if (!signedIn) return failure(Kind::noAccount);
  std::vector<AccountRecord> records = readRegistry();
  std::erase_if(records, [&](const AccountRecord& record) { return record.id == signedIn->id; });
  if (auto stored = persist(records); !stored) return std::unexpected(AccountVaultError::of(stored.error()));
  signOut();
  return signedIn->email;
}

}  // namespace nurlo
