/*
 * Converts a confirmation request to JSON and back, strictly on reading. from_json fetches each
 * field through typed helpers that throw on a missing key or wrong type, and both directions pass
 * the id through the same canonical form, so one UUID has one spelling whichever case it came in.
 */
#include "confirmation/confirmation_request.h"

#include <cctype>
#include <nlohmann/json.hpp>

#include "support/iso8601.h"

namespace nurlo {
namespace {

// The type test is passed as a member pointer, so one body serves strings and booleans. A missing
// key throws from at(); a wrong type throws here, with the key's name in the message.
template <typename T>
T required(const nlohmann::json& j, const char* key, bool (nlohmann::json::*isType)() const noexcept) {
  const auto& value = j.at(key);
  if (!(value.*isType)()) throw nlohmann::json::type_error::create(302, std::string(key) + " has the wrong type", &j);
  return value.get<T>();
}

std::string text(const nlohmann::json& j, const char* key) {
  return required<std::string>(j, key, &nlohmann::json::is_string);
}

bool flag(const nlohmann::json& j, const char* key) { return required<bool>(j, key, &nlohmann::json::is_boolean); }

}  // namespace

std::string ConfirmationID::canonical(std::string_view text) {
  // Groups of 8, 4, 4, 4 and 12 digits plus four dashes make 36 characters, which puts the dashes
  // at 8, 13, 18 and 23.
  if (text.size() != 36) return {};
  std::string upper(text);
  for (size_t i = 0; i < upper.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    // The cast matters: a negative char passed to isxdigit or toupper is undefined behaviour.
    if (dash ? upper[i] != '-' : !std::isxdigit(static_cast<unsigned char>(upper[i]))) return {};
    upper[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(upper[i])));
  }
  return upper;
}

void to_json(nlohmann::json& j, const ConfirmationRequest& request) {
  j = nlohmann::json{
      {"client", request.client},
      {"effect", request.effect},
      {"expiresAt", Iso8601::format(request.expiresAt)},
      {"fingerprint", request.fingerprint},
      {"grantable", request.grantable},
      {"grantToken", request.grantToken},
      {"id", ConfirmationID::canonical(request.id)},
      {"isCode", request.isCode},
      {"preview", request.preview},
      {"requiresHold", request.requiresHold},
      {"reversible", request.reversible},
      {"risk", toString(request.risk)},
      {"sessionID", request.sessionID},
      {"target", request.target},
      {"title", request.title},
      {"tool", request.tool},
      {"why", request.why},
  };
  // Written only where it differs from grantable, which a file without it is
  // read as: an ordinary question keeps the layout the app already reads.
  if (request.persistable != request.grantable) j["persistable"] = request.persistable;
}

void from_json(const nlohmann::json& j, ConfirmationRequest& request) {
  if (!j.is_object()) throw nlohmann::json::type_error::create(302, "a request is an object", &j);
  // Decoded into a local and moved out at the end, so a throw halfway leaves the caller's request
  // as it was.
  ConfirmationRequest decoded;
  decoded.id = ConfirmationID::canonical(text(j, "id"));
  if (decoded.id.empty()) throw nlohmann::json::other_error::create(501, "id is not a UUID", &j);
  auto expiresAt = Iso8601::parse(text(j, "expiresAt"));
  if (!expiresAt) throw nlohmann::json::other_error::create(501, "expiresAt is not a date", &j);
  decoded.expiresAt = *expiresAt;
  decoded.sessionID = text(j, "sessionID");
  decoded.client = text(j, "client");
  decoded.tool = text(j, "tool");
  decoded.target = text(j, "target");
  decoded.effect = text(j, "effect");
  // Only an unknown name falls back to the strictest level; a missing or non-string risk still
  // throws.
  decoded.risk = riskLevelFrom(text(j, "risk")).value_or(RiskLevel::destructive);
  decoded.reversible = flag(j, "reversible");
  decoded.preview = text(j, "preview");
  decoded.grantToken = text(j, "grantToken");
  decoded.fingerprint = text(j, "fingerprint");
  decoded.grantable = flag(j, "grantable");
  // A key that is present but not a boolean, null included, throws rather than falling back to
  // grantable.
  decoded.persistable = j.contains("persistable") ? flag(j, "persistable") : decoded.grantable;
  decoded.title = text(j, "title");
  decoded.why = text(j, "why");
  decoded.requiresHold = flag(j, "requiresHold");
  decoded.isCode = flag(j, "isCode");
  request = std::move(decoded);
}

}  // namespace nurlo
