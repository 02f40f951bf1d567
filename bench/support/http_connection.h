#pragma once

// One keep-alive HTTP/1.1 connection to a local MCP server, speaking just
// enough of it for the benchmarks: JSON answers with a length, and event
// streams sent chunked.

#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "loopback_socket.h"

namespace nurlo::bench {

class HttpConnection {
 public:
  // In `session` when one is given, else in the one the first answer names.
  explicit HttpConnection(int port, std::string session = "")
      : fd_(LoopbackSocket::connectTo(port)), port_(port), session_(std::move(session)) {
    if (fd_ < 0) {
      std::fprintf(stderr, "cannot connect to 127.0.0.1:%d\n", port);
      std::exit(1);
    }
  }
  ~HttpConnection() { close(fd_); }
  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;

  // Sends the body to /mcp, in the session once one is known.
  void post(const std::string& body) {
    std::string text = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                       "\r\nAccept: application/json, text/event-stream\r\nContent-Type: application/json\r\n"
                       "MCP-Protocol-Version: 2025-06-18\r\n";
    if (!session_.empty()) text += "Mcp-Session-Id: " + session_ + "\r\n";
    text += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    if (send(fd_, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size())) std::abort();
  }

  // Reads one response and returns its head in lower case. A refusal ends the
  // benchmark: counting error answers would measure the wrong thing. The
  // session id, if the response carries one, is kept as sent (ids are
  // compared exactly) for the following requests.
  std::string read() {
    auto [raw, head] = next();
    if (!head.starts_with("http/1.1 200") && !head.starts_with("http/1.1 202")) {
      std::fprintf(stderr, "unexpected HTTP answer:\n%s\n", raw.c_str());
      std::exit(1);
    }
    return head;
  }

  // Reads one response, whatever it says, and returns its status: for the
  // benchmarks whose load is meant to be partly refused.
  int readStatus() {
    auto [raw, head] = next();
    return head.starts_with("http/1.1 ") ? std::atoi(head.c_str() + 9) : 0;
  }

  const std::string& session() const { return session_; }

 private:
  // One response taken from the stream: its head as sent and in lower case.
  std::pair<std::string, std::string> next() {
    size_t end;
    while ((end = buffer_.find("\r\n\r\n")) == std::string::npos) fill();
    std::string raw = buffer_.substr(0, end);
    std::string head = raw;
    for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    buffer_.erase(0, end + 4);
    if (size_t at = head.find("mcp-session-id: "); at != std::string::npos && session_.empty())
      session_ = raw.substr(at + 16, head.find("\r\n", at) - at - 16);
    if (size_t at = head.find("content-length: "); at != std::string::npos) {
      const size_t length = std::stoul(head.substr(at + 16));
      while (buffer_.size() < length) fill();
      buffer_.erase(0, length);
    } else if (head.find("transfer-encoding: chunked") != std::string::npos) {
      for (;;) {
        size_t line;
        while ((line = buffer_.find("\r\n")) == std::string::npos) fill();
        const size_t length = std::stoul(buffer_.substr(0, line), nullptr, 16);
        while (buffer_.size() < line + 2 + length + 2) fill();
        buffer_.erase(0, line + 2 + length + 2);
        if (length == 0) break;
      }
    }
    return {std::move(raw), std::move(head)};
  }

  void fill() {
    char chunk[65536];
    const ssize_t got = recv(fd_, chunk, sizeof chunk, 0);
    if (got <= 0) {
      std::fprintf(stderr, "an HTTP connection closed\n");
      std::exit(1);
    }
    buffer_.append(chunk, static_cast<size_t>(got));
  }

  int fd_;
  int port_;
  std::string buffer_;
  std::string session_;
};

}  // namespace nurlo::bench
