/*
 * Turns the kind of a failed account operation into the sentence shown to the user; the text is
 * fixed for each kind except a file failure, which brings its own.
 */
#include "community/account_vault_error.h"

namespace nurlo {

std::string AccountVaultError::message() const {
  switch (kind) {
    case Kind::invalidEmail: return "Enter an email address that contains @.";
    case Kind::passwordTooShort: return "Use at least 8 characters.";
    case Kind::emailTaken: return "That email already has an account on this Mac.";
    // Also the answer when an account is deleted while its sign-in is computing the digest.
    case Kind::noAccount: return "No account exists for that email.";
    case Kind::wrongPassword: return "That password does not match.";
    case Kind::alreadySignedIn: return "Sign out before creating another account.";
    case Kind::randomUnavailable:
      return "The secure random number generator failed, so no account was created. Try again.";
    case Kind::digestUnavailable: return "The password could not be checked on this Mac. Try again.";
    case Kind::digestRefused:
      return "This account's stored password was changed outside nurlo to a form it won't check, so it can't sign "
             "in. Remove the account from ~/.nurlo/account/registry.json, then create it again.";
    // The only kind that reads `file`; for the others it stays empty.
    case Kind::fileFailure: return file.message;
  }
  // Reached only if kind holds a value outside the enumeration.
  return {};
}

}  // namespace nurlo
