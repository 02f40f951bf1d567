// Answers made for a connection's client but not yet handed to the
// connection (a batch's, held until its last member is answered), counted
// from the moment each is made with the answers the client has not taken,
// so that answers held back by a call that waits cannot drive memory up.
#pragma once

#include <cstddef>

namespace nurlo::mcp {

class AnswerHold {
 public:
  virtual ~AnswerHold() = default;  // what it counted counts no more
  // Counts `bytes` more; false once the connection has gone (its client
  // left, or it was closed to make room): whoever holds the answers lets
  // them go, as nobody is left to take them.
  virtual bool grow(std::size_t bytes) = 0;
};

}  // namespace nurlo::mcp
