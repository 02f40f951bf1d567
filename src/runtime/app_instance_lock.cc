#include "runtime/app_instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "support/file_io.h"

namespace nurlo {

std::optional<AppInstanceLock> AppInstanceLock::acquire(const std::string& folder) {
  FileIO::ensureDirectory(folder);
  const std::string path = folder + "/" + fileName;
  // Close-on-exec: a child the app starts must not keep the lock after the
  // app is gone.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return AppInstanceLock(-1);
  // flock, not a record lock: it belongs to this descriptor, so it is
  // released only when the process ends, whatever else opens the file.
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    const bool taken = errno == EWOULDBLOCK;
    ::close(fd);
    if (taken) return std::nullopt;
    return AppInstanceLock(-1);
  }
  return AppInstanceLock(fd);
}

}  // namespace nurlo
