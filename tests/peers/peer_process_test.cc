#include "peers/peer_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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
    port = ntohs(address.sin_port);
  }
  OwnedFd accept() { return OwnedFd(::accept(socket.get(), nullptr, nullptr)); }
  OwnedFd socket{::socket(AF_INET, SOCK_STREAM, 0)};
  int port = 0;
};

// A connection to `port` on the loopback address, from `from` (any port of
// it) when one is named.
OwnedFd connectTo(int port, std::optional<in_addr_t> from = std::nullopt) {
  OwnedFd client(::socket(AF_INET, SOCK_STREAM, 0));
  if (from) {
    sockaddr_in end{};
    end.sin_family = AF_INET;
    end.sin_addr.s_addr = htonl(*from);
    EXPECT_EQ(::bind(client.get(), reinterpret_cast<sockaddr*>(&end), sizeof end), 0) << std::strerror(errno);
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::connect(client.get(), reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  return client;
}

// The holder of `socket` among `among` (every process of its user when
// empty), within `reads`; and the reads made.
std::pair<std::optional<pid_t>, size_t> holderOf(const PeerProcess::Socket& socket, size_t reads,
                                                 std::vector<pid_t> among = {}) {
  std::optional<pid_t> holder;
  size_t made = PeerProcess::findHolders(std::span(&socket, 1), reads, among,
                                         [&](const PeerProcess::Socket&, pid_t pid) { holder = pid; });
  return {holder, made};
}

// The process at the other end, whoever it is, and none for what is no
// connection within this machine.
TEST(PeerProcess, NamesTheProcessAtTheOtherEndOfALoopbackConnection) {
  Listener listener;
  OwnedFd ours = connectTo(listener.port);
  OwnedFd accepted = listener.accept();
  auto socket = PeerProcess::peerOf(accepted.get());
  ASSERT_TRUE(socket);
  EXPECT_EQ(socket->uid, ::getuid());
  EXPECT_EQ(holderOf(*socket, 1 << 20).first, ::getpid());
  auto self = PeerProcess::nameOf(::getpid());
  ASSERT_TRUE(self);
  EXPECT_TRUE(self->starts_with(fmt::format("process {} ", ::getpid()))) << *self;
  // The same process is the same client over every connection.
  EXPECT_EQ(PeerProcess::nameOf(::getpid()), self);

  testing::ForkedChild child([&](testing::ForkedChild& side) {
    OwnedFd theirs = connectTo(listener.port);
    side.signal();
    side.waitForSignal();
    return 0;
  });
  ASSERT_TRUE(child.waitForSignal());
  OwnedFd fromChild = listener.accept();
  auto theirs = PeerProcess::peerOf(fromChild.get());
  ASSERT_TRUE(theirs);
  auto other = holderOf(*theirs, 1 << 20).first;
  ASSERT_TRUE(other);
  EXPECT_NE(*other, ::getpid());
  EXPECT_NE(PeerProcess::nameOf(*other), self);
  child.signal();
  EXPECT_EQ(child.join(), 0);

  int pipe[2];
  ASSERT_EQ(::pipe(pipe), 0);
  EXPECT_EQ(PeerProcess::peerOf(pipe[0]), std::nullopt);
  ::close(pipe[0]);
  ::close(pipe[1]);
  EXPECT_EQ(PeerProcess::peerOf(listener.socket.get()), std::nullopt);
}

// The kernel, asked about ends no socket has any longer, answers with the
// socket listening at them: a connection whose client has gone, when a
// program here has since come to listen at the client's old address and
// port, names no process (that program is no client), nor does one whose
// client has closed its socket; either client has left.
TEST(PeerProcess, NamesNoSocketThatIsNotTheConnectionsOtherEnd) {
  Listener listener;
  // The client's end is on a loopback address of its own: once it has gone,
  // its port on 127.0.0.1 may be any other connection's at once (a busy
  // machine's connections take ports that have just come free), which would
  // keep the squatter below from listening there, but none takes one here.
  const in_addr_t own = (127u << 24) | (77u << 16) | (static_cast<in_addr_t>(::getpid()) & 0xfffe) | 2u;
  OwnedFd client = connectTo(listener.port, own);
  sockaddr_in clientEnd{};
  socklen_t length = sizeof clientEnd;
  ASSERT_EQ(::getsockname(client.get(), reinterpret_cast<sockaddr*>(&clientEnd), &length), 0);
  OwnedFd accepted = listener.accept();
  auto named = PeerProcess::peerOf(accepted.get());
  ASSERT_TRUE(named);
  EXPECT_FALSE(PeerProcess::peerLeft(accepted.get(), named->inode));
  EXPECT_FALSE(PeerProcess::peerLeft(accepted.get(), std::nullopt)) << "a client never named, still there";
  // Closed, its end lingers for a second at most, naming no socket meanwhile.
  const int linger = 1;
  ASSERT_EQ(::setsockopt(client.get(), IPPROTO_TCP, TCP_LINGER2, &linger, sizeof linger), 0);
  client = OwnedFd();
  EXPECT_EQ(PeerProcess::peerOf(accepted.get()), std::nullopt);
  EXPECT_TRUE(PeerProcess::peerLeft(accepted.get(), named->inode));
  EXPECT_TRUE(PeerProcess::peerLeft(accepted.get(), std::nullopt)) << "a client never named, gone";

  // Once it has gone, a program here listens where it was.
  OwnedFd squatter(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (::bind(squatter.get(), reinterpret_cast<sockaddr*>(&clientEnd), sizeof clientEnd) != 0) {
    ASSERT_EQ(errno, EADDRINUSE) << std::strerror(errno);
    ASSERT_LT(std::chrono::steady_clock::now(), until) << "the closed end never went";
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(::listen(squatter.get(), 1), 0);
  auto squatting = PeerProcess::peerOf(accepted.get());
  EXPECT_EQ(squatting, std::nullopt) << "named the listening socket " << squatting->inode;
  EXPECT_TRUE(PeerProcess::peerLeft(accepted.get(), named->inode));
}

// A peer at any address of this machine is a process here, whatever
// address it bound; one at another machine's address is not.
TEST(PeerProcess, TellsThisMachinesAddressesFromOthers) {
  std::vector<std::pair<std::string, bool>> cases = {
      {"127.0.0.1", true},         {"127.3.4.5", true},      {"::1", true},
      {"::ffff:127.0.0.1", true},  {"192.0.2.1", false},     {"198.51.100.7", false},
      {"::ffff:192.0.2.1", false}, {"2001:db8::1", false},
  };
  ifaddrs* all = nullptr;
  ASSERT_EQ(::getifaddrs(&all), 0);
  for (ifaddrs* one = all; one; one = one->ifa_next) {
    if (!one->ifa_addr || !(one->ifa_flags & IFF_UP)) continue;
    char text[INET6_ADDRSTRLEN] = {};
    if (one->ifa_addr->sa_family == AF_INET) {
      ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(one->ifa_addr)->sin_addr, text, sizeof text);
      cases.emplace_back(text, true);
      cases.emplace_back(std::string("::ffff:") + text, true);
    } else if (one->ifa_addr->sa_family == AF_INET6) {
      const auto* v6 = reinterpret_cast<sockaddr_in6*>(one->ifa_addr);
      ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
      // A link's own address is named with its link, as a socket reports it.
      cases.emplace_back(v6->sin6_scope_id != 0 ? fmt::format("{}%{}", text, one->ifa_name) : text, true);
    }
  }
  ::freeifaddrs(all);
  for (const auto& [address, here] : cases) EXPECT_EQ(PeerProcess::onThisMachine(address), here) << address;
}

// Processes that hold many descriptors, and a crowd that holds a few dozen
// each and never connects, all looked at first, cost a look for one that
// holds few a slice each, not all they hold: it is found within one turn of
// slices, however many come before it; and a look stops at its bound, its
// socket not found.
TEST(PeerProcess, ALookCostsTheOthersASliceEachAndStopsAtItsBound) {
  constexpr int kHeld = 5'000;
  constexpr int kCrowd = 40;
  rlimit descriptors{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &descriptors), 0);
  if (descriptors.rlim_max != RLIM_INFINITY && descriptors.rlim_max < kHeld + 100) GTEST_SKIP() << "too few descriptors";
  descriptors.rlim_cur = std::max<rlim_t>(descriptors.rlim_cur, kHeld + 100);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &descriptors), 0);
  Listener listener;
  // Each child holds `held` descriptors, then connects once when `connects`.
  auto child = [&](int held, bool connects) {
    return std::make_unique<testing::ForkedChild>([&listener, held, connects](testing::ForkedChild& side) {
      int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
      for (int i = 1; i < held; ++i) ::fcntl(null, F_DUPFD_CLOEXEC, 0);
      OwnedFd theirs;
      if (connects) theirs = connectTo(listener.port);
      side.signal();
      side.waitForSignal();
      return 0;
    });
  };
  // The process holding few comes first, so that it inherits few of ours.
  auto few = child(1, true);
  ASSERT_TRUE(few->waitForSignal());
  OwnedFd accepted = listener.accept();
  auto socket = PeerProcess::peerOf(accepted.get());
  ASSERT_TRUE(socket);
  auto fewPid = holderOf(*socket, 1 << 20).first;
  ASSERT_TRUE(fewPid);

  std::vector<std::unique_ptr<testing::ForkedChild>> others;
  std::vector<pid_t> among;
  std::vector<PeerProcess::Socket> hoarded;
  for (int i = 0; i < 4; ++i) {
    others.push_back(child(kHeld, true));
    ASSERT_TRUE(others.back()->waitForSignal());
    OwnedFd hoarder = listener.accept();
    auto theirs = PeerProcess::peerOf(hoarder.get());
    ASSERT_TRUE(theirs);
    auto holder = holderOf(*theirs, 1 << 20).first;
    ASSERT_TRUE(holder);
    among.push_back(*holder);
    hoarded.push_back(*theirs);
  }
  for (int i = 0; i < kCrowd; ++i) {
    others.push_back(child(64, false));
    ASSERT_TRUE(others.back()->waitForSignal());
    among.push_back(others.back()->pid());
  }
  among.push_back(*fewPid);

  // Read in full, one after the other, the others would cost 22,560 reads;
  // their first 64 each, 2,820.
  const size_t turn = among.size() * (1 + 16);
  auto [found, reads] = holderOf(*socket, 2 * turn, among);
  EXPECT_EQ(found, fewPid);
  EXPECT_LE(reads, turn) << "reads made";

  auto [notFound, spent] = holderOf(hoarded.front(), 1'000, among);
  EXPECT_EQ(notFound, std::nullopt);
  EXPECT_EQ(spent, 1'000u);
  for (auto& other : others) other->signal();
  few->signal();
}

}  // namespace
}  // namespace nurlo
