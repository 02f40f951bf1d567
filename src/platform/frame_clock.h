// The pace of an on-screen animation: a monotonic media time in seconds, and
// tasks run on the main thread after a delay. Tests drive it on virtual time.
#pragma once

#include <cstdint>
#include <functional>

namespace nurlo {

class FrameClock {
 public:
  using Token = uint64_t;
  using Task = std::function<void()>;

  virtual ~FrameClock() = default;
  virtual double mediaTime() = 0;
  // The task runs on the main thread once `seconds` have passed; the token
  // cancels it until then.
  virtual Token after(double seconds, Task task) = 0;
  virtual void cancel(Token token) = 0;
};

}  // namespace nurlo
