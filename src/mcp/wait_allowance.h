// The calls that wait (for time to pass, a command, a turn behind the
// session's own calls) and the event streams of the requests that came from
// one place, an HTTP client's address, bounded together whatever sessions
// they use: each holds its client's connection with no end in sight, and one
// client's must leave room for the others'. Questions to the user are
// bounded apart, by what a person can answer, so that no number of another
// client's waits keeps a call from being asked. Past a bound a call is
// answered at once that the server is busy, freeing its connection.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>

#include "mcp/answer_hold.h"
#include "support/worker_pool.h"

namespace nurlo::mcp {

class WaitAllowance {
 public:
  enum class Kind { wait, question };
  virtual ~WaitAllowance() = default;
  // Whether one more may wait; counted when it may, until endWait().
  virtual bool beginWait(Kind kind) = 0;
  virtual void endWait(Kind kind) = 0;
  // The words that refuse one past the bound, before it has begun: nothing
  // was done.
  virtual std::string refusal(Kind kind) const = 0;
  // The words for a call whose pauses pass a moment once it has begun and
  // find no place: the server stops it where it has got to, and it says how
  // far that was before these words.
  virtual std::string stopping() const = 0;
  // Whose turns the calls take on the worker pool: their client, when it is
  // known, whatever session or connection they came by; none when it isn't.
  virtual std::shared_ptr<const WorkerPool::Owner> turnOwner() const { return nullptr; }
  // Stands for the client while it is being found out: the calls posted
  // meanwhile take their turns as that client once it is known. None when
  // nothing is being found out.
  virtual std::shared_ptr<WorkerPool::Unsettled> unsettledTurns() const { return nullptr; }
  // The name the client's places are counted under wherever clients share
  // them (the calls at work of all sessions among them); empty when it isn't
  // known (yet, or ever), and then its calls take a place only while one is free.
  virtual std::string clientKey() const { return {}; }
  // Whose the waits are may still be being found out, and a wait refused
  // meanwhile may be taken in as its client's once that is known. This waits
  // for it, on a call's own thread, until the look answers (a backstop of a
  // minute aside).
  virtual void awaitClient() {}
  // The same for the event loop, which never waits: true when `then` will be
  // called once the client is known (from another thread; it must not
  // block), false when nothing is being found out (and `then` is dropped).
  virtual bool whenClientKnown(std::function<void()> /*then*/) { return false; }
  // A hold for answers made for the client before they go out (see
  // AnswerHold); `letGo` is told, from any thread and with no lock of the
  // caller's held, when the connection goes while they are held. None when
  // nothing counts them.
  virtual std::shared_ptr<AnswerHold> holdAnswers(std::function<void()> /*letGo*/) { return nullptr; }
  // A call of these requests has begun to change something (a file, a key
  // pressed, a command run): its answer is owed, as its client could not
  // tell otherwise whether it ran, so what carries it back is not closed to
  // make room for another client until the answer has gone out. Nothing, by
  // default.
  virtual void answerOwed() {}
  // Requested once the client these waits are for has gone (its connection
  // closed, or it shut its side of it): no answer can reach it any more, so
  // a question asked for it is answered for nobody. Never, by default.
  virtual std::stop_token clientGone() const { return {}; }
  // Whether that client has gone: as clientGone(), and from the moment the
  // waits refuse it for that, before it is told.
  virtual bool hasLeft() const { return clientGone().stop_requested(); }
};

// One wait counted against an allowance for as long as it lives.
class WaitTicket {
 public:
  // A ticket when the allowance has room (or there is none); nothing when it is full.
  static std::optional<WaitTicket> take(std::shared_ptr<WaitAllowance> allowance,
                                        WaitAllowance::Kind kind = WaitAllowance::Kind::wait) {
    if (allowance && !allowance->beginWait(kind)) return std::nullopt;
    return WaitTicket(std::move(allowance), kind);
  }
  WaitTicket() = default;
  WaitTicket(WaitTicket&& other) noexcept : allowance_(std::move(other.allowance_)), kind_(other.kind_) {}
  WaitTicket& operator=(WaitTicket&& other) noexcept {
    if (this != &other) {
      release();
      allowance_ = std::move(other.allowance_);
      kind_ = other.kind_;
    }
    return *this;
  }
  ~WaitTicket() { release(); }

  void release() {
    if (auto allowance = std::exchange(allowance_, nullptr)) allowance->endWait(kind_);
  }

 private:
  WaitTicket(std::shared_ptr<WaitAllowance> allowance, WaitAllowance::Kind kind)
      : allowance_(std::move(allowance)), kind_(kind) {}
  std::shared_ptr<WaitAllowance> allowance_;
  WaitAllowance::Kind kind_ = WaitAllowance::Kind::wait;
};

}  // namespace nurlo::mcp
