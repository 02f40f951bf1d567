/*
 * Names the process or user at the far end of a connected TCP socket. On Linux, clientOf turns the
 * descriptor into a pair of addresses and ports, asks the kernel over netlink for the inode and
 * owner of the peer's socket, then searches /proc for a process with a descriptor linking to that
 * inode. A short list of processes found earlier, shared between calls and guarded by a mutex, is
 * tried before the full walk. When no process can be named, the socket's owner is given instead.
 * On other systems there is no answer.
 */
#include "server/peer_process.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__linux__)
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#endif

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <sstream>

#include <fmt/format.h>

#include "support/owned_fd.h"

namespace nurlo::PeerProcess {

#if defined(__linux__)
namespace {

// Descriptor links read for one connection at most: a machine's processes
// seldom hold more, and a lookup past it costs no more than this.
constexpr size_t kMostLinksRead = 1 << 17;
// Processes that held connections lately, looked at first: a client that
// opens many connections is found among its own few descriptors.
constexpr size_t kRecentClients = 16;

struct Socket {
  uint32_t inode = 0;
  uint32_t uid = 0;
};

// Both ends of a connection as the kernel's query takes them: the peer's
// end as its source.
struct Ends {
  // AF_INET fills only the first word of each address and leaves the rest zero; AF_INET6 fills all
  // four.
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

// The local end of our descriptor is the client's remote end, so the two are swapped here: the
// address from getpeername becomes the source and the one from getsockname the destination.
// Addresses and ports stay in network order, as the kernel's query wants them.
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

// The peer's socket, asked of the kernel by its exact ends (no listing of
// every socket).
std::optional<Socket> peerSocket(const Ends& ends) {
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
  // Every bit set matches a socket in any TCP state, so the state of the connection does not
  // decide whether it is found.
  query.request.idiag_states = ~0u;
  query.request.id.idiag_sport = ends.sourcePort;
  query.request.id.idiag_dport = ends.destinationPort;
  std::memcpy(query.request.id.idiag_src, ends.source.data(), sizeof query.request.id.idiag_src);
  std::memcpy(query.request.id.idiag_dst, ends.destination.data(), sizeof query.request.id.idiag_dst);
  // The cookie would pin the query to one known socket; these values tell the kernel to match by
  // the ends alone.
  query.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  query.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(netlink.get(), &query, sizeof query, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) !=
      static_cast<ssize_t>(sizeof query)) {
    return std::nullopt;
  }
  alignas(nlmsghdr) std::array<char, 1024> answer{};
  ssize_t got = ::recv(netlink.get(), answer.data(), answer.size(), 0);
  // A refusal, such as for an unknown socket, comes back as a message of another type, so the type
  // and length are checked before the payload is read as inet_diag_msg.
  if (got < static_cast<ssize_t>(sizeof(nlmsghdr))) return std::nullopt;
  const auto* header = reinterpret_cast<const nlmsghdr*>(answer.data());
  if (!NLMSG_OK(header, static_cast<unsigned>(got)) || header->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
      header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) {
    return std::nullopt;
  }
  const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
  if (found->idiag_inode == 0) return std::nullopt;  // closing: no descriptor holds it now
  return Socket{found->idiag_inode, found->idiag_uid};
}

// Counts the links read across the processes looked at for one connection.
struct LinkBudget {
  size_t left = kMostLinksRead;
};

// Compares each descriptor link of the process with the wanted text and stops at the first match.
// A process that has gone or may not be read counts as not holding it, and so does one whose links
// remain unread when the budget runs out.
bool holdsSocket(pid_t pid, const std::string& link, LinkBudget& budget) {
  OwnedFd folder(::open(fmt::format("/proc/{}/fd", pid).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return false;
  DIR* listing = ::fdopendir(folder.get());
  if (!listing) return false;
  // The directory stream owns the descriptor from here and closedir closes it; without the release
  // OwnedFd would close it a second time. The number stays usable for readlinkat until then.
  const int descriptors = folder.release();
  bool holds = false;
  std::array<char, 64> target{};
  while (dirent* entry = ::readdir(listing)) {
    if (entry->d_name[0] == '.') continue;
    if (budget.left == 0) break;
    --budget.left;
    ssize_t got = ::readlinkat(descriptors, entry->d_name, target.data(), target.size());
    // readlinkat adds no terminating zero, so lengths are compared first. The longest wanted text,
    // "socket:[4294967295]", has 19 characters, so a link cut off at 64 can't match.
    if (got == static_cast<ssize_t>(link.size()) && std::memcmp(target.data(), link.data(), link.size()) == 0) {
      holds = true;
      break;
    }
  }
  ::closedir(listing);
  return holds;
}

// The start time in clock ticks since boot (field 22 of its stat line).
std::optional<unsigned long long> startTime(pid_t pid) {
  std::ifstream in(fmt::format("/proc/{}/stat", pid));
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  // The second field is the program's name in parentheses and may itself hold spaces or ")", so
  // counting starts after the last ")", where field 3 comes next.
  const size_t close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(line.substr(close + 1));
  std::string field;
  for (int index = 3; index <= 22 && fields >> field; ++index) {
    if (index != 22) continue;
    unsigned long long ticks = 0;
    auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), ticks);
    if (error == std::errc() && end == field.data() + field.size()) return ticks;
  }
  return std::nullopt;
}

// Guards the list below, which is allocated once and never freed, so it stays usable while the
// process is exiting.
std::mutex recentMutex;
std::deque<pid_t>& recentClients() {
  static auto* recent = new std::deque<pid_t>();
  return *recent;
}

// Moves the process to the front without duplicating it; once there are more than 16, the one
// found longest ago drops off.
void noteRecent(pid_t pid) {
  std::lock_guard lock(recentMutex);
  auto& recent = recentClients();
  std::erase(recent, pid);
  recent.push_front(pid);
  if (recent.size() > kRecentClients) recent.pop_back();
}

// One budget covers both the recent processes and the full walk, so the bound holds for the whole
// lookup rather than for each process.
std::optional<pid_t> holderOf(const Socket& socket) {
  const std::string link = fmt::format("socket:[{}]", socket.inode);
  LinkBudget budget;
  std::deque<pid_t> recent;
  {
    // The list is copied so that the slow reading of /proc happens without the lock, and other
    // connections need not wait for it.
    std::lock_guard lock(recentMutex);
    recent = recentClients();
  }
  for (pid_t pid : recent) {
    if (holdsSocket(pid, link, budget)) return pid;
  }
  OwnedFd proc(::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!proc) return std::nullopt;
  DIR* listing = ::fdopendir(proc.get());
  if (!listing) return std::nullopt;
  const int procFolder = proc.release();
  std::optional<pid_t> holder;
  while (dirent* entry = ::readdir(listing)) {
    if (budget.left == 0) break;
    pid_t pid = 0;
    const char* name = entry->d_name;
    auto [end, error] = std::from_chars(name, name + std::strlen(name), pid);
    // Only names that are whole numbers are processes: "4321" passes, "self" does not. Processes
    // tried above are skipped so their links aren't read twice.
    if (error != std::errc() || *end != '\0' || std::ranges::find(recent, pid) != recent.end()) continue;
    // Only the socket's own user's processes can hold it.
    struct stat info {};
    if (::fstatat(procFolder, name, &info, 0) != 0 || info.st_uid != socket.uid) continue;
    if (holdsSocket(pid, link, budget)) {
      holder = pid;
      break;
    }
  }
  ::closedir(listing);
  return holder;
}

}  // namespace

// Gives, for example, "process 4321 987654", or "user 1000" when no holder is found or its start
// time can't be read, as when it exits in between. Only a process that was fully named is
// remembered as recent.
std::optional<std::string> clientOf(int fd) {
  auto ends = endsOf(fd);
  if (!ends) return std::nullopt;
  auto socket = peerSocket(*ends);
  if (!socket) return std::nullopt;
  if (auto pid = holderOf(*socket)) {
    if (auto start = startTime(*pid)) {
      noteRecent(*pid);
      return fmt::format("process {} {}", *pid, *start);
    }
  }
  return fmt::format("user {}", socket->uid);
}

#else

std::optional<std::string> clientOf(int) { return std::nullopt; }

#endif

}  // namespace nurlo::PeerProcess
