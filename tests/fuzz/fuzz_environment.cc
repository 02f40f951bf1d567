/*
 * Sets up the process-wide state that fuzz targets share, and gives them a check and a socket
 * exchange that keep nothing between calls. Setup makes the home folder first, then installs the
 * policy, then starts the session. The exchange runs one poll loop until the peer closes or a call
 * fails, and returns what it has read by then.
 */
#include "fuzz_environment.h"

#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "config/server_config.h"
#include "session/session_manager.h"
#include "tools/tool_catalog.h"

namespace nurlo::fuzzing {

namespace {
std::string& homeFolder() {
  static std::string folder;
  return folder;
}
}  // namespace

void prepareEnvironment() {
  std::string pattern = std::filesystem::temp_directory_path() / "nurlo-fuzz-XXXXXX";
  if (!::mkdtemp(pattern.data())) {
    std::perror("mkdtemp");
    std::abort();
  }
  // This first call constructs the static before the handler below is registered, so at exit the
  // handler runs before the string is destroyed.
  homeFolder() = pattern;
  ::setenv("HOME", pattern.c_str(), 1);
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(homeFolder(), ignored);
  });

  ServerConfig config;
  config.policy.confirmationMode = ConfirmationMode::deny;
  config.policy.maxActionsPerSession = 0;
  for (const auto& name : allToolNames()) {
    if (name != "system_info") config.policy.toolRules[name] = ToolRule::deny;
  }
  setActiveConfig(config);
  SessionManager::shared().start("stdio");
}

void require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
  std::abort();
}

bool isStrictJson(const std::string& text) { return nlohmann::json::accept(text); }

std::string exchange(int fd, const uint8_t* data, size_t size) {
  std::string output;
  size_t sent = 0;
  bool shut = false;
  char buffer[65536];
  for (;;) {
    // With size 0 this half-closes before the first poll; a failed send also leads here, and
    // reading goes on.
    if (sent == size && !shut) {
      ::shutdown(fd, SHUT_WR);
      shut = true;
    }
    // Once shut, POLLOUT is no longer asked for: a socket that stays writable would wake poll at
    // once, again and again.
    pollfd wanted{fd, static_cast<short>(POLLIN | (shut ? 0 : POLLOUT)), 0};
    if (::poll(&wanted, 1, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (wanted.revents & POLLOUT) {
      // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE that would end
      // the process.
      ssize_t n = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL);
      if (n > 0) sent += static_cast<size_t>(n);
      else if (n < 0 && errno != EAGAIN && errno != EINTR) sent = size;  // the server closed first
    }
    if (wanted.revents & (POLLIN | POLLHUP | POLLERR)) {
      ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n > 0) output.append(buffer, static_cast<size_t>(n));
      else if (n == 0 || (errno != EAGAIN && errno != EINTR)) break;
    }
  }
  return output;
}

}  // namespace nurlo::fuzzing
