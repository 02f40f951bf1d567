#include "mcp/stdio_transport.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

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

}  // namespace

StdioTransport::StdioTransport(int input, int output, const std::string& loggerLabel)
    : input_(input), output_(output), logger_(loggerFor(loggerLabel)) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) == 0) {
    wakeRead_ = fds[0];
    wakeWrite_ = fds[1];
  }
}

StdioTransport::~StdioTransport() {
  if (wakeRead_ >= 0) ::close(wakeRead_);
  if (wakeWrite_ >= 0) ::close(wakeWrite_);
}

void StdioTransport::receive(const std::function<void(std::string_view)>& onMessage) {
  std::string pending;
  char buffer[65536];
  auto deliverLines = [&] {
    size_t start = 0;
    for (size_t newline; (newline = pending.find('\n', start)) != std::string::npos; start = newline + 1) {
      std::string_view line(pending.data() + start, newline - start);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (line.find_first_not_of(" \t") != std::string_view::npos) onMessage(line);
    }
    pending.erase(0, start);
  };
  for (;;) {
    pollfd fds[2] = {{input_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
    int ready = ::poll(fds, wakeRead_ >= 0 ? 2 : 1, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      logger_->error("poll failed: {}", std::strerror(errno));
      return;
    }
    if (wakeRead_ >= 0 && (fds[1].revents & POLLIN)) return;
    if (fds[0].revents & POLLNVAL) return;
    ssize_t got = ::read(input_, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      logger_->error("read failed: {}", std::strerror(errno));
      return;
    }
    if (got == 0) {
      if (!pending.empty()) {
        pending += '\n';
        deliverLines();
      }
      return;
    }
    pending.append(buffer, static_cast<size_t>(got));
    deliverLines();
  }
}

void StdioTransport::send(const std::string& message) {
  std::lock_guard lock(sendMutex_);
  std::string line = message;
  line += '\n';
  const char* data = line.data();
  size_t left = line.size();
  while (left > 0) {
    ssize_t written = ::write(output_, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        pollfd out{output_, POLLOUT, 0};
        ::poll(&out, 1, 1000);
        continue;
      }
      return;  // the peer is gone; the read side will notice
    }
    data += written;
    left -= static_cast<size_t>(written);
  }
}

void StdioTransport::close() {
  if (wakeWrite_ >= 0) {
    char byte = 1;
    [[maybe_unused]] ssize_t ignored = ::write(wakeWrite_, &byte, 1);
  }
}

}  // namespace nurlo::mcp
