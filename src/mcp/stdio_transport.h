// Newline-delimited JSON-RPC over two file descriptors (normally stdin and
// stdout).
#pragma once

#include <atomic>
#include <deque>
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
  // Answers the client may leave untaken, as over HTTP: past this much, no
  // further line is read or handed out until it catches up, so a client
  // that stops reading cannot make the worker take and run its lines, and
  // hold their answers, without end.
  static constexpr size_t kMostUnwritten = 1024 * 1024;

  // The logger's label; it writes to stderr at notice level.
  StdioTransport(int input = 0, int output = 1, const std::string& loggerLabel = "mcp.transport.stdio");
  ~StdioTransport() override;

  std::optional<std::string_view> next() override;
  bool hasWaitingMessage() const override;
  // Never waits for the client to take the message: only the one thread that
  // writes at a time does, and the others leave theirs to it.
  void send(const std::string& message) override;
  bool answersWaiting() const override EXCLUDES(outputMutex_);
  bool behind() const override EXCLUDES(outputMutex_);
  void whenCaughtUp(std::function<void()> caughtUp) override;
  std::optional<std::string> outputFailure() const override EXCLUDES(outputMutex_);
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
  // Whether reading waits for the client to catch up: it is behind, and has
  // not closed its input (what it sent before closing is read on).
  bool holdsBack() const;
  // Writes the message and its newline whole; false once the output failed,
  // with errno telling why.
  bool writeOut(const std::string& message);
  // The client no longer reads: answers are dropped from then on, and
  // reading ends.
  void outputFailed(const std::string& why) EXCLUDES(outputMutex_);

  int input_;
  int output_;
  // The output while it can be watched for its reader's going; -1 once it
  // cannot (a descriptor that is not open).
  int watchedOutput_;
  int wakeRead_ = -1;
  int wakeWrite_ = -1;
  // Readable once the client has caught up.
  int caughtUpEvent_ = -1;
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
  // The client has closed its input while reading was held back.
  bool inputClosed_ = false;
  int servicedFd_ = -1;
  std::function<void()> onServicedReadable_;
  std::function<void()> onEnd_;
  // Answers come from the threads that ran their calls. The first to find
  // nobody writing writes until nothing waits, one message at a time, so none
  // is written into the middle of another; the others leave theirs queued.
  mutable Mutex outputMutex_;
  std::deque<std::string> queued_ GUARDED_BY(outputMutex_);
  bool writing_ GUARDED_BY(outputMutex_) = false;
  // Bytes handed to send() and not yet written, the one being written too.
  size_t unwritten_ GUARDED_BY(outputMutex_) = 0;
  // The output failed (the client has gone): answers are dropped, and
  // reading ends at once, whatever was read ahead.
  bool broken_ GUARDED_BY(outputMutex_) = false;
  std::string brokenBy_ GUARDED_BY(outputMutex_);
  std::atomic<bool> outputBroken_{false};
  std::function<void()> caughtUp_;
  std::shared_ptr<spdlog::logger> logger_;
};

}  // namespace nurlo::mcp
