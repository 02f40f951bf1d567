#include "mcp/stdio_transport.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include <nlohmann/json.hpp>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include "mcp/cut_message_id.h"
#include "mcp/json_rpc.h"
#include "support/json_text.h"

namespace nurlo::mcp {
namespace {

std::shared_ptr<spdlog::logger> loggerFor(const std::string& label) {
  if (auto existing = spdlog::get(label)) return existing;
  auto logger = std::make_shared<spdlog::logger>(label, std::make_shared<spdlog::sinks::stderr_sink_mt>());
  // spdlog has no "notice"; info is the level just above debug, as notice is.
  logger->set_level(spdlog::level::info);
  logger->set_pattern("%Y-%m-%dT%H:%M:%S%z %l %n: %v");
  spdlog::register_logger(logger);
  return logger;
}

// A client that sends its next request as soon as it has an answer does so
// within tens of microseconds. Putting the reader to sleep in between costs
// more than that on both sides: the client's write must wake it, and on a
// virtual machine waking an idle CPU takes up to a hundred microseconds. So
// the reader keeps looking for that long before it sleeps; an idle server
// spends this once per message.
constexpr auto kLookBeforeSleeping = std::chrono::microseconds(100);

// What poll reports within kLookBeforeSleeping without sleeping; 0 when
// nothing came.
template <size_t N>
int pollBriefly(pollfd (&fds)[N]) {
  const auto until = std::chrono::steady_clock::now() + kLookBeforeSleeping;
  for (;;) {
    const int ready = ::poll(fds, N, 0);
    if (ready != 0 || std::chrono::steady_clock::now() >= until) return ready;
  }
}

}  // namespace

StdioTransport::StdioTransport(int input, int output, const std::string& loggerLabel)
    : input_(input), output_(output), watchedOutput_(output), logger_(loggerFor(loggerLabel)) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) == 0) {
    wakeRead_ = fds[0];
    wakeWrite_ = fds[1];
  }
  caughtUpEvent_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

StdioTransport::~StdioTransport() {
  if (wakeRead_ >= 0) ::close(wakeRead_);
  if (wakeWrite_ >= 0) ::close(wakeWrite_);
  if (caughtUpEvent_ >= 0) ::close(caughtUpEvent_);
}

void StdioTransport::alsoService(int fd, std::function<void()> onReadable, std::function<void()> onEnd) {
  servicedFd_ = fd;
  onServicedReadable_ = std::move(onReadable);
  onEnd_ = std::move(onEnd);
}

std::optional<std::string_view> StdioTransport::ended() {
  if (auto onEnd = std::exchange(onEnd_, nullptr)) onEnd();
  return std::nullopt;
}

std::optional<std::string_view> StdioTransport::next() {
  for (;;) {
    // A client that no longer reads its answers is done: what it sends from
    // then on is nobody's to run, however fast it comes.
    if (outputBroken_.load()) return ended();
    // Held back, not even a line read already is handed out: what it would
    // start adds to what the client has left untaken.
    const bool heldBack = holdsBack();
    if (!heldBack) {
      for (size_t newline; (newline = pending_.find('\n', std::max(consumed_, searched_))) != std::string::npos;) {
        std::string_view line(pending_.data() + consumed_, newline - consumed_);
        consumed_ = newline + 1;
        searched_ = consumed_;
        if (std::exchange(dropping_, false)) {
          refuseLongMessage(droppedHead_, line.substr(line.size() - std::min(line.size(), kCutMessageEnd)));
          continue;
        }
        if (line.size() > kLongestMessage) {
          refuseLongMessage(line.substr(0, kCutMessageEnd), line.substr(line.size() - kCutMessageEnd));
          continue;
        }
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.find_first_not_of(" \t") != std::string_view::npos) return line;
      }
      pending_.erase(0, consumed_);
      consumed_ = 0;
      searched_ = pending_.size();
      // A line longer than any message is let go as it comes; only its end is
      // still looked for. Its first and last bytes are kept, since they may
      // hold the id its refusal is to be sent under.
      if (pending_.size() > kLongestMessage) {
        if (!std::exchange(dropping_, true)) droppedHead_ = pending_.substr(0, kCutMessageEnd);
        pending_.erase(0, pending_.size() - kCutMessageEnd);
        searched_ = pending_.size();
      }
      if (ended_) {
        if (std::exchange(dropping_, false)) refuseLongMessage(droppedHead_, pending_);
        return ended();
      }
    }
    // The input first: poll looks at the descriptors in order, so when it
    // finds a message there, it also finds what the serviced descriptor
    // reported before that message was sent. Negative descriptors are left
    // out by poll itself. Held back, the input is watched only for its
    // client closing it (a hang-up is reported whatever is asked).
    // The output is watched for its reader's going as the input is for its
    // end: asked for no event, it reports only an error (a pipe whose reader
    // closed) or a hang-up (a socket closed whole).
    pollfd fds[5] = {{input_, static_cast<short>(heldBack ? POLLRDHUP : POLLIN), 0},
                     {wakeRead_, POLLIN, 0},
                     {servicedFd_, POLLIN, 0},
                     {heldBack ? caughtUpEvent_ : -1, POLLIN, 0},
                     {watchedOutput_, 0, 0}};
    int ready = pollBriefly(fds);
    if (ready == 0) ready = ::poll(fds, 5, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      logger_->error("poll failed: {}", std::strerror(errno));
      return ended();
    }
    if (wakeRead_ >= 0 && (fds[1].revents & POLLIN)) return ended();
    if (fds[4].revents & POLLNVAL) {
      watchedOutput_ = -1;
    } else if (fds[4].revents) {
      outputFailed("its end of the worker's output was closed");
      return ended();
    }
    if (fds[2].revents & POLLIN) {
      onServicedReadable_();
    } else if (fds[2].revents) {
      // A descriptor gone bad would make every poll return at once.
      servicedFd_ = -1;
      if (auto onEnd = std::exchange(onEnd_, nullptr)) onEnd();
    }
    if (fds[3].revents & POLLIN) {
      eventfd_t drained = 0;
      [[maybe_unused]] int ignored = ::eventfd_read(caughtUpEvent_, &drained);
    }
    if (fds[0].revents & POLLNVAL) return ended();
    if (heldBack) {
      // A client that closed its input while behind may still read what it
      // asked for: what it sent is read on, and its end seen.
      if (fds[0].revents & (POLLHUP | POLLRDHUP | POLLERR)) inputClosed_ = true;
      continue;
    }
    if (fds[0].revents == 0) continue;
    char buffer[65536];
    ssize_t got = ::read(input_, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      logger_->error("read failed: {}", std::strerror(errno));
      return ended();
    }
    if (got == 0) {
      // A last line without its newline still counts.
      ended_ = true;
      if (!pending_.empty()) pending_ += '\n';
      continue;
    }
    pending_.append(buffer, static_cast<size_t>(got));
  }
}

bool StdioTransport::holdsBack() const { return !ended_ && !inputClosed_ && caughtUpEvent_ >= 0 && behind(); }

void StdioTransport::refuseLongMessage(std::string_view head, std::string_view tail) {
  logger_->warn("refused a message longer than {} bytes", kLongestMessage);
  const nlohmann::json id = cutMessageId(head, tail).value_or(nullptr);
  send(JsonText::wire(JsonRpc::error(id, JsonRpc::kInvalidRequest,
                                     "Invalid Request: the message is longer than 4 MiB")));
  droppedHead_.clear();
}

bool StdioTransport::hasWaitingMessage() const { return pending_.find('\n', consumed_) != std::string::npos; }

void StdioTransport::send(const std::string& message) {
  {
    MutexLock lock(outputMutex_);
    if (broken_) return;
    unwritten_ += message.size() + 1;
    if (writing_) {
      queued_.push_back(message);
      return;
    }
    writing_ = true;
  }
  // The first message goes out as it is, without a copy (a tool list is tens
  // of kilobytes); those queued meanwhile follow.
  const std::string* out = &message;
  std::string next;
  for (;;) {
    const bool written = writeOut(*out);
    const int writeError = written ? 0 : errno;
    bool caughtUp = false;
    bool firstFailure = false;
    bool more = false;
    {
      MutexLock lock(outputMutex_);
      const size_t before = unwritten_;
      if (written && !broken_) {
        unwritten_ -= out->size() + 1;
      } else if (!written) {
        firstFailure = !std::exchange(broken_, true);
        if (firstFailure) brokenBy_ = std::string("an answer could not be written: ") + std::strerror(writeError);
        queued_.clear();
        unwritten_ = 0;
      }
      caughtUp = before > kMostUnwritten && unwritten_ <= kMostUnwritten;
      more = !queued_.empty();
      if (more) {
        next = std::move(queued_.front());
        queued_.pop_front();
        out = &next;
      } else {
        writing_ = false;
      }
    }
    if (firstFailure) {
      outputBroken_.store(true);
      close();
    }
    if (caughtUp) {
      if (caughtUpEvent_ >= 0) ::eventfd_write(caughtUpEvent_, 1);
      // What it starts may send too: queued, and written on here.
      if (caughtUp_) caughtUp_();
    }
    if (!more) return;
  }
}

bool StdioTransport::writeOut(const std::string& message) {
  // The message and its newline go out together.
  static const char kNewline = '\n';
  iovec parts[2] = {{const_cast<char*>(message.data()), message.size()}, {const_cast<char*>(&kNewline), 1}};
  iovec* next = parts;
  int count = 2;
  while (count > 0) {
    ssize_t written = ::writev(output_, next, count);
    if (written < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        pollfd out{output_, POLLOUT, 0};
        ::poll(&out, 1, 1000);
        continue;
      }
      return false;  // the peer is gone
    }
    auto done = static_cast<size_t>(written);
    for (; count > 0 && done >= next->iov_len; ++next, --count) done -= next->iov_len;
    if (count > 0) {
      next->iov_base = static_cast<char*>(next->iov_base) + done;
      next->iov_len -= done;
    }
  }
  return true;
}

void StdioTransport::outputFailed(const std::string& why) {
  {
    MutexLock lock(outputMutex_);
    if (std::exchange(broken_, true)) return;
    brokenBy_ = why;
    // Nothing waiting is written: a message being written fails by itself.
    queued_.clear();
    unwritten_ = 0;
  }
  outputBroken_.store(true);
}

bool StdioTransport::answersWaiting() const {
  MutexLock lock(outputMutex_);
  return unwritten_ > 0;
}

bool StdioTransport::behind() const {
  MutexLock lock(outputMutex_);
  return unwritten_ > kMostUnwritten;
}

void StdioTransport::whenCaughtUp(std::function<void()> caughtUp) { caughtUp_ = std::move(caughtUp); }

std::optional<std::string> StdioTransport::outputFailure() const {
  MutexLock lock(outputMutex_);
  if (!broken_) return std::nullopt;
  return brokenBy_;
}

void StdioTransport::close() {
  if (wakeWrite_ >= 0) {
    char byte = 1;
    [[maybe_unused]] ssize_t ignored = ::write(wakeWrite_, &byte, 1);
  }
}

}  // namespace nurlo::mcp
