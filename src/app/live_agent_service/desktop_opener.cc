/*
 * Starts the desktop's own opener on a path and reports whether it seems to have worked. The
 * opener is looked up on the given search path, spawned detached from the application's session
 * and streams, then polled for a few seconds. An early exit decides the answer by its status; an
 * opener that is still running counts as success and is handed to a thread that reaps it.
 */
#include "app/live_agent_service/desktop_opener.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

extern char** environ;

namespace nurlo::DesktopOpener {

namespace {

constexpr const char* kOpener = "xdg-open";
constexpr auto kPatience = std::chrono::seconds(5);

// The first executable match wins, in search path order. Empty entries are skipped: "/a::/b" tries
// /a, then /b, and never the current folder.
std::optional<std::string> onPath(const std::string& name, const std::string& searchPath) {
  std::stringstream folders(searchPath);
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    if (folder.empty()) continue;
    const std::string candidate = folder + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

}  // namespace

bool open(const std::string& path, const std::string& searchPath) {
  const auto opener = onPath(kOpener, searchPath);
  if (!opener) return false;
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawnattr_init(&attributes);
  // Its own session: the program it starts outlives the application's
  // process group, and a terminal's signals never reach it.
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    ::posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
  }
  // posix_spawn wants a null-terminated array of non-const pointers; both strings outlive the
  // call.
  std::vector<char*> argv = {const_cast<char*>(opener->c_str()), const_cast<char*>(path.c_str()), nullptr};
  pid_t pid = 0;
  const int failed = ::posix_spawn(&pid, opener->c_str(), &actions, &attributes, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  ::posix_spawnattr_destroy(&attributes);
  // posix_spawn returns the error number itself, and no child is left to wait for.
  if (failed != 0) return false;
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    // WNOHANG makes this return 0 while the opener runs, its pid once it has ended, and -1 on an
    // error.
    const pid_t ended = ::waitpid(pid, &status, WNOHANG);
    // Exit status 0 gives true; any other status, or death by a signal, gives false.
    if (ended == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (ended < 0) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // An opener that stays is the program showing the path: reaped when it
  // ends.
  std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
  return true;
}

}  // namespace nurlo::DesktopOpener
