// The local accounts of this machine and which one is signed in, kept in
// ~/.nurlo/account: registry.json (every account, with a salted scrypt digest
// of its password) and session.json (the signed-in e-mail). Nothing leaves the
// machine. Safe to use from several threads: the dashboard reads it on the
// main thread while a sign-in computes its digest on another, and no lock is
// held while a digest is computed.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "community/account_record.h"
#include "community/account_vault_error.h"
#include "community/secure_random.h"
#include "kit/account_snapshot.h"
#include "support/thread_annotations.h"

namespace nurlo {

class AccountVault {
 public:
  // Over ~/.nurlo/account.
  AccountVault();
  // Creates the folder (0700) when it is missing and reads session.json once;
  // the registry is read afresh by every operation.
  explicit AccountVault(std::string directory, SecureRandom::Source random = SecureRandom::system);

  // The signed-in account: the registry's record for the session's e-mail.
  // E-mails are compared normalised, here and everywhere else.
  std::optional<AccountRecord> current() const EXCLUDES(mutex_);
  std::optional<kit::AccountSnapshot> snapshot() const EXCLUDES(mutex_);

  // Checks, in this order: nobody signed in, an e-mail with "@" and ".", a
  // password of at least 8 characters (as given, blanks included), an unused
  // e-mail. Then stores the account and signs it in. When only writing
  // session.json fails, the account is stored and signed in for this process
  // and the failure is still returned. Takes as long as its digest (a few
  // tenths of a second): call it off the main thread.
  std::expected<kit::AccountSnapshot, AccountVaultError> registerAccount(std::string_view displayName,
                                                                         std::string_view email,
                                                                         std::string_view password) EXCLUDES(mutex_);

  // Signs the account in, replacing whoever was signed in. A record whose
  // digest was made by an older function or cost is given a current digest.
  // Takes as long as its digest, like registerAccount.
  std::expected<kit::AccountSnapshot, AccountVaultError> login(std::string_view email, std::string_view password)
      EXCLUDES(mutex_);

  void logout() EXCLUDES(mutex_);

  // Removes the signed-in account from the registry and signs out; answers its
  // e-mail.
  std::expected<std::string, AccountVaultError> deleteCurrent() EXCLUDES(mutex_);

  // The digest of a new record: the password's UTF-8 bytes and the salt
  // through PasswordKDF::current(). None when it could not be computed.
  static std::optional<std::vector<uint8_t>> hash(std::string_view password, const std::vector<uint8_t>& salt);

  // Lower-cased (independent of locale) after white space and line breaks are
  // taken off both ends.
  static std::string normalizedEmail(std::string_view email);

 private:
  std::string registryPath() const;
  std::string sessionPath() const;
  std::vector<AccountRecord> readRegistry() const REQUIRES(mutex_);
  std::optional<AccountRecord> currentLocked() const REQUIRES(mutex_);
  // The checks registration makes before its digest, and again after it.
  std::optional<AccountVaultError> registrationRefusal(const std::string& address, std::string_view password) const
      REQUIRES(mutex_);
  std::expected<void, FileFailure> persist(const std::vector<AccountRecord>& records) const REQUIRES(mutex_);
  std::expected<void, FileFailure> signIn(const std::string& email) REQUIRES(mutex_);
  void signOut() REQUIRES(mutex_);

  const std::string directory_;
  // Guards the session and every read-change-write of the two files, never
  // a digest's computation.
  mutable Mutex mutex_;
  SecureRandom::Source random_ GUARDED_BY(mutex_);
  std::optional<std::string> sessionEmail_ GUARDED_BY(mutex_);
};

}  // namespace nurlo
