/*
 * Checks that a process holding the accepted end of a loopback connection can learn which process
 * connected. Listener takes connections on a port the kernel picks, connectTo makes the client
 * end, and clientOf is asked about the accepted descriptor. The test goes from a client in its own
 * process to one in a forked child, then to descriptors that have no other end.
 */
#include "server/peer_process.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "support/owned_fd.h"
#include "testing/forked_child.h"

namespace nurlo {
namespace {

// A listening socket on the loopback address, and the connections it takes.
struct Listener {
  Listener() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(socket.get(), 8), 0);
    socklen_t length = sizeof address;
    ::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &length);
    // sin_port was zero at bind, so the kernel picked a free port; getsockname has just written it
    // into address, in network byte order.
    port = ntohs(address.sin_port);
  }
  OwnedFd accept() { return OwnedFd(::accept(socket.get(), nullptr, nullptr)); }
  OwnedFd socket{::socket(AF_INET, SOCK_STREAM, 0)};
  int port = 0;
};

OwnedFd connectTo(int port) {
  OwnedFd client(::socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::connect(client.get(), reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  return client;
}

// The process at the other end, whoever it is, and none for what is no
// connection within this machine.
TEST(PeerProcess, NamesTheProcessAtTheOtherEndOfALoopbackConnection) {
  Listener listener;
  // connect returns once the connection waits in the listen backlog, so one thread can connect
  // first and accept afterwards.
  OwnedFd ours = connectTo(listener.port);
  OwnedFd accepted = listener.accept();
  auto self = PeerProcess::clientOf(accepted.get());
  ASSERT_TRUE(self);
  // The space after the id matters: without it process 12 would also match "process 123".
  EXPECT_TRUE(self->starts_with(fmt::format("process {} ", ::getpid()))) << *self;
  // The same process is the same client over every connection.
  OwnedFd again = connectTo(listener.port);
  OwnedFd acceptedAgain = listener.accept();
  EXPECT_EQ(PeerProcess::clientOf(acceptedAgain.get()), self);

  testing::ForkedChild child([&](testing::ForkedChild& side) {
    OwnedFd theirs = connectTo(listener.port);
    side.signal();
    // Holds the child and its socket open until the parent has looked them up; returning sooner
    // would end the very process being asked about.
    side.waitForSignal();
    return 0;
  });
  ASSERT_TRUE(child.waitForSignal());
  OwnedFd fromChild = listener.accept();
  auto other = PeerProcess::clientOf(fromChild.get());
  child.signal();
  ASSERT_TRUE(other);
  EXPECT_TRUE(other->starts_with("process ")) << *other;
  EXPECT_NE(other, self);
  EXPECT_EQ(child.join(), 0);

  int pipe[2];
  ASSERT_EQ(::pipe(pipe), 0);
  EXPECT_EQ(PeerProcess::clientOf(pipe[0]), std::nullopt);
  ::close(pipe[0]);
  ::close(pipe[1]);
  // This one is a TCP socket, unlike the pipe, but it only listens and has no peer.
  EXPECT_EQ(PeerProcess::clientOf(listener.socket.get()), std::nullopt);
}

}  // namespace
}  // namespace nurlo
