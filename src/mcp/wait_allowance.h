// The calls that wait (for time to pass, an answer, a turn behind the
// session's own calls) and the event streams of the requests that came from
// one place, an HTTP client's address, bounded together whatever sessions
// they use: each holds its client's connection with no end in sight, and one
// client's must leave room for the others'. Past the bound a call is answered
// at once that the server is busy, freeing its connection.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace nurlo::mcp {

class WaitAllowance {
 public:
  virtual ~WaitAllowance() = default;
  // Whether one more may wait; counted when it may, until endWait().
  virtual bool beginWait() = 0;
  virtual void endWait() = 0;
  // The words that refuse one past the bound.
  virtual std::string refusal() const = 0;
};

// One wait counted against an allowance for as long as it lives.
class WaitTicket {
 public:
  // A ticket when the allowance has room (or there is none); nothing when it is full.
  static std::optional<WaitTicket> take(std::shared_ptr<WaitAllowance> allowance) {
    if (allowance && !allowance->beginWait()) return std::nullopt;
    return WaitTicket(std::move(allowance));
  }
  WaitTicket() = default;
  WaitTicket(WaitTicket&& other) noexcept : allowance_(std::move(other.allowance_)) {}
  WaitTicket& operator=(WaitTicket&& other) noexcept {
    if (this != &other) {
      release();
      allowance_ = std::move(other.allowance_);
    }
    return *this;
  }
  ~WaitTicket() { release(); }

  void release() {
    if (auto allowance = std::exchange(allowance_, nullptr)) allowance->endWait();
  }

 private:
  explicit WaitTicket(std::shared_ptr<WaitAllowance> allowance) : allowance_(std::move(allowance)) {}
  std::shared_ptr<WaitAllowance> allowance_;
};

}  // namespace nurlo::mcp
