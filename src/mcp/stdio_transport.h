// Newline-delimited JSON-RPC over two file descriptors (normally stdin and
// stdout).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "mcp/transport.h"
#include "support/thread_annotations.h"

namespace spdlog { class logger; }

namespace nurlo::mcp {

class StdioTransport : public Transport {
 public:
  // The longest message read, as over HTTP: a longer line is dropped as it
  // comes in, answered with an invalid-request error, and reading goes on.
  static constexpr size_t kLongestMessage = 4 * 1024 * 1024;

  // The logger's label; it writes to stderr at notice level.
  StdioTransport(int input = 0, int output = 1, const std::string& loggerLabel = "mcp.transport.stdio");
  ~StdioTransport() override;

  std::optional<std::string_view> next() override;
  bool hasWaitingMessage() const override;
  void send(const std::string& message) override;
  void close() override;

  // Polls `fd` with the input, from before the first read: whenever it is
  // readable, `onReadable` runs before the next message is handed out, so
  // what it reports is taken in before any message sent after it. `onEnd`
  // runs once reading has ended for good. Set before reading starts.
  void alsoService(int fd, std::function<void()> onReadable, std::function<void()> onEnd);

 private:
  // Answers a message that was too long under the id its kept ends show, or
  // null when they show none.
  void refuseLongMessage(std::string_view head, std::string_view tail);
  // Runs onEnd_ once; what next() returns once reading has ended.
  std::optional<std::string_view> ended();

  int input_;
  int output_;
  int wakeRead_ = -1;
  int wakeWrite_ = -1;
  // What was read and not yet handed out, from `consumed_` on; touched only
  // by the thread reading at the moment.
  std::string pending_;
  size_t consumed_ = 0;
  // How far pending_ is known to hold no newline.
  size_t searched_ = 0;
  // Dropping the rest of a line that grew past kLongestMessage, whose first
  // bytes are kept here.
  bool dropping_ = false;
  std::string droppedHead_;
  bool ended_ = false;
  int servicedFd_ = -1;
  std::function<void()> onServicedReadable_;
  std::function<void()> onEnd_;
  // Answers go out from the threads that ran their calls: one message at a
  // time, so none is written into the middle of another. It guards the
  // output stream, which is no field.
  Mutex sendMutex_;
  std::shared_ptr<spdlog::logger> logger_;
};

}  // namespace nurlo::mcp
