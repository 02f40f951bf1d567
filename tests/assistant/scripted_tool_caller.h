// A stand-in for the application's bridge to the server's tools: records
// every call (and whether outside text came before it) and the exchanges
// ended, and answers from a script per tool name ("ok" once a tool's script
// is used up or when it has none).
#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "assistant/server_tool_caller.h"

namespace nurlo::testing {

class ScriptedToolCaller : public ServerToolCaller {
 public:
  struct Call {
    std::string tool;
    nlohmann::json arguments;
    bool afterOutsideText = false;
    // The tool and its arguments as sent, so 1 and 1.0 differ.
    std::string text() const { return tool + " " + arguments.dump(); }
  };

  void answer(const std::string& tool, std::string reply) {
    std::lock_guard lock(mutex_);
    replies_[tool].push_back(std::move(reply));
  }

  std::string callTool(const std::string& tool, const nlohmann::json& arguments, bool afterOutsideText) override {
    std::lock_guard lock(mutex_);
    calls_.push_back({tool, arguments, afterOutsideText});
    auto& queue = replies_[tool];
    if (queue.empty()) return "ok";
    std::string reply = queue.front();
    queue.pop_front();
    return reply;
  }

  void endExchange() override {
    std::lock_guard lock(mutex_);
    ++exchangesEnded_;
  }
  int exchangesEnded() const {
    std::lock_guard lock(mutex_);
    return exchangesEnded_;
  }

  std::vector<Call> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  std::vector<std::string> callTexts() const {
    std::vector<std::string> texts;
    for (const auto& call : calls()) texts.push_back(call.text());
    return texts;
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::deque<std::string>> replies_;
  std::vector<Call> calls_;
  int exchangesEnded_ = 0;
};

}  // namespace nurlo::testing
