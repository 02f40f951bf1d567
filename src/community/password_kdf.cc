#include "community/password_kdf.h"

#include <charconv>

#include "support/boringssl_library.h"

namespace nurlo::PasswordKDF {
namespace {

const BoringSslLibrary& lib() { return BoringSslLibrary::require(); }

struct ScryptCost {
  uint64_t n = 0;
  uint64_t r = 0;
  uint64_t p = 0;
};

constexpr std::string_view kCurrent = "scrypt:N=131072,r=8,p=1";

// A stored cost is taken only near the one new digests use (N·r = 2^20,
// 128 MiB, p = 1). Not above it by more than twice, in memory or in work
// (N·r·p), so an edited registry can't make a sign-in take seconds or a GiB;
// not below scrypt's interactive minimum (N = 16384, r = 8: 16 MiB), so a
// digest anyone could guess at millions a second is never taken as a
// password's.
constexpr uint64_t kLeastBlocks = uint64_t{1} << 17;  // N·r
constexpr uint64_t kMostBlocks = uint64_t{1} << 21;   // N·r, and N·r·p
constexpr uint64_t kMaxParallel = 4;

bool takeNumber(std::string_view& text, std::string_view prefix, uint64_t& value) {
  if (!text.starts_with(prefix)) return false;
  text.remove_prefix(prefix.size());
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end == text.data()) return false;
  text.remove_prefix(static_cast<size_t>(end - text.data()));
  return true;
}

std::optional<ScryptCost> parse(std::string_view kdf) {
  ScryptCost cost;
  if (!takeNumber(kdf, "scrypt:N=", cost.n) || !takeNumber(kdf, ",r=", cost.r) || !takeNumber(kdf, ",p=", cost.p) ||
      !kdf.empty())
    return std::nullopt;
  if (cost.n < 2 || (cost.n & (cost.n - 1)) != 0 || cost.n > (uint64_t{1} << 24)) return std::nullopt;
  if (cost.r == 0 || cost.r > 64 || cost.p == 0 || cost.p > kMaxParallel) return std::nullopt;
  const uint64_t blocks = cost.n * cost.r;
  if (blocks < kLeastBlocks || blocks > kMostBlocks || blocks * cost.p > kMostBlocks) return std::nullopt;
  return cost;
}

// What BoringSSL's scrypt allocates for these parameters, in 64-byte blocks:
// the p·2r input blocks, one 2r scratch block and the N·2r table.
uint64_t memoryNeeded(const ScryptCost& cost) { return (cost.p * 2 * cost.r + 2 * cost.r + cost.n * 2 * cost.r) * 64; }

}  // namespace

std::string_view current() { return kCurrent; }

bool accepts(std::string_view kdf) { return parse(kdf).has_value(); }

std::optional<std::vector<uint8_t>> derive(std::string_view password, std::span<const uint8_t> salt,
                                           std::string_view kdf) {
  auto cost = parse(kdf);
  if (!cost) return std::nullopt;
  const uint64_t memory = memoryNeeded(*cost);
  std::vector<uint8_t> digest(kDigestLength);
  if (lib().EVP_PBE_scrypt(password.data(), password.size(), salt.data(), salt.size(), cost->n, cost->r, cost->p, memory,
                     digest.data(), digest.size()) != 1)
    return std::nullopt;
  return digest;
}

std::vector<uint8_t> legacyDigest(std::string_view password, std::span<const uint8_t> salt) {
  SHA256_CTX context;
  lib().SHA256_Init(&context);
  lib().SHA256_Update(&context, salt.data(), salt.size());
  lib().SHA256_Update(&context, password.data(), password.size());
  std::vector<uint8_t> digest(SHA256_DIGEST_LENGTH);
  lib().SHA256_Final(digest.data(), &context);
  return digest;
}

bool equal(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  return a.size() == b.size() && lib().CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace nurlo::PasswordKDF
