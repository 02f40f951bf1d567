#include "peers/peer_process.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__linux__)
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#endif

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "session/process_identity.h"
#include "support/owned_fd.h"

namespace nurlo::PeerProcess {

#if defined(__linux__)
namespace {

// The descriptors of a candidate read in its turn. Every candidate gets the
// same slice each round, so one that holds few is found within a round or
// two whatever the others hold, wherever it stands among them; a folder
// opened for every 16 reads keeps the cost of turns small.
constexpr size_t kSlice = 16;
// Reads between two calls of a search's `between`.
constexpr size_t kReadsBetween = 256;

// Both ends of a connection as the kernel's query takes them: the peer's
// end as its source.
struct Ends {
  int family = AF_UNSPEC;
  std::array<uint32_t, 4> source{}, destination{};
  uint16_t sourcePort = 0, destinationPort = 0;  // network order
};

// An IPv4 address seen through an IPv6 socket (::ffff:a.b.c.d) is an IPv4
// socket at the client's end.
bool unmapped(const sockaddr_in6& address, uint32_t& v4) {
  const auto* bytes = address.sin6_addr.s6_addr;
  if (!std::all_of(bytes, bytes + 10, [](uint8_t b) { return b == 0; }) || bytes[10] != 0xff || bytes[11] != 0xff) {
    return false;
  }
  std::memcpy(&v4, bytes + 12, 4);
  return true;
}

std::optional<Ends> endsOf(int fd) {
  sockaddr_storage local{}, remote{};
  socklen_t localLength = sizeof local, remoteLength = sizeof remote;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) != 0) return std::nullopt;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&remote), &remoteLength) != 0) return std::nullopt;
  Ends ends;
  if (local.ss_family == AF_INET && remote.ss_family == AF_INET) {
    const auto& ours = reinterpret_cast<const sockaddr_in&>(local);
    const auto& theirs = reinterpret_cast<const sockaddr_in&>(remote);
    ends.family = AF_INET;
    ends.source[0] = theirs.sin_addr.s_addr;
    ends.destination[0] = ours.sin_addr.s_addr;
    ends.sourcePort = theirs.sin_port;
    ends.destinationPort = ours.sin_port;
    return ends;
  }
  if (local.ss_family != AF_INET6 || remote.ss_family != AF_INET6) return std::nullopt;
  const auto& ours = reinterpret_cast<const sockaddr_in6&>(local);
  const auto& theirs = reinterpret_cast<const sockaddr_in6&>(remote);
  ends.sourcePort = theirs.sin6_port;
  ends.destinationPort = ours.sin6_port;
  uint32_t source4 = 0, destination4 = 0;
  if (unmapped(theirs, source4) && unmapped(ours, destination4)) {
    ends.family = AF_INET;
    ends.source[0] = source4;
    ends.destination[0] = destination4;
    return ends;
  }
  ends.family = AF_INET6;
  std::memcpy(ends.source.data(), theirs.sin6_addr.s6_addr, 16);
  std::memcpy(ends.destination.data(), ours.sin6_addr.s6_addr, 16);
  return ends;
}

// The states of the socket at a connection's other end while a process may
// hold it: connected, or closing after one side has shut.
constexpr uint32_t kConnectedStates = (1u << TCP_ESTABLISHED) | (1u << TCP_FIN_WAIT1) | (1u << TCP_FIN_WAIT2) |
                                      (1u << TCP_CLOSE_WAIT) | (1u << TCP_CLOSING) | (1u << TCP_LAST_ACK);

// Whether the address the kernel reports for a socket of `reportedFamily`
// is `asked` of `family`; an IPv4 end may be reported as an IPv6 socket's
// (::ffff:a.b.c.d).
bool sameAddress(int family, const uint32_t (&reported)[4], uint8_t reportedFamily,
                 const std::array<uint32_t, 4>& asked) {
  if (family == AF_INET6) return reportedFamily == AF_INET6 && std::equal(asked.begin(), asked.end(), reported);
  if (reportedFamily == AF_INET) return reported[0] == asked[0];
  return reportedFamily == AF_INET6 && reported[0] == 0 && reported[1] == 0 && reported[2] == htonl(0xffff) &&
         reported[3] == asked[0];
}

// Whether the kernel's answer is the socket at the other end of the
// connection with `ends`: connected, its own end the peer's and its peer
// the connection's.
bool isOtherEnd(const inet_diag_msg& found, const Ends& ends) {
  return found.idiag_state < 32 && (kConnectedStates & (1u << found.idiag_state)) != 0 &&
         found.id.idiag_sport == ends.sourcePort && found.id.idiag_dport == ends.destinationPort &&
         sameAddress(ends.family, found.id.idiag_src, found.idiag_family, ends.source) &&
         sameAddress(ends.family, found.id.idiag_dst, found.idiag_family, ends.destination);
}

// Sends one question to the kernel over netlink and receives the first
// message of its answer into `answer`; null when either way failed.
const nlmsghdr* askKernel(int netlink, const void* query, size_t length, std::array<char, 1024>& answer) {
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(netlink, query, length, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) !=
      static_cast<ssize_t>(length)) {
    return nullptr;
  }
  const ssize_t got = ::recv(netlink, answer.data(), answer.size(), 0);
  if (got < static_cast<ssize_t>(sizeof(nlmsghdr))) return nullptr;
  const auto* header = reinterpret_cast<const nlmsghdr*>(answer.data());
  return NLMSG_OK(header, static_cast<unsigned>(got)) ? header : nullptr;
}

// The peer's socket, asked of the kernel by its exact ends (no listing of
// every socket). `answered` tells whether the kernel answered at all, so
// that a socket no descriptor holds is told from a question that failed.
std::optional<Socket> peerSocket(const Ends& ends, bool& answered) {
  answered = false;
  OwnedFd netlink(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  if (!netlink) return std::nullopt;
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } query{};
  query.header.nlmsg_len = sizeof query;
  query.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  query.header.nlmsg_flags = NLM_F_REQUEST;
  query.request.sdiag_family = static_cast<uint8_t>(ends.family);
  query.request.sdiag_protocol = IPPROTO_TCP;
  query.request.idiag_states = ~0u;
  query.request.id.idiag_sport = ends.sourcePort;
  query.request.id.idiag_dport = ends.destinationPort;
  std::memcpy(query.request.id.idiag_src, ends.source.data(), sizeof query.request.id.idiag_src);
  std::memcpy(query.request.id.idiag_dst, ends.destination.data(), sizeof query.request.id.idiag_dst);
  query.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  query.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  alignas(nlmsghdr) std::array<char, 1024> answer{};
  const nlmsghdr* header = askKernel(netlink.get(), &query, sizeof query, answer);
  if (!header) return std::nullopt;
  if (header->nlmsg_type == NLMSG_ERROR && header->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr))) {
    // No socket has those ends any longer.
    answered = static_cast<const nlmsgerr*>(NLMSG_DATA(header))->error == -ENOENT;
    return std::nullopt;
  }
  if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY || header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) {
    return std::nullopt;
  }
  answered = true;
  const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
  if (found->idiag_inode == 0) return std::nullopt;  // closing: no descriptor holds it now
  // Asked about ends no connection has, the kernel answers with the socket
  // listening at them: its holder is no client of this connection.
  if (!isOtherEnd(*found, ends)) return std::nullopt;
  return Socket{found->idiag_inode, found->idiag_uid};
}

// Reads made in one search, and the caller's other work fitted in between.
class Reads {
 public:
  Reads(size_t most, const std::function<void()>& between) : most_(most), between_(between) {}
  // Counts one read; false when none may be made any more.
  bool spend() {
    if (made_ >= most_) return false;
    ++made_;
    if (++sinceBetween_ >= kReadsBetween && between_) {
      sinceBetween_ = 0;
      between_();
    }
    return true;
  }
  size_t made() const { return made_; }

 private:
  const size_t most_;
  const std::function<void()>& between_;
  size_t made_ = 0;
  size_t sinceBetween_ = 0;
};

struct Candidate {
  pid_t pid = 0;
  off_t position = 0;  // in its descriptor folder: where the next slice begins
  bool done = false;   // every descriptor read, or gone
};

using Wanted = std::unordered_map<uint64_t, const Socket*>;

std::optional<uint64_t> socketInode(std::string_view link) {
  constexpr std::string_view kPrefix = "socket:[";
  if (!link.starts_with(kPrefix) || !link.ends_with(']')) return std::nullopt;
  uint64_t inode = 0;
  const char* first = link.data() + kPrefix.size();
  const char* last = link.data() + link.size() - 1;
  auto [end, error] = std::from_chars(first, last, inode);
  if (error != std::errc() || end != last) return std::nullopt;
  return inode;
}

// Reads the next slice of `candidate`'s descriptors; false once no more
// reads may be made.
bool readSlice(Candidate& candidate, Wanted& wanted, Reads& reads,
               const std::function<void(const Socket&, pid_t)>& found) {
  if (!reads.spend()) return false;
  OwnedFd folder(::open(fmt::format("/proc/{}/fd", candidate.pid).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder || (candidate.position != 0 && ::lseek(folder.get(), candidate.position, SEEK_SET) < 0)) {
    candidate.done = true;
    return true;
  }
  // Room for about a slice of entries (32 bytes each for names of up to 12
  // digits), so the kernel lists little more than is read.
  alignas(dirent64) std::array<char, kSlice * 32> entries;
  std::array<char, 64> target{};
  size_t taken = 0;
  while (taken < kSlice) {
    const ssize_t got = ::getdents64(folder.get(), entries.data(), entries.size());
    if (got <= 0) {
      candidate.done = true;
      return true;
    }
    for (ssize_t offset = 0; offset < got && taken < kSlice;) {
      const auto* entry = reinterpret_cast<const dirent64*>(entries.data() + offset);
      offset += entry->d_reclen;
      candidate.position = entry->d_off;
      if (entry->d_name[0] == '.') continue;
      if (!reads.spend()) return false;
      ++taken;
      const ssize_t length = ::readlinkat(folder.get(), entry->d_name, target.data(), target.size());
      if (length <= 0) continue;
      auto inode = socketInode(std::string_view(target.data(), static_cast<size_t>(length)));
      if (!inode) continue;
      auto wantedOne = wanted.find(*inode);
      if (wantedOne == wanted.end()) continue;
      const Socket& socket = *wantedOne->second;
      wanted.erase(wantedOne);
      found(socket, candidate.pid);
      if (wanted.empty()) return true;
    }
  }
  return true;
}

// The processes of the users `uids`, each looked at costing one read.
std::vector<Candidate> processesOf(const std::vector<uint32_t>& uids, Reads& reads) {
  std::vector<Candidate> candidates;
  OwnedFd proc(::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!proc) return candidates;
  DIR* listing = ::fdopendir(proc.get());
  if (!listing) return candidates;
  const int procFolder = proc.release();
  while (dirent* entry = ::readdir(listing)) {
    pid_t pid = 0;
    const char* name = entry->d_name;
    auto [end, error] = std::from_chars(name, name + std::strlen(name), pid);
    if (error != std::errc() || *end != '\0') continue;
    if (!reads.spend()) break;
    struct stat info {};
    if (::fstatat(procFolder, name, &info, 0) != 0 || std::ranges::find(uids, info.st_uid) == uids.end()) continue;
    candidates.push_back(Candidate{pid});
  }
  ::closedir(listing);
  return candidates;
}

// Whether the kernel routes `address` (`length` bytes of `family`) to this
// machine, leaving by interface `interface` when it is a link's own (0:
// any); none when it can't be asked.
std::optional<bool> routedHere(int family, const void* address, size_t length, uint32_t interface) {
  OwnedFd netlink(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_ROUTE));
  if (!netlink) return std::nullopt;
  struct {
    nlmsghdr header;
    rtmsg route;
    std::array<char, 64> attributes;
  } query{};
  query.header.nlmsg_len = NLMSG_LENGTH(sizeof query.route);
  query.header.nlmsg_type = RTM_GETROUTE;
  query.header.nlmsg_flags = NLM_F_REQUEST;
  query.route.rtm_family = static_cast<uint8_t>(family);
  query.route.rtm_dst_len = static_cast<uint8_t>(length * 8);
  auto add = [&](unsigned short type, const void* data, size_t size) {
    auto* attribute = reinterpret_cast<rtattr*>(reinterpret_cast<char*>(&query) + NLMSG_ALIGN(query.header.nlmsg_len));
    attribute->rta_type = type;
    attribute->rta_len = static_cast<unsigned short>(RTA_LENGTH(size));
    std::memcpy(RTA_DATA(attribute), data, size);
    query.header.nlmsg_len = NLMSG_ALIGN(query.header.nlmsg_len) + RTA_ALIGN(attribute->rta_len);
  };
  add(RTA_DST, address, length);
  if (interface != 0) add(RTA_OIF, &interface, sizeof interface);
  alignas(nlmsghdr) std::array<char, 1024> answer{};
  const nlmsghdr* header = askKernel(netlink.get(), &query, query.header.nlmsg_len, answer);
  if (!header) return std::nullopt;
  if (header->nlmsg_type == NLMSG_ERROR && header->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr))) {
    // No route at all: nowhere this machine could reach, least of all itself.
    const int error = -static_cast<const nlmsgerr*>(NLMSG_DATA(header))->error;
    if (error == ENETUNREACH || error == EHOSTUNREACH) return false;
    return std::nullopt;
  }
  if (header->nlmsg_type != RTM_NEWROUTE || header->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg))) return std::nullopt;
  return static_cast<const rtmsg*>(NLMSG_DATA(header))->rtm_type == RTN_LOCAL;
}

}  // namespace

std::optional<Socket> peerOf(int fd) {
  auto ends = endsOf(fd);
  if (!ends) return std::nullopt;
  bool answered = false;
  return peerSocket(*ends, answered);
}

bool peerLeft(int fd, std::optional<uint64_t> inode) {
  auto ends = endsOf(fd);
  if (!ends) return false;
  bool answered = false;
  auto now = peerSocket(*ends, answered);
  return answered && (!now || (inode && now->inode != *inode));
}

size_t findHolders(std::span<const Socket> wanted, size_t mostReads, std::span<const pid_t> among,
                   const std::function<void(const Socket&, pid_t)>& found, const std::function<void()>& between) {
  Wanted left;
  std::vector<uint32_t> uids;
  for (const Socket& socket : wanted) {
    left.emplace(socket.inode, &socket);
    if (std::ranges::find(uids, socket.uid) == uids.end()) uids.push_back(socket.uid);
  }
  Reads reads(mostReads, between);
  if (left.empty()) return 0;
  std::vector<Candidate> candidates;
  if (among.empty()) {
    candidates = processesOf(uids, reads);
  } else {
    for (pid_t pid : among) candidates.push_back(Candidate{pid});
  }
  for (;;) {
    bool unread = false;
    for (Candidate& candidate : candidates) {
      if (candidate.done) continue;
      if (!readSlice(candidate, left, reads, found) || left.empty()) return reads.made();
      unread = unread || !candidate.done;
    }
    if (!unread) return reads.made();
  }
}

std::optional<std::string> nameOf(pid_t pid) {
  auto start = ProcessIdentity::startTime(pid);
  if (!start) return std::nullopt;
  return fmt::format("process {} {}", pid, *start);
}

#else

namespace {
// Only the loopback addresses are known to be this machine's.
std::optional<bool> routedHere(int, const void*, size_t, uint32_t) { return false; }
}  // namespace

std::optional<Socket> peerOf(int) { return std::nullopt; }
bool peerLeft(int, std::optional<uint64_t>) { return false; }
size_t findHolders(std::span<const Socket>, size_t, std::span<const pid_t>,
                   const std::function<void(const Socket&, pid_t)>&, const std::function<void()>&) {
  return 0;
}
std::optional<std::string> nameOf(pid_t) { return std::nullopt; }

#endif

bool onThisMachine(std::string_view address) {
  const size_t percent = address.find('%');
  const std::string text(address.substr(0, percent));
  uint32_t interface = 0;
  if (percent != std::string_view::npos) {
    const std::string zone(address.substr(percent + 1));
    interface = ::if_nametoindex(zone.c_str());
    if (interface == 0) std::from_chars(zone.data(), zone.data() + zone.size(), interface);
  }
  in_addr v4{};
  if (::inet_pton(AF_INET, text.c_str(), &v4) == 1) {
    if ((ntohl(v4.s_addr) >> 24) == 127) return true;
    return routedHere(AF_INET, &v4, sizeof v4, 0).value_or(true);
  }
  sockaddr_in6 v6{};
  if (::inet_pton(AF_INET6, text.c_str(), &v6.sin6_addr) != 1) return true;
  if (IN6_IS_ADDR_LOOPBACK(&v6.sin6_addr)) return true;
  if (IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr)) {
    uint32_t mapped = 0;
    std::memcpy(&mapped, v6.sin6_addr.s6_addr + 12, sizeof mapped);
    if ((ntohl(mapped) >> 24) == 127) return true;
    return routedHere(AF_INET, &mapped, sizeof mapped, 0).value_or(true);
  }
  return routedHere(AF_INET6, &v6.sin6_addr, sizeof v6.sin6_addr, interface).value_or(true);
}

}  // namespace nurlo::PeerProcess
