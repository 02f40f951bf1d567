#pragma once

// Servers started over pipes for the benchmarks: spawning with quiet output,
// stopping, and one request in flight over newline-delimited JSON-RPC.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace nurlo::bench {

// Starts `command` (looked up on PATH) reading `in`, writing `out` (nowhere
// when -1), its errors discarded. An empty `environment` passes ours on.
inline pid_t spawnQuiet(const std::vector<std::string>& command, const std::vector<std::string>& environment, int in,
                        int out) {
  std::vector<char*> argv, envp;
  for (const auto& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  for (const auto& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in, 0);
  if (out >= 0) posix_spawn_file_actions_adddup2(&actions, out, 1);
  else posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  const int failed =
      posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environment.empty() ? environ : envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) {
    std::fprintf(stderr, "cannot start %s: %s\n", argv[0], std::strerror(failed));
    std::exit(1);
  }
  return pid;
}

inline void stopProcess(pid_t pid) {
  kill(pid, SIGTERM);
  int status;
  waitpid(pid, &status, 0);
}

inline std::string jsonRpcRequest(long id, const std::string& method, const std::string& params = "") {
  std::string text = R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":")" + method + '"';
  if (!params.empty()) text += R"(,"params":)" + params;
  return text + "}";
}

// Whether a line is the answer to the request with this id (a server may
// send notifications in between).
inline bool answers(const std::string& line, long id) {
  const std::string key = "\"id\":" + std::to_string(id);
  for (size_t at = line.find(key); at != std::string::npos; at = line.find(key, at + 1)) {
    const char next = at + key.size() < line.size() ? line[at + key.size()] : '}';
    if (next == ',' || next == '}') return true;
  }
  return false;
}

// A server spawned over pipes; stopped when this goes.
class StdioPeer {
 public:
  explicit StdioPeer(const std::vector<std::string>& command, const std::vector<std::string>& environment = {}) {
    int toChild[2], fromChild[2];
    if (pipe2(toChild, O_CLOEXEC) || pipe2(fromChild, O_CLOEXEC)) std::abort();
    pid_ = spawnQuiet(command, environment, toChild[0], fromChild[1]);
    close(toChild[0]);
    close(fromChild[1]);
    in_ = toChild[1];
    out_ = fromChild[0];
  }
  ~StdioPeer() {
    close(in_);
    stopProcess(pid_);
    close(out_);
  }
  StdioPeer(const StdioPeer&) = delete;
  StdioPeer& operator=(const StdioPeer&) = delete;

  pid_t pid() const { return pid_; }

  void send(const std::string& line) {
    const std::string data = line + "\n";
    if (write(in_, data.data(), data.size()) != static_cast<ssize_t>(data.size())) std::abort();
  }

  std::string readLine() {
    // A long line arrives in many reads: each looks only at what it brought.
    for (size_t searched = 0;;) {
      if (auto newline = buffer_.find('\n', searched); newline != std::string::npos) {
        std::string line = buffer_.substr(0, newline);
        buffer_.erase(0, newline + 1);
        return line;
      }
      char chunk[65536];
      const ssize_t got = read(out_, chunk, sizeof chunk);
      if (got <= 0) {
        std::fprintf(stderr, "a server closed its output\n");
        std::exit(1);
      }
      searched = buffer_.size();
      buffer_.append(chunk, static_cast<size_t>(got));
    }
  }

  // Sends one request and waits for its answer.
  std::string call(const std::string& method, const std::string& params = "") {
    const long id = nextId_++;
    send(jsonRpcRequest(id, method, params));
    for (;;) {
      std::string answer = readLine();
      if (answers(answer, id)) return answer;
    }
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string buffer_;
  long nextId_ = 1'000'000;
};

}  // namespace nurlo::bench
