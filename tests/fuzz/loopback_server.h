// A server on 127.0.0.1 for the fuzz targets that play the far end of a
// fetch: every connection gets the current answer once the client has spoken,
// then the server waits for the client to hang up. It serves on a thread of
// its own for the life of the process.
#pragma once

#include <cstdint>
#include <string>

#include "support/thread_annotations.h"

namespace nurlo::fuzzing {

class LoopbackServer {
 public:
  // What the client must have sent before the answer goes out.
  enum class Waits {
    firstBytes,   // any bytes (a TLS client's hello)
    requestHead,  // an HTTP request's whole head
  };

  explicit LoopbackServer(Waits waits);

  uint16_t port() const { return port_; }
  void answerWith(std::string answer);

 private:
  void serve();

  Waits waits_;
  int listener_ = -1;
  uint16_t port_ = 0;
  // Set by the fuzzing thread, read by the serving one.
  Mutex mutex_;
  std::string answer_ GUARDED_BY(mutex_);
};

}  // namespace nurlo::fuzzing
