#include "testing/process_readings.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace nurlo::testing {

long statusKiB(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(field + ":")) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

namespace {

long ticksIn(const std::string& statPath) {
  std::ifstream in(statPath);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A thread may end between the listing and the reading.
  if (text.rfind(')') == std::string::npos) return 0;
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; fields >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) {
      stime = std::stol(field);
      break;
    }
  }
  return utime + stime;
}

}  // namespace

long cpuTicks(pid_t pid) { return ticksIn("/proc/" + std::to_string(pid) + "/stat"); }

long cpuTicksBesideMainThread(pid_t pid) {
  // The process's count keeps what threads that have ended spent; a sum over
  // the threads still listed would lose it.
  const std::string process = "/proc/" + std::to_string(pid);
  return ticksIn(process + "/stat") - ticksIn(process + "/task/" + std::to_string(pid) + "/stat");
}

int unreadInput(pid_t pid) {
  const int pipe = ::open(("/proc/" + std::to_string(pid) + "/fd/0").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  int unread = 0;
  if (pipe >= 0) {
    ::ioctl(pipe, FIONREAD, &unread);
    ::close(pipe);
  }
  return unread;
}

}  // namespace nurlo::testing
