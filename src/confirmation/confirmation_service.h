// Asks the user to confirm one action and applies the answer: answers at once
// in the modes "deny" and "allow"; otherwise puts the question in the
// confirmation mailbox and waits, in the application through its own window,
// in a worker by polling for the answer file.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "confirmation/confirmation_choice.h"
#include "confirmation/confirmation_request.h"
#include "confirmation/shared_confirmation_mailbox.h"
#include "support/thread_annotations.h"

namespace nurlo {

class Clock;

class ConfirmationService {
 public:
  // Also makes the runtime store copy its pending list from this instance.
  static ConfirmationService& shared();

  // Blocks the calling tool call until the answer, the request's expiry (or
  // the configured time-out when it has already passed; never under 0.05 s),
  // or, in a worker, the emergency stop. "emergencyStop" trips this process's
  // stop; "allowSession" and "persist" record a grantable, non-"once:" token
  // for the asking session, "persist" also in the persistent grants. The
  // choice is returned unchanged whether or not a grant was recorded. A stop
  // ends the wait as an expiry would: the question is withdrawn.
  ConfirmationChoice request(const ConfirmationRequest& request, std::stop_token stop = {});
  ConfirmationChoice request(const ConfirmationRequest& request, Clock& clock, std::stop_token stop = {});

  // The same, and whether an "emergencyStop" came from the stop found on
  // while the question waited rather than from an answer to it, so the
  // refusal says how the stop came. The stop ends the wait in either kind
  // of process, the application's own questions as a worker's: tripped in
  // this process at once, elsewhere within a poll. A question whose asker
  // has gone (its client's connection closed, or its session ended) is
  // withdrawn as a stop withdraws it, or never published: "expired",
  // whatever answer came, and `askerGone` says why; an answer the user gave
  // that the asker had not yet read is kept in `answerAfterGone`, for the
  // record only.
  struct Outcome {
    ConfirmationChoice choice;
    bool stopFoundOn = false;
    bool askerGone = false;
    std::optional<ConfirmationChoice> answerAfterGone;
    // A worker's question that could not be written where the application
    // reads it: nobody was asked, and `choice` is no one's answer.
    std::optional<SharedConfirmationMailbox::Unput> unput;
    // Its asker had gone before it was put: nobody was asked.
    bool notPut = false;
  };
  // `askerGone`, requested once the asker's client has left, withdraws the
  // question as its connection's leaving does.
  Outcome ask(const ConfirmationRequest& request, std::stop_token stop = {}, std::stop_token askerGone = {});
  Outcome ask(const ConfirmationRequest& request, Clock& clock, std::stop_token stop = {},
              std::stop_token askerGone = {});

  // The questions this process is waiting on.
  std::vector<ConfirmationRequest> pending() const;

  // Takes back every question this process waits on, for a process about
  // to end without waiting any longer: their mailbox files go and the
  // application is told, so it shows no card that nobody waits on. A call
  // that comes to its question afterwards asks nothing: its question was
  // never put (`notPut`).
  void withdrawAll() EXCLUDES(publishing_, lock_);

  // " No Nurlo app is running: …" when this process is a worker and no
  // application has a presence marker, else empty: what a refusal after an
  // unanswered question adds, so the user learns why nobody was asked.
  static std::string noApplicationNote();

  // When nobody can answer a question (mode "prompt", this process a worker,
  // no application showing its windows): the sentence that says so for
  // `what` and what to do. Callers refuse at once rather than wait out the
  // time-out for an answer that cannot come; an application started later
  // is asked by later calls.
  static std::optional<std::string> nobodyToAsk(const std::string& what);

  // The sentence that refuses `what` because its question could not be put
  // where the application reads it, and says what to do.
  static std::string unputRefusal(const SharedConfirmationMailbox::Unput& unput, const std::string& what);

  // When the confirmation mode is "deny": the sentence that says `what` was
  // refused by that setting without anyone being asked, and how to be asked.
  static std::optional<std::string> deniedByMode(const std::string& what);

 private:
  ConfirmationService() = default;
  void setPending(const ConfirmationRequest& request, bool waiting);

  mutable Mutex lock_;
  std::map<std::string, ConfirmationRequest> pending_ GUARDED_BY(lock_);
  // Held while a question is published, so that withdrawAll() finds every
  // question published before it and none is published after.
  Mutex publishing_;
  bool withdrawn_ GUARDED_BY(publishing_) = false;
};

}  // namespace nurlo
