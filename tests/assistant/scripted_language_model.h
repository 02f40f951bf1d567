// A language model for tests: each prompt gets the next step of one script
// shared by all sessions (calling tools first when the step says so), and
// every session and prompt is recorded.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/language_model.h"

namespace nurlo::testing {

// The mutex guards all shared state, because a session may answer on another thread while the test
// scripts steps or reads the records; the getters return copies for the same reason. Sessions
// refer back to the model, so it has to outlive them.
class ScriptedLanguageModel : public LanguageModel {
 public:
  struct Step {
    std::vector<std::pair<std::string, nlohmann::json>> toolCalls;
    std::string reply;
    // The step's tool calls still run before the error is returned.
    std::optional<std::string> error;  // instead of the reply
    bool waitForRelease = false;       // holds the answer until release()
  };
  struct Prompt {
    int session;  // counts from 1
    std::string text;
  };

  static Step reply(std::string text, std::vector<std::pair<std::string, nlohmann::json>> calls = {}) {
    return {std::move(calls), std::move(text), std::nullopt, false};
  }
  static Step failure(std::string description) { return {{}, "", std::move(description), false}; }

  // Has to come before the prompt it is meant for, since a prompt does not wait for a step to be
  // added.
  void script(Step step) {
    std::lock_guard lock(mutex_);
    steps_.push_back(std::move(step));
  }
  void setAvailability(LanguageModelAvailability availability) {
    std::function<void()> observer;
    {
      std::lock_guard lock(mutex_);
      availability_ = availability;
      // Copied out and called after the lock is gone: an observer that asks for availability()
      // would otherwise lock the same mutex again and hang.
      observer = observer_;
    }
    if (observer) observer();
  }
  void release() {
    std::lock_guard lock(mutex_);
    // Stays set, so a release made before the held step is reached still counts, and later held
    // steps pass straight through.
    released_ = true;
    wake_.notify_all();
  }

  std::vector<Prompt> prompts() const {
    std::lock_guard lock(mutex_);
    return prompts_;
  }
  std::string instructions() const {
    std::lock_guard lock(mutex_);
    return instructions_;
  }
  std::vector<std::string> toolNames() const {
    std::lock_guard lock(mutex_);
    return toolNames_;
  }

  LanguageModelAvailability availability() override {
    std::lock_guard lock(mutex_);
    return availability_;
  }
  void onAvailabilityChange(std::function<void()> observer) override {
    std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
  }
  std::unique_ptr<LanguageModelSession> makeSession(const std::string& instructions,
                                                    std::vector<LanguageModelTool> tools) override {
    std::lock_guard lock(mutex_);
    // Replaced by each new session, so the getters show the latest one's instructions and tools.
    instructions_ = instructions;
    toolNames_.clear();
    for (const auto& tool : tools) toolNames_.push_back(tool.name);
    return std::make_unique<Session>(*this, ++sessions_, std::move(tools));
  }

 private:
  class Session : public LanguageModelSession {
   public:
    Session(ScriptedLanguageModel& model, int number, std::vector<LanguageModelTool> tools)
        : model_(model), number_(number), tools_(std::move(tools)) {}
    std::expected<std::string, std::string> respond(const std::string& prompt, const LanguageModelExchange&) override {
      Step step = model_.next(number_, prompt);
      for (const auto& [name, arguments] : step.toolCalls) {
        // A scripted name that no tool has calls nothing, and the tools' results are not looked
        // at.
        for (const auto& tool : tools_) {
          if (tool.name == name) tool.call(arguments);
        }
      }
      if (step.error) return std::unexpected(*step.error);
      return step.reply;
    }

   private:
    ScriptedLanguageModel& model_;
    int number_;
    std::vector<LanguageModelTool> tools_;
  };

  Step next(int session, const std::string& prompt) {
    std::unique_lock lock(mutex_);
    // Recorded before any waiting, so a held prompt can already be seen.
    prompts_.push_back({session, prompt});
    // A prompt beyond the script gets this text and no error, so it shows up as an unexpected
    // reply.
    Step step = steps_.empty() ? reply("(no more script)") : steps_.front();
    if (!steps_.empty()) steps_.pop_front();
    // Waiting gives up the mutex, without which release() could never take it; the condition also
    // covers waking for no reason.
    if (step.waitForRelease) wake_.wait(lock, [this] { return released_; });
    return step;
  }

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Step> steps_;
  std::vector<Prompt> prompts_;
  std::string instructions_;
  std::vector<std::string> toolNames_;
  LanguageModelAvailability availability_ = LanguageModelAvailability::available;
  std::function<void()> observer_;
  int sessions_ = 0;
  bool released_ = false;
};

}  // namespace nurlo::testing
