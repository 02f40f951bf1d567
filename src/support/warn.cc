/*
 * Writes one prefixed line straight to standard error, going on after short writes.
 */
#include "support/warn.h"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace nurlo {

void warn(std::string_view message) {
  std::string line;
  line.reserve(message.size() + 8);
  line += "nurlo: ";
  line += message;
  line += '\n';
  const char* data = line.data();
  size_t left = line.size();
  while (left > 0) {
    ssize_t written = ::write(STDERR_FILENO, data, left);
    if (written < 0) {
      // A signal that arrives before any byte is written is no failure, so the same bytes are
      // tried again.
      if (errno == EINTR) continue;
      return;  // a closed stderr must not stop the process
    }
    data += written;
    left -= static_cast<size_t>(written);
  }
}

}  // namespace nurlo
