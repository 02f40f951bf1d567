// Which client on this machine holds the other end of a loopback TCP
// connection, found the way `ss -p` finds it: the kernel names the peer's
// socket by its inode, and the process holding that socket has a descriptor
// linking to it. Every client on this machine shares the loopback address,
// so this is what tells one local client's sessions from another's.
#pragma once

#include <optional>
#include <string>

namespace nurlo::PeerProcess {

// A name for the client at the other end of the connected TCP socket `fd`:
// its process ("process <pid> <start time>", which a later process given the
// same id does not share), or its user ("user <uid>") when the process can't
// be seen; none when neither can be found (not a connection within this
// machine, or a system that doesn't say). Its cost is bounded: one query of
// the kernel, then the descriptors of the processes that held connections
// lately before those of every other process of that user, up to a bound.
std::optional<std::string> clientOf(int fd);

}  // namespace nurlo::PeerProcess
