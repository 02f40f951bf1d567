// One audited tool call, and its form as one line of the audit log.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace nurlo {

struct AuditRecord {
  std::chrono::sys_seconds timestamp{};  // when the gateway made the record
  std::string sessionID;
  std::string client;
  std::string tool;
  std::optional<std::string> target;
  std::string risk;       // a RiskLevel's text
  std::string arguments = "{}";  // the redacted summary, a JSON object's text kept as one string
  std::string policy;     // "allow", "deny" or "confirm"
  std::optional<std::string> confirmation;  // a ConfirmationChoice's text
  std::string result;
  bool fallbackUsed = false;
  std::optional<std::string> verification;  // "verified" or "failed"
  int64_t durationMs = 0;
  std::optional<std::string> captureId;
  // The tool ran and did not do what was asked. Written only when set, so
  // the lines of every other call read as they always did.
  bool error = false;
  // The line was too long and its longest texts were cut, each ending in
  // "…". Written only when set.
  bool truncated = false;
  // The call ran and left everything as it found it, as the tool knew: no
  // act, whatever its risk. Written only when set.
  bool unchanged = false;
  // Its question was withdrawn, or the call was not run, because the client
  // that asked had gone: nobody's choice, whatever the confirmation says.
  // Written only when set.
  bool withdrawn = false;
  // The server stopped the call where it had got to, as its client's waits
  // (or the process's) had no place for its pauses: not its client's
  // cancellation. Written only when set, whatever the result's redaction.
  bool stoppedByServer = false;
  // The call never began: nothing was asked or done (refused busy, stopped
  // by the server or cancelled by its client before it began, its question
  // never put). Written only when set.
  bool notRun = false;
  // Its client cancelled it (a notifications/cancelled), where it had got
  // to or before it began: not the server's stop. Written only when set,
  // whatever the result's redaction.
  bool cancelledByClient = false;

  bool operator==(const AuditRecord&) const = default;
};

// Absent optional fields are left out, never written as null.
void to_json(nlohmann::json& j, const AuditRecord& record);
// Throws nlohmann::json::exception when a required field is missing or of the
// wrong type, or the timestamp is not in the whole-seconds UTC form.
void from_json(const nlohmann::json& j, AuditRecord& record);

namespace AuditLine {

// No line is longer, whatever a client sent: the disk is shared with the
// user, and every reader takes a whole file at once. Far above any ordinary
// call's line (the arguments' summary has its own bound, below this one).
inline constexpr size_t kMaxLineBytes = 32 * 1024;

// The compact one-line JSON object, without the line feed; at most
// kMaxLineBytes. A record whose line would be longer is written with its
// over-long texts cut and "truncated":true.
std::string encode(const AuditRecord& record);
// None for a line that is not a whole, valid record and nothing else: bytes
// after the value (white space aside) make it none.
std::optional<AuditRecord> decode(std::string_view line);

}  // namespace AuditLine

}  // namespace nurlo
