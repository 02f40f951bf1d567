#pragma once

// An HTTP worker of the built nurlo for the memory benchmarks: a home folder
// of its own under /tmp, a free port on 127.0.0.1, a standard input kept open
// and quiet output; stopped, and its folder removed, when it goes. Also the
// readings those benchmarks print.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "loopback_socket.h"
#include "stdio_peer.h"

namespace nurlo::bench {

class HttpWorker {
 public:
  // `settings` are NAME=VALUE entries put in place of this process's own.
  HttpWorker(const std::string& binary, const std::string& name, const std::vector<std::string>& settings = {}) {
    std::string folder = "/tmp/" + name + "-XXXXXX";
    if (!mkdtemp(folder.data())) return;
    home_ = folder;
    std::vector<std::string> environment;
    auto replaced = [&settings](const char* entry) {
      for (const std::string& setting : settings) {
        const std::string name = setting.substr(0, setting.find('=') + 1);
        if (std::strncmp(entry, name.c_str(), name.size()) == 0) return true;
      }
      return std::strncmp(entry, "HOME=", 5) == 0;
    };
    for (char** entry = environ; *entry; ++entry)
      if (!replaced(*entry)) environment.push_back(*entry);
    environment.insert(environment.end(), settings.begin(), settings.end());
    environment.push_back("HOME=" + home_);

    port_ = LoopbackSocket::freePort();
    int input[2];
    if (pipe2(input, O_CLOEXEC)) return;
    pid_ = spawnQuiet({binary, "--transport", "http", "--host", "127.0.0.1", "--port", std::to_string(port_)},
                      environment, input[0], -1);
    close(input[0]);
    input_ = input[1];
    for (int attempt = 0; attempt < 200 && !listening_; ++attempt) {
      const int fd = LoopbackSocket::connectTo(port_);
      listening_ = fd >= 0;
      if (fd >= 0) close(fd);
      else std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ~HttpWorker() {
    if (pid_ > 0) stopProcess(pid_);
    if (input_ >= 0) close(input_);
    if (!home_.empty()) std::filesystem::remove_all(home_);
  }
  HttpWorker(const HttpWorker&) = delete;
  HttpWorker& operator=(const HttpWorker&) = delete;

  // Whether it started and took a connection within ten seconds.
  bool listening() const { return listening_; }
  pid_t pid() const { return pid_; }
  int port() const { return port_; }
  const std::string& home() const { return home_; }

 private:
  std::string home_;
  int port_ = 0;
  pid_t pid_ = -1;
  int input_ = -1;
  bool listening_ = false;
};

// A line of /proc/PID/status in MB, or -1 once the process is gone.
inline long statusMB(pid_t pid, const char* key) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  const std::string prefix = std::string(key) + ":";
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(prefix)) return std::atol(line.c_str() + prefix.size()) / 1024;
  }
  return -1;
}

// The machine's load over the last minute, as /proc/loadavg gives it.
inline std::string loadAverage() {
  std::ifstream file("/proc/loadavg");
  std::string first;
  file >> first;
  return first;
}

}  // namespace nurlo::bench
