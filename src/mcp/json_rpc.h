// JSON-RPC 2.0 messages: reading a message's text and members without ever
// throwing on what a peer sent, and the replies we build.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace nurlo::mcp::JsonRpc {

inline constexpr int kParseError = -32700;
inline constexpr int kInvalidRequest = -32600;
inline constexpr int kMethodNotFound = -32601;
inline constexpr int kInvalidParams = -32602;
inline constexpr int kInternalError = -32603;
// The first of the codes JSON-RPC leaves to servers: too much is in flight
// for the connection to take this request now.
inline constexpr int kServerBusy = -32000;

// Copies, comparisons and writers of a JSON value recurse once per level, so
// a peer's message nested deeper than this is refused before anything walks
// it. No tool needs more than a handful of levels.
inline constexpr std::size_t kMaxNestingDepth = 256;
inline constexpr const char* kNestingRefusal = "the message nests more than 256 levels deep";

// What the answers to one batch may hold, counted as they are made: once
// they pass it, the batch's requests not yet begun are refused rather than
// run, so that a short batch cannot hold the server for seconds building an
// answer hundreds of times its size. A request body is bounded the same.
inline constexpr std::size_t kLongestBatchAnswer = 4 * 1024 * 1024;
// The refusals of a batch's sound requests past its bounds: a server's
// error, as the request itself was well formed; the client's to send again.
inline constexpr int kBatchBound = -32002;
inline constexpr const char* kBatchRefusal =
    "Too much in one batch: the answers to this batch are longer than 4 MiB, so this request was not run. Send it "
    "again on its own or in a smaller batch.";
// The answer to a request of such a batch that was already running as the
// bound was passed and whose own answer comes after: it ran, but what it gave
// would take the batch's answer past the bound, so a line says so instead.
// Its code is a server error, not a malformed request: the request was
// sound, and asking again runs it again, which only a call that changes
// nothing may safely be.
inline constexpr int kAnswerLeftOut = -32001;
// A call the server stopped because nobody could take its answer any more,
// told to a client that still reads (one that shut only its sending side, or
// ended its session while the call waited): not its own cancellation.
inline constexpr int kStoppedByServer = -32003;
inline constexpr const char* kStoppedForClientGone =
    "Stopped by the server: this request's client shut its side of the connection (or left) while the call waited, "
    "so the call was stopped where it had got to.";
inline constexpr const char* kStoppedForSessionEnded =
    "Stopped by the server: this request's session ended while the call waited, so the call was stopped where it "
    "had got to.";
// The same over stdio: the client closed its input and left the call running
// past the grace a worker gives such calls to be answered, or has gone.
inline constexpr const char* kStoppedForInputClosed =
    "Stopped by the server: this worker's client closed its input and the call was still running 10 seconds later, "
    "so the call was stopped where it had got to.";
inline constexpr const char* kStoppedForClientLeft =
    "Stopped by the server: this worker's client has gone (it no longer reads what the worker writes), so the call "
    "was stopped where it had got to.";
// The same stops of a call that had not begun (waiting for a thread, or
// queued behind its session's own): nothing of it was done, and a client told
// it was stopped where it had got to could not tell that.
inline constexpr const char* kNotRunForClientGone =
    "Stopped by the server: this request's client shut its side of the connection (or left) before the call began, "
    "so it was not run and nothing was done.";
inline constexpr const char* kNotRunForSessionEnded =
    "Stopped by the server: this request's session ended before the call began, so it was not run and nothing was "
    "done.";
inline constexpr const char* kNotRunForInputClosed =
    "Stopped by the server: this worker's client closed its input and the call had not begun 10 seconds later, so it "
    "was not run and nothing was done.";
inline constexpr const char* kNotRunForClientLeft =
    "Stopped by the server: this worker's client has gone (it no longer reads what the worker writes) before the call "
    "began, so it was not run and nothing was done.";
inline constexpr const char* kBatchLeftOut =
    "The answers to this batch are longer than 4 MiB, so the answer to this request is left out, though it was run. "
    "A call that changes nothing (a read, a list) may be asked again, on its own or in a smaller batch; do not ask "
    "again for one that changes something (a command, a write): asked again, it does it again.";
// Past the bound, refusals take at most this much more: the members after
// them (millions, in a message of 4 MiB) are answered together by one error,
// so that the answer stays within twice the bound whatever they are.
inline constexpr std::size_t kLongestBatchRefusals = 1024 * 1024;
// That error's words, with the number of requests it did not run and of
// invalid members it leaves unanswered (notifications and responses need no
// answer, and count in neither).
inline constexpr const char* kBatchRestRefusal =
    "Too much in one batch: the answers to this batch are longer than 4 MiB, so the rest of it has no answer here: {} "
    "requests, which were not run, and {} invalid members. Send those requests again on their own or in smaller "
    "batches.";
// The calls (requests that run on the worker pool: tool calls) one batch may
// begin, whatever becomes of their answers: a call its own batch cancels, or
// one that answers in a few bytes, costs what any call costs (a thread's
// turn, a line of the audit), so the answers' bound does not bound them.
inline constexpr std::size_t kMostBatchCalls = 256;
inline constexpr const char* kBatchCallsRefusal =
    "Too much in one batch: this batch has begun 256 calls, as many as one batch may, so this request was not run. "
    "Send it again on its own or in a smaller batch.";
// What the batches of one connection (a stdio worker's, an HTTP session's)
// may hold together while a call of theirs still runs: past it, the newest
// batch's requests are not run but refused as busy, and its members past
// the refusals' room are left to one error, so that batches held open by
// waiting calls cannot drive memory up line after line.
inline constexpr std::size_t kLongestHeldBatches = 32 * 1024 * 1024;
inline constexpr const char* kHeldBatchesRefusal =
    "Server busy: the batches of this session that wait for their last answers hold more than 32 MiB of answers, "
    "so this request was not run. Send it again once they have been answered.";
inline constexpr const char* kHeldBatchesLeftOut =
    "The batches of this session that wait for their last answers hold more than 32 MiB of answers, so the answer "
    "to this request is left out, though it was run. A call that changes nothing (a read, a list) may be asked "
    "again once they have been answered; do not ask again for one that changes something (a command, a write): "
    "asked again, it does it again.";
inline constexpr const char* kHeldBatchesRestRefusal =
    "Server busy: the batches of this session that wait for their last answers hold more than 32 MiB of answers, "
    "so the rest of this batch has no answer here: {} requests, which were not run, and {} invalid members. Send "
    "those requests again once they have been answered.";

enum class Kind { request, notification, response, invalid };

// An error a handler throws to answer with a JSON-RPC error.
struct Error {
  int code;
  std::string message;
  std::optional<nlohmann::json> data;
};

// The text of one message or batch as a value, or the error that answers it:
// a parse error, or an invalid request when it nests too deep. A number past
// a double's range or half a surrogate pair escaped in a string makes only
// the message (the batch's member) holding it invalid.
std::expected<nlohmann::json, Error> parse(std::string_view text);
inline constexpr const char* kUnreadableValueRefusal =
    "Invalid Request: the message holds a number past a double's range or an unpaired surrogate escape (\\ud800 "
    "to \\udfff), which this server does not read";

// The id to answer a message that `parse` refused with: one it can be sure of
// at either end of the text (a message refused for its depth most often still
// names its id plainly at its head), else null, as for text that is no JSON.
nlohmann::json refusedId(std::string_view text, const Error& refusal);

// One message with every member's type checked. A request has a string
// method and a string or integer id, a notification a method and no id, a
// response a result or an error; "jsonrpc" must be the string "2.0" and
// "params", when present, an object or an array.
struct Message {
  Kind kind = Kind::invalid;
  // The id to answer with: a string or integer the message carried, else null.
  nlohmann::json id;
  std::string method;
  nlohmann::json params = nlohmann::json::object();
  // Invalid only for its id, which is no string or integer: a request that
  // is refused on its own, under null, however it came (alone or in a batch).
  bool unanswerableId = false;
  // Invalid for a value parse() could not hold (kUnreadableValueRefusal).
  bool holdsUnreadable = false;
};
Message read(const nlohmann::json& message);
// The same, taking the params out of the message instead of copying them.
Message read(nlohmann::json&& message);

Kind classify(const nlohmann::json& message);

nlohmann::json result(const nlohmann::json& id, nlohmann::json result);
nlohmann::json error(const nlohmann::json& id, int code, std::string_view message,
                     const std::optional<nlohmann::json>& data = std::nullopt);
nlohmann::json request(const nlohmann::json& id, std::string_view method, nlohmann::json params = nullptr);
nlohmann::json notification(std::string_view method, nlohmann::json params = nullptr);

}  // namespace nurlo::mcp::JsonRpc
