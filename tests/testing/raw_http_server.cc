/*
 * Accepts loopback connections on one thread and runs the test's handler for each on another. All
 * waits are cut into short steps that look at the shared stopping flag, so the destructor can join
 * the threads once the handlers return. Sockets are shut down when their handler ends but closed
 * only after all the joins, so no descriptor number is reused while a thread may still hold it.
 */
#include "testing/raw_http_server.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace nurlo::testing {

std::string RawHttpServer::Connection::readRequest() {
  std::string text;
  char buffer[65536];
  // Stays npos until the blank line after the head has arrived.
  size_t wanted = std::string::npos;
  while (wanted == std::string::npos || text.size() < wanted) {
    pollfd ready{fd_, POLLIN, 0};
    if (stopping_) return text;
    if (::poll(&ready, 1, 50) <= 0) continue;
    const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
    // A client that closes early leaves the caller with the partial request.
    if (got <= 0) return text;
    text.append(buffer, static_cast<size_t>(got));
    const size_t head = text.find("\r\n\r\n");
    if (wanted == std::string::npos && head != std::string::npos) {
      size_t length = 0;
      if (const size_t at = text.find("Content-Length: "); at != std::string::npos && at < head) {
        length = std::strtoul(text.c_str() + at + 16, nullptr, 10);
      }
      // With the blank line at 40 and a Content-Length of 5, reading goes on to 49 bytes. Without
      // that header the request ends at the blank line.
      wanted = head + 4 + length;
    }
  }
  return text;
}

bool RawHttpServer::Connection::send(std::string_view bytes) {
  while (!bytes.empty()) {
    if (stopping_) return false;
    pollfd ready{fd_, POLLOUT, 0};
    if (::poll(&ready, 1, 50) <= 0) continue;
    // A send may take only part of the bytes. The flag turns a write to a closed connection into
    // an error instead of a SIGPIPE that would end the test.
    const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(sent));
  }
  return true;
}

bool RawHttpServer::Connection::pause(std::chrono::milliseconds time) {
  const auto until = std::chrono::steady_clock::now() + time;
  while (std::chrono::steady_clock::now() < until) {
    if (stopping_) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return !stopping_;
}

RawHttpServer::RawHttpServer(Handler handler) : handler_(std::move(handler)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 16) != 0) {
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  // The port was left at 0, so the system chose a free one, which is read back here.
  socklen_t length = sizeof address;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { acceptAll(); });
}

RawHttpServer::~RawHttpServer() {
  stopping_ = true;
  ::shutdown(listener_, SHUT_RDWR);
  // Joined first, so that neither list can grow while it is walked below.
  acceptor_.join();
  ::close(listener_);
  for (std::thread& thread : served_) thread.join();
  for (int fd : open_) ::close(fd);
}

void RawHttpServer::acceptAll() {
  while (!stopping_) {
    pollfd ready{listener_, POLLIN, 0};
    if (::poll(&ready, 1, 50) <= 0) continue;
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    const int index = accepted_++;
    std::lock_guard lock(mutex_);
    open_.push_back(fd);
    served_.emplace_back([this, fd, index] {
      Connection connection(fd, stopping_);
      // Runs on this thread, so an exception leaving the handler ends the whole test process.
      handler_(connection, index);
      ::shutdown(fd, SHUT_RDWR);
    });
  }
}

}  // namespace nurlo::testing
