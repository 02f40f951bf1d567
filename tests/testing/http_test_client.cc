/*
 * Speaks HTTP/1.1 to a loopback server over one blocking socket, with OpenSSL on top when asked.
 * Received bytes pass through fill() into buffer_, and readHead() and readBody() cut their share
 * off its front, so the start of a following response stays for the next call. A head has to be
 * read before its body, because its headers say how the body is framed. ended_ marks a finished
 * stream, which is how waitForClose() tells a close from a time-out. The free functions at the end
 * pick a port for a server and build request headers.
 */
#include "testing/http_test_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fstream>
#include <mutex>
#include <random>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace nurlo::testing {
namespace {

// Without the size check "Content" would equal "Content-Length", since only a.size() characters
// are compared.
bool sameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

// The first match wins when a header is repeated; the others can be read from headers.
std::optional<std::string> HTTPTestResponse::header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (sameName(key, name)) return value;
  }
  return std::nullopt;
}

HTTPTestClient::HTTPTestClient(const std::string& address, int port, std::optional<TLS> tls,
                               std::optional<std::string> from) {
  if (address != "127.0.0.1" && address != "::1") throw std::invalid_argument("tests talk to loopback only");
  bool v6 = address == "::1";
  fd_ = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (from) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    if (v6 || ::inet_pton(AF_INET, from->c_str(), &local.sin_addr) != 1) {
      throw std::invalid_argument("a client binds another IPv4 address of this machine only");
    }
    // The local port is left at 0, so the kernel picks it. A failed bind returns with connected_
    // still false.
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) return;
  }
  int result;
  if (v6) {
    sockaddr_in6 to{};
    to.sin6_family = AF_INET6;
    to.sin6_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET6, "::1", &to.sin6_addr);
    result = ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to);
  } else {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    result = ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }
  connected_ = result == 0;
  if (!connected_ || !tls) return;
  context_ = SSL_CTX_new(TLS_client_method());
  SSL_CTX_set_verify(context_, SSL_VERIFY_NONE, nullptr);
  // The minimum is set to TLS 1.0 as well, since a maximum below the minimum would leave no
  // version to offer.
  if (tls->maxVersion) {
    SSL_CTX_set_min_proto_version(context_, TLS1_VERSION);
    SSL_CTX_set_max_proto_version(context_, static_cast<uint16_t>(tls->maxVersion));
  }
  ssl_ = SSL_new(context_);
  SSL_set_fd(ssl_, fd_);
  // From here connected_ covers the handshake too: a TCP connection whose handshake fails counts
  // as not connected.
  connected_ = SSL_connect(ssl_) == 1;
  // OpenSSL's error queue belongs to the thread, and an entry left in it could mislead a later
  // SSL_get_error().
  ERR_clear_error();
}

HTTPTestClient::~HTTPTestClient() {
  if (ssl_) SSL_free(ssl_);
  if (context_) SSL_CTX_free(context_);
  // SSL_set_fd() doesn't hand over the descriptor, so SSL_free() leaves it open and it is closed
  // here.
  if (fd_ >= 0) ::close(fd_);
}

bool HTTPTestClient::sendRaw(const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    // One write may take only part of the bytes, hence the loop. MSG_NOSIGNAL makes a plain send
    // to a closed peer fail with EPIPE instead of raising SIGPIPE.
    ssize_t n = ssl_ ? SSL_write(ssl_, bytes.data() + sent, static_cast<int>(bytes.size() - sent))
                     : ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) {
      if (!ssl_ && errno == EINTR) continue;
      return false;  // the server has closed; the read side reports it
    }
    sent += static_cast<size_t>(n);
  }
  return true;
}

std::string requestText(const HTTPTestRequest& request) {
  std::string text = request.method + " " + request.target + " HTTP/1.1\r\n";
  bool hasLength = false;
  for (const auto& [name, value] : request.headers) {
    text += name + ": " + value + "\r\n";
    hasLength = hasLength || sameName(name, "Content-Length");
  }
  // A Content-Length given by the test is kept as it is, even one that doesn't match the body. A
  // POST with an empty body gets "Content-Length: 0"; a GET without a body gets none.
  if (!hasLength && (!request.body.empty() || request.method == "POST")) {
    text += "Content-Length: " + std::to_string(request.body.size()) + "\r\n";
  }
  text += "\r\n" + request.body;
  return text;
}

void HTTPTestClient::send(const HTTPTestRequest& request) { sendRaw(requestText(request)); }

size_t HTTPTestClient::sendAndClose(const std::string& bytes) {
  // Room for all of it, so that none is held back for want of the server's reading.
  const int room = static_cast<int>(std::min<size_t>(bytes.size() + 65536, INT_MAX / 2));
  ::setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t put = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
    // A full send buffer ends the loop like a failure does, because MSG_DONTWAIT reports it
    // instead of waiting.
    if (put <= 0) break;
    sent += static_cast<size_t>(put);
  }
  ::close(std::exchange(fd_, -1));
  // fd_ is -1 by now, so the destructor doesn't close a number that may since belong to another
  // descriptor.
  connected_ = false;
  ended_ = true;
  return sent;
}

void HTTPTestClient::shutSending() { ::shutdown(fd_, SHUT_WR); }

bool HTTPTestClient::sendRawAndShut(const std::string& bytes) {
  // Held back until the shut, which sends them with the end.
  const int on = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_CORK, &on, sizeof on);
  const bool sent = sendRaw(bytes);
  shutSending();
  return sent;
}

// Does at most one successful read per call, so callers loop until buffer_ holds what they need.
// False with ended_ unset means that the time ran out.
bool HTTPTestClient::fill(std::chrono::steady_clock::time_point deadline) {
  char chunk[16384];
  for (;;) {
    // Bytes OpenSSL has already decrypted no longer show on the socket, so polling for them could
    // wait in vain.
    if (!ssl_ || SSL_pending(ssl_) == 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      // The cast cuts toward zero: a deadline missed by 0.4 ms gives 0, not less, so a time-out of
      // zero still polls once.
      if (left.count() < 0) return false;  // none: what has arrived already
      pollfd input{fd_, POLLIN, 0};
      int ready = ::poll(&input, 1, static_cast<int>(left.count()));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return false;
    }
    ssize_t n = ssl_ ? SSL_read(ssl_, chunk, sizeof chunk) : ::recv(fd_, chunk, sizeof chunk, 0);
    if (n > 0) {
      buffer_.append(chunk, static_cast<size_t>(n));
      return true;
    }
    // OpenSSL needs more from the socket before it can give data; that is no end, so it polls
    // again under the same deadline.
    if (ssl_ && SSL_get_error(ssl_, static_cast<int>(n)) == SSL_ERROR_WANT_READ) continue;
    if (!ssl_ && n < 0 && errno == EINTR) continue;
    ERR_clear_error();
    ended_ = true;
    return false;
  }
}

// Each half gets the full time-out, so with 10 seconds the whole call can take up to 20.
std::optional<HTTPTestResponse> HTTPTestClient::readResponse(std::chrono::milliseconds timeout) {
  auto response = readHead(timeout);
  if (!response || !readBody(*response, timeout)) return std::nullopt;
  return response;
}

std::optional<HTTPTestResponse> HTTPTestClient::readHead(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  size_t headEnd;
  while ((headEnd = buffer_.find("\r\n\r\n")) == std::string::npos) {
    if (!fill(deadline)) return std::nullopt;
  }
  HTTPTestResponse response;
  std::string head = buffer_.substr(0, headEnd);
  buffer_.erase(0, headEnd + 4);
  size_t lineEnd = head.find("\r\n");
  response.statusLine = head.substr(0, lineEnd);
  // In "HTTP/1.1 200 OK" the first space is at 8, so the three characters from 9 give 200.
  // std::stoi throws if they are no number.
  response.status = std::stoi(response.statusLine.substr(response.statusLine.find(' ') + 1, 3));
  // start stands on the line end before the next header, and the 2 skips it. After the last line
  // find() gives npos, which ends the loop. Lines without a colon are dropped.
  for (size_t start = lineEnd; start != std::string::npos && start < head.size();) {
    start += 2;
    size_t end = head.find("\r\n", start);
    std::string line = head.substr(start, end == std::string::npos ? std::string::npos : end - start);
    size_t colon = line.find(':');
    if (colon != std::string::npos) {
      std::string value = line.substr(colon + 1);
      value.erase(0, value.find_first_not_of(' '));
      response.headers.emplace_back(line.substr(0, colon), value);
    }
    start = end;
  }
  return response;
}

// With neither header the body stays empty and nothing is read. After a false on a chunked body,
// the chunks already taken are in response.body, and another call goes on with the next one.
bool HTTPTestClient::readBody(HTTPTestResponse& response, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  if (auto length = response.header("Content-Length")) {
    size_t size = std::stoul(*length);
    while (buffer_.size() < size) {
      if (!fill(deadline)) return false;
    }
    response.body = buffer_.substr(0, size);
    buffer_.erase(0, size);
  } else if (response.header("Transfer-Encoding")) {
    for (;;) {
      size_t end;
      while ((end = buffer_.find("\r\n")) == std::string::npos) {
        if (!fill(deadline)) return false;
      }
      // The size is hexadecimal: for "1a\r\n" end is 2 and size 26, so the chunk takes 2 + 2 + 26
      // + 2 = 32 bytes with both line ends. std::stoul stops at the first other character, which
      // skips a chunk extension.
      size_t size = std::stoul(buffer_.substr(0, end), nullptr, 16);
      while (buffer_.size() < end + 2 + size + 2) {
        if (!fill(deadline)) return false;
      }
      response.body += buffer_.substr(end + 2, size);
      buffer_.erase(0, end + 2 + size + 2);
      if (size == 0) break;
    }
  }
  return true;
}

std::optional<HTTPTestResponse> HTTPTestClient::exchange(const HTTPTestRequest& request) {
  send(request);
  return readResponse();
}

bool HTTPTestClient::waitForClose(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // Only bytes that arrive during the wait count as data; they stay in buffer_ for a later read.
  size_t before = buffer_.size();
  while (fill(deadline)) {
  }
  // The wait's own end is no close: poll's time-out is in whole
  // milliseconds, so a wait that ran out can end a little before the
  // deadline.
  return buffer_.size() == before && ended_;
}

namespace {

// Binds 127.0.0.1:port (0 for one the kernel picks) and gives the port bound, or 0.
int bindAndRelease(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
  int bound = 0;
  // The socket never listens or connects, so closing it frees the port at once.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    bound = ntohs(address.sin_port);
  }
  ::close(fd);
  return bound;
}

int ephemeralPortsStart() {
  std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
  int low = 0;
  // The file holds the low and high ends of the range; only the low one is needed.
  return range >> low ? low : 32768;
}

}  // namespace

int freeLocalPort() {
  // Below the kernel's ephemeral range: a port the suite's thousands of client
  // connections could be given as their own end between this probe and the
  // server's bind would leave the server nowhere to listen. Ten ports are left
  // at the top for a test that holds a run of them.
  static std::mutex mutex;
  static std::mt19937 random{std::random_device{}()};
  const int low = ephemeralPortsStart();
  if (low > 10000 + 1000) {
    // The generator is shared by all threads, and drawing from it changes its state.
    std::lock_guard lock(mutex);
    // With low at 32768 the highest pick is 32757, which leaves 32758 to 32767 below the range.
    std::uniform_int_distribution<int> pick(10000, low - 11);
    for (int attempt = 0; attempt < 200; ++attempt)
      if (int port = bindAndRelease(pick(random))) return port;
  }
  // Reached when there is too little room below the range or 200 picks were all taken; the kernel
  // then chooses.
  return bindAndRelease(0);
}

std::vector<std::pair<std::string, std::string>> mcpPostHeaders(int port) {
  return {{"Host", "127.0.0.1:" + std::to_string(port)},
          {"Accept", "application/json, text/event-stream"},
          {"Content-Type", "application/json"}};
}

}  // namespace nurlo::testing
