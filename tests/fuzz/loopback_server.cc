/*
 * Hands out canned bytes over loopback TCP, one connection at a time: the constructor binds and
 * starts the thread, and serve() copies the stored answer at each accept, so answerWith must come
 * before the client connects.
 */
#include "loopback_server.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "fuzz_environment.h"

namespace nurlo::fuzzing {

LoopbackServer::LoopbackServer(Waits waits) : waits_(waits) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // Port 0 lets the kernel pick a free port, which getsockname reads back.
  require(listener_ >= 0 && ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
              ::listen(listener_, 16) == 0 &&
              ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) == 0,
          "the local server cannot listen");
  port_ = ntohs(address.sin_port);
  // The detached thread keeps using this object, so it must never be destroyed.
  std::thread([this] { serve(); }).detach();
}

void LoopbackServer::answerWith(std::string answer) {
  MutexLock lock(mutex_);
  answer_ = std::move(answer);
}

void LoopbackServer::serve() {
  for (;;) {
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    std::string answer;
    {
      MutexLock lock(mutex_);
      answer = answer_;
    }
    char buffer[16384];
    std::string heard;
    bool spoke = false;
    while (!spoke) {
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      heard.append(buffer, static_cast<size_t>(n));
      // Searching all of `heard` finds a blank line split across two reads.
      spoke = waits_ == Waits::firstBytes || heard.find("\r\n\r\n") != std::string::npos;
    }
    if (spoke || waits_ == Waits::requestHead) {
      for (size_t sent = 0; sent < answer.size();) {
        // Without MSG_NOSIGNAL, a client that hung up would kill the process by SIGPIPE.
        const ssize_t n = ::send(fd, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
      }
    }
    ::shutdown(fd, SHUT_WR);
    // Closing with unread input could reset the connection and lose the answer's tail.
    while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
    }
    ::close(fd);
  }
}

}  // namespace nurlo::fuzzing
