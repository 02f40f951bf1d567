// Turns a password and its salt into the digest the account registry keeps.
// New digests use scrypt at a cost that makes offline guessing slow (a few
// tenths of a second and 128 MiB per try); the cost is named beside each
// digest so it can rise later without locking anyone out.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nurlo::PasswordKDF {

constexpr size_t kDigestLength = 32;

// The function and cost new digests are made with, as the registry names it:
// "scrypt:N=131072,r=8,p=1".
std::string_view current();

// Whether the name is one we know with a cost inside the bounds below.
bool accepts(std::string_view kdf);

// The digest under the named function and cost; none when the name is not one
// we know, its cost lies outside the bounds around current() (an eighth to twice
// its memory, at most twice its work), or the computation failed (memory).
std::optional<std::vector<uint8_t>> derive(std::string_view password, std::span<const uint8_t> salt,
                                           std::string_view kdf);

// The registry's first form, kept only to recognise old records: one SHA-256
// of the salt followed by the password.
std::vector<uint8_t> legacyDigest(std::string_view password, std::span<const uint8_t> salt);

// Compares in time that does not depend on where the digests differ.
bool equal(std::span<const uint8_t> a, std::span<const uint8_t> b);

}  // namespace nurlo::PasswordKDF
