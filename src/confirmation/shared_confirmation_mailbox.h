// The folder ~/.nurlo/runtime/confirmations through which a worker puts a
// question to the application and reads the answer: one request file
// "<ID>.json" per question, one answer file "<ID>.answer" beside it. Every
// operation but publishing ignores file-system errors: a question that was
// never written must not be waited for as if the user had seen it.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "confirmation/confirmation_choice.h"
#include "confirmation/confirmation_request.h"

namespace nurlo {

class Clock;

namespace SharedConfirmationMailbox {

inline constexpr std::chrono::milliseconds pollInterval{150};
// Files older than this are swept, whatever they are.
inline constexpr std::chrono::seconds sweepAge{3600};

std::string folder();
std::string requestPath(const std::string& id);  // empty for an id that is not a UUID
std::string answerPath(const std::string& id);   // empty for an id that is not a UUID

// Why a question could not be put where the application reads it, and
// what the user can do about it; each a sentence's part, for the refusal.
struct Unput {
  std::string why;   // e.g. "~/.nurlo/runtime is a file, not a folder"
  std::string todo;  // a whole sentence or two
};

// Sweeps the folder, writes the request file and removes any answer left
// under the same id. The file names this process as the asker. When the
// file could not be written, why: nobody can be asked through the folder.
std::expected<void, Unput> publish(const ConfirmationRequest& request);

// What keeps any question from reaching the folder now (a file or a link
// loop at its path or the runtime folder's, a folder this user may not
// write in), found without writing; none when nothing is seen to.
std::optional<Unput> unreachable();

// Polls the answer file every 150 ms until the time-out: the answer found,
// "emergencyStop" as soon as the stop is active, or "expired". The stop is
// checked before the answer in each pass; one last read follows the deadline.
// A stop ends the wait at once with "expired".
ConfirmationChoice wait(const std::string& id, double timeoutSeconds, Clock& clock, std::stop_token stop = {});

// The same wait, telling "emergencyStop" as an answer apart from the stop
// found on while the question waited: tripped by the keyboard shortcut, or
// in the application, with nobody answering the question itself.
struct Waited {
  ConfirmationChoice choice;
  bool stopFoundOn = false;
};
Waited waitForAnswer(const std::string& id, double timeoutSeconds, Clock& clock, std::stop_token stop = {});

// Removes the request file, then the answer file.
void finish(const std::string& id);

// Writes the answer file, whether or not anyone asked under that id.
void submit(const std::string& id, ConfirmationChoice choice);

// The questions still open: readable requests with no answer beside them,
// not yet expired and whose asker still runs, soonest expiry first. Sweeps
// the folder first. A request that expires in the current second is still
// open.
std::vector<ConfirmationRequest> pending(
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// The same questions as the mailbox's reader holds them: shared, not copied,
// and the same objects at each call while their files stay as they were. A
// question's text can be megabytes, and the application lists them at every
// refresh.
std::vector<std::shared_ptr<const ConfirmationRequest>> pendingShared(
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// The ids of the requests whose asker has ended without taking them back (a
// worker killed as it waited): nobody would read their answers. Their files
// stay until the sweep.
std::vector<std::string> abandoned();

// How many times the application's looks at the mailbox have found such a
// question: it goes up when a question has been abandoned since the last
// look. A look at an unchanged mailbox reads no file and lists nothing.
uint64_t abandonments();

// The answer file's choice; none when it is missing, unreadable, written by
// another user, or holds no choice text.
std::optional<ConfirmationChoice> readAnswer(const std::string& id);

}  // namespace SharedConfirmationMailbox
}  // namespace nurlo
