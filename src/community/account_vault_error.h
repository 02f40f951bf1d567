// Why an account operation failed, with the sentence the account sheet shows.
#pragma once

#include <string>

#include "community/file_failure.h"

namespace nurlo {

struct AccountVaultError {
  enum class Kind {
    invalidEmail,
    passwordTooShort,
    emailTaken,
    noAccount,
    wrongPassword,
    alreadySignedIn,
    // The secure random generator gave no salt; nothing was stored.
    randomUnavailable,
    // The password digest could not be computed (memory) or its stored
    // function is not one this build knows.
    digestUnavailable,
    // The stored digest names a function or cost this build won't run: it
    // was written by something other than this program.
    digestRefused,
    // A registry or session file could not be written; `file` says which.
    fileFailure,
  };

  Kind kind;
  FileFailure file;

  static AccountVaultError of(Kind kind) { return {kind, {}}; }
  static AccountVaultError of(FileFailure failure) { return {Kind::fileFailure, std::move(failure)}; }

  std::string message() const;

  // Two errors are the same error when their kinds are.
  bool operator==(const AccountVaultError& other) const { return kind == other.kind; }
};

}  // namespace nurlo
