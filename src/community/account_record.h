// One local account as the registry keeps it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nurlo {

struct AccountRecord {
  std::string id;           // a random UUID, upper case
  std::string displayName;  // the trimmed name, or the e-mail when that is blank
  std::string email;        // trimmed and lower-cased
  std::vector<uint8_t> salt;
  std::vector<uint8_t> passwordHash;
  std::chrono::system_clock::time_point createdAt;
  // The function and cost that made passwordHash (PasswordKDF::current() for
  // new records); none for a record of the first form, whose digest is a
  // single SHA-256 and is replaced at its next sign-in.
  std::optional<std::string> passwordKDF;

  bool operator==(const AccountRecord&) const = default;
};

}  // namespace nurlo
