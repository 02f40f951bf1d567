// Which client on this machine holds the other end of a loopback TCP
// connection, found the way `ss -p` finds it: the kernel names the peer's
// socket by its inode, and the process holding that socket has a descriptor
// linking to it. Every client on this machine shares the loopback address,
// so this is what tells one local client's sessions from another's.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace nurlo::PeerProcess {

// The socket at the other end of a connection within this machine.
struct Socket {
  uint64_t inode = 0;
  uint32_t uid = 0;  // its owner's: only that user's processes can hold it
  bool operator==(const Socket&) const = default;
};

// The peer's socket of the connected TCP socket `fd`, asked of the kernel by
// the connection's exact ends (one query, whatever else is open); none when
// it is no connection within this machine, the peer has closed it already,
// the system doesn't say, or names a socket that isn't the connection's
// other end.
std::optional<Socket> peerOf(int fd);

// Whether the client at the other end of the connected TCP socket `fd`,
// whose socket peerOf() named `inode` (or, with none, never named: a client
// of this machine that closed it before it was taken in), has closed it: the
// kernel says no descriptor holds that socket any longer, though its close
// may wait behind bytes the connection hasn't read. False when the kernel
// can't be asked.
bool peerLeft(int fd, std::optional<uint64_t> inode);

// Whether `address` (a peer's, as text) is one of this machine's own: a
// loopback address, or one the kernel delivers to this machine (eth0's,
// say). A peer there is a process here, whatever address it bound. When the
// kernel can't be asked, the address counts as this machine's, so that a
// client here is never taken for another machine with a share of its own.
bool onThisMachine(std::string_view address);

// Reads the descriptors of processes for the holders of `wanted`: the
// processes `among` when some are given, else every process of the sockets'
// users. The candidates take turns, each reading its next 16 descriptors in
// its turn: a process is found after about (candidates) × (the descriptors
// it holds before the socket) reads, whatever the others hold and wherever
// it stands among them. Stops once every socket is found,
// every candidate read, or `mostReads` reads made (a descriptor link, a
// folder opened, a process looked at). `found` hears of each holder found;
// `between` is called after every few hundred reads, for a caller that has
// other work to fit in. Answers the reads made.
size_t findHolders(std::span<const Socket> wanted, size_t mostReads, std::span<const pid_t> among,
                   const std::function<void(const Socket&, pid_t)>& found,
                   const std::function<void()>& between = {});

// A client's name for the process `pid` ("process <pid> <start time>", which
// a later process given the same id does not share); none once it has gone.
std::optional<std::string> nameOf(pid_t pid);

}  // namespace nurlo::PeerProcess
