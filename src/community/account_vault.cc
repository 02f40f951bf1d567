#include "community/account_vault.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "community/account_registry_file.h"
#include "community/password_kdf.h"
#include "support/file_io.h"
#include "support/json_text.h"
#include "support/private_tree.h"
#include "support/unicode_text.h"
#include "support/unreadable_file.h"
#include "support/user_paths.h"

namespace nurlo {
namespace {

constexpr size_t kSaltLength = 16;
constexpr size_t kShortestPassword = 8;

using Kind = AccountVaultError::Kind;

std::unexpected<AccountVaultError> failure(Kind kind) { return std::unexpected(AccountVaultError::of(kind)); }

kit::AccountSnapshot snapshotOf(const AccountRecord& record) {
  return {record.id, record.displayName, record.email, record.createdAt};
}

FileFailure cannotSave(const std::string& directory, const std::string& name) {
  return {"The file \xE2\x80\x9C" + name + "\xE2\x80\x9D couldn\xE2\x80\x99t be saved in the folder \xE2\x80\x9C" +
          directory + "\xE2\x80\x9D."};
}

std::optional<std::string> readSessionEmail(const std::string& path) {
  auto bytes = FileIO::read(path);
  if (!bytes) return std::nullopt;
  nlohmann::json session = nlohmann::json::parse(*bytes, nullptr, false);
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
  auto bytes = FileIO::read(registryPath());
  if (!bytes) return {};
  return AccountRegistryFile::decode(*bytes).value_or(std::vector<AccountRecord>{});
}

std::optional<AccountRecord> AccountVault::current() const {
  if (!sessionEmail_) return std::nullopt;
  const std::string wanted = UnicodeText::lowercased(*sessionEmail_);
  for (auto& record : readRegistry())
    if (UnicodeText::lowercased(record.email) == wanted) return record;
  return std::nullopt;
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
  const bool kept = UnreadableFile::setAside(
      registryPath(), [](const std::string& bytes) { return AccountRegistryFile::decode(bytes).has_value(); });
  if (!kept)
    return std::unexpected(FileFailure{"The file \xE2\x80\x9Cregistry.json\xE2\x80\x9D in the folder \xE2\x80\x9C" +
                                       directory_ +
                                       "\xE2\x80\x9D can\xE2\x80\x99t be read and couldn\xE2\x80\x99t be moved aside, "
                                       "so it was left as it is."});
  if (!FileIO::writeAtomically(registryPath(), AccountRegistryFile::encode(records)))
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

std::expected<kit::AccountSnapshot, AccountVaultError> AccountVault::registerAccount(std::string_view displayName,
                                                                                     std::string_view email,
                                                                                     std::string_view password) {
  const std::string name = UnicodeText::trimmed(displayName);
  const std::string address = normalizedEmail(email);
  if (current()) return failure(Kind::alreadySignedIn);
  if (address.find('@') == std::string::npos || address.find('.') == std::string::npos)
    return failure(Kind::invalidEmail);
  if (UnicodeText::characterCount(password) < kShortestPassword) return failure(Kind::passwordTooShort);
  std::vector<AccountRecord> records = readRegistry();
  for (const auto& record : records)
    if (record.email == address) return failure(Kind::emailTaken);

  std::vector<uint8_t> salt(kSaltLength);
  if (!random_(salt)) return failure(Kind::randomUnavailable);
  auto id = SecureRandom::uuid(random_);
  if (!id) return failure(Kind::randomUnavailable);
  auto digest = hash(password, salt);
  if (!digest) return failure(Kind::digestUnavailable);
  AccountRecord record{*id,
                       name.empty() ? address : name,
                       address,
                       std::move(salt),
                       std::move(*digest),
                       // The registry keeps microseconds; the account answered now
                       // equals the one read back later.
                       std::chrono::floor<std::chrono::microseconds>(std::chrono::system_clock::now()),
                       std::string(PasswordKDF::current())};
  records.push_back(record);
  if (auto stored = persist(records); !stored) return std::unexpected(AccountVaultError::of(stored.error()));
  if (auto signedIn = signIn(address); !signedIn) return std::unexpected(AccountVaultError::of(signedIn.error()));
  return snapshotOf(record);
}

std::expected<kit::AccountSnapshot, AccountVaultError> AccountVault::login(std::string_view email,
                                                                           std::string_view password) {
  const std::string address = normalizedEmail(email);
  std::vector<AccountRecord> records = readRegistry();
  auto found = std::find_if(records.begin(), records.end(), [&](const auto& record) { return record.email == address; });
  if (found == records.end()) return failure(Kind::noAccount);

  std::optional<std::vector<uint8_t>> digest = found->passwordKDF
                                                   ? PasswordKDF::derive(password, found->salt, *found->passwordKDF)
                                                   : PasswordKDF::legacyDigest(password, found->salt);
  if (!digest) return failure(Kind::digestUnavailable);
  if (!PasswordKDF::equal(*digest, found->passwordHash)) return failure(Kind::wrongPassword);

  if (found->passwordKDF != PasswordKDF::current()) {
    // The password is known only now, so this is the one moment an old digest
    // can be replaced. Should the write fail, the old one still works and the
    // next sign-in tries again; signing in does not depend on it.
    if (auto upgraded = hash(password, found->salt)) {
      found->passwordHash = std::move(*upgraded);
      found->passwordKDF = std::string(PasswordKDF::current());
      (void)persist(records);
    }
  }
  const kit::AccountSnapshot result = snapshotOf(*found);
  if (auto signedIn = signIn(address); !signedIn) return std::unexpected(AccountVaultError::of(signedIn.error()));
  return result;
}

void AccountVault::logout() {
  sessionEmail_.reset();
  FileIO::remove(sessionPath());
}

std::expected<std::string, AccountVaultError> AccountVault::deleteCurrent() {
  auto signedIn = current();
  if (!signedIn) return failure(Kind::noAccount);
  std::vector<AccountRecord> records = readRegistry();
  std::erase_if(records, [&](const AccountRecord& record) { return record.id == signedIn->id; });
  if (auto stored = persist(records); !stored) return std::unexpected(AccountVaultError::of(stored.error()));
  logout();
  return signedIn->email;
}

}  // namespace nurlo
