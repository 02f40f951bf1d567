/*
 * Converts account records to and from the JSON text of the registry. Reading goes from text to a
 * JSON array, then through record() for each element, which hands base64 fields and the date to
 * their own converters; the first element that fails ends the whole read with none. Writing runs
 * the inverse converters, so the two directions must change together or stored accounts stop
 * loading.
 */
#include "community/account_registry_file.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "support/boringssl_library.h"
#include "support/json_reader.h"
#include "support/json_text.h"

namespace nurlo::AccountRegistryFile {
namespace {

const BoringSslLibrary& lib() { return BoringSslLibrary::require(); }

// Dates count from 1 January 2001 00:00:00 UTC, which is this many seconds
// after the Unix epoch. They are kept to the microsecond, well within what a
// double of this size holds, so a date reads back equal to the one written.
constexpr int64_t kReferenceDateOffset = 978307200;

// Works in whole microseconds until the final division, so the offset is subtracted exactly. A
// time 978307201.5 s after the Unix epoch becomes 1,500,000 microseconds and is written as 1.5.
// The floor rounds towards the past, also for times before 1970.
double referenceSeconds(std::chrono::system_clock::time_point time) {
  const auto micros = std::chrono::floor<std::chrono::microseconds>(time.time_since_epoch()).count();
  return static_cast<double>(micros - kReferenceDateOffset * 1'000'000) / 1e6;
}

std::optional<std::chrono::system_clock::time_point> fromReferenceSeconds(double seconds) {
  // The system clock counts nanoseconds in 64 bits, some 292 years either
  // side of 1970: a date beyond that is no date this clock can hold.
  constexpr double kLimit = static_cast<double>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::duration::max()).count());
  // NaN would slip through the range comparison below, as every comparison with it is false.
  if (!std::isfinite(seconds)) return std::nullopt;
  // Rounding to the nearest microsecond removes the tiny error of a decimal fraction held in a
  // double; truncating could land one microsecond off and break equality with the date written.
  const double micros = std::round(seconds * 1e6) + static_cast<double>(kReferenceDateOffset) * 1e6;
  // Must come before the cast: converting an out-of-range double to int64_t is undefined, and the
  // clock's finer ticks would overflow.
  if (std::fabs(micros) >= kLimit) return std::nullopt;
  return std::chrono::system_clock::time_point(std::chrono::microseconds(static_cast<int64_t>(micros)));
}

// EVP_EncodedLength counts a terminating NUL, which EVP_EncodeBlock writes but leaves out of its
// result. For 16 bytes the buffer is 25 long and the text is cut to 24.
std::string base64(const std::vector<uint8_t>& bytes) {
  size_t length = 0;
  lib().EVP_EncodedLength(&length, bytes.size());
  std::string text(length, '\0');
  text.resize(lib().EVP_EncodeBlock(reinterpret_cast<uint8_t*>(text.data()), bytes.data(), bytes.size()));
  return text;
}

// Strict: the standard alphabet with its padding, no line breaks or blanks.
std::optional<std::vector<uint8_t>> fromBase64(const std::string& text) {
  size_t length = 0;
  // Gives only an upper bound, and fails when the length is not a multiple of four. Text of 24
  // characters allows 18 bytes; if it ends in "==", decoding sets length to 16 and the resize
  // below drops the rest.
  if (!lib().EVP_DecodedLength(&length, text.size())) return std::nullopt;
  std::vector<uint8_t> bytes(length);
  if (!lib().EVP_DecodeBase64(bytes.data(), &length, bytes.size(), reinterpret_cast<const uint8_t*>(text.data()),
                        text.size()))
    return std::nullopt;
  bytes.resize(length);
  return bytes;
}

// Null when the key is absent or its value is not a string. The pointer refers into the object, so
// it is valid only while that object lives unchanged.
const std::string* text(const nlohmann::json& object, const char* key) {
  auto found = object.find(key);
  return found != object.end() && found->is_string() ? &found->get_ref<const std::string&>() : nullptr;
}

std::optional<AccountRecord> record(const nlohmann::json& object) {
  if (!object.is_object()) return std::nullopt;
  const std::string* id = text(object, "id");
  const std::string* displayName = text(object, "displayName");
  const std::string* email = text(object, "email");
  const std::string* salt = text(object, "salt");
  const std::string* hash = text(object, "passwordHash");
  auto createdAt = object.find("createdAt");
  if (!id || !displayName || !email || !salt || !hash || createdAt == object.end() || !createdAt->is_number())
    return std::nullopt;
  auto saltBytes = fromBase64(*salt);
  auto hashBytes = fromBase64(*hash);
  auto created = fromReferenceSeconds(createdAt->get<double>());
  if (!saltBytes || !hashBytes || !created) return std::nullopt;
  AccountRecord result{*id, *displayName, *email, std::move(*saltBytes), std::move(*hashBytes), *created,
                       std::nullopt};
  // The one optional key: its absence marks a record of the first form, but a present value that
  // is not a string, null included, rejects the record.
  if (auto kdf = object.find("passwordKDF"); kdf != object.end()) {
    if (!kdf->is_string()) return std::nullopt;
    result.passwordKDF = kdf->get<std::string>();
  }
  return result;
}

}  // namespace

std::optional<std::vector<AccountRecord>> decode(const std::string& bytes) {
  // Text that does not parse becomes a discarded value, which is no array, so the next check
  // covers both cases. An empty array is valid and gives an empty list, not none.
  nlohmann::json document = JsonReader::read(bytes).value_or(nlohmann::json::value_t::discarded);
  if (!document.is_array()) return std::nullopt;
  std::vector<AccountRecord> records;
  for (const auto& element : document) {
    auto decoded = record(element);
    if (!decoded) return std::nullopt;
    records.push_back(std::move(*decoded));
  }
  return records;
}

std::string encode(const std::vector<AccountRecord>& records) {
  // The ordered variant keeps keys in the order they are inserted below; the plain one would sort
  // them.
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& record : records) {
    nlohmann::ordered_json object;
    object["id"] = record.id;
    object["displayName"] = record.displayName;
    object["email"] = record.email;
    object["salt"] = base64(record.salt);
    object["passwordHash"] = base64(record.passwordHash);
    object["createdAt"] = referenceSeconds(record.createdAt);
    // Left out rather than written as null, which record() would refuse.
    if (record.passwordKDF) object["passwordKDF"] = *record.passwordKDF;
    list.push_back(std::move(object));
  }
  return JsonText::compact(list);
}

}  // namespace nurlo::AccountRegistryFile
