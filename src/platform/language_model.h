// A language model that runs on this computer: whether it can be used now,
// and sessions that keep instructions, tools and a transcript, in which the
// model may call the tools before it replies.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace nurlo {

enum class LanguageModelAvailability {
  available,
  deviceNotEligible,
  notEnabled,     // nothing is set up to answer
  modelNotReady,  // the model is not there yet
  unavailable,    // any other reason
};

// One argument a tool declares; the model must give each, of its kind.
struct LanguageModelToolArgument {
  enum class Kind { text, boolean };
  std::string name;
  Kind kind = Kind::text;
  std::string guide;  // tells the model what to put there
};

struct LanguageModelTool {
  std::string name;
  std::string description;
  std::vector<LanguageModelToolArgument> arguments;
  // Runs with every declared argument present and of its kind, off the main
  // thread; answers with text whatever happens.
  std::function<std::string(const nlohmann::json& arguments)> call;
};

// What bounds one call of a session: a way to cancel it, and when the
// exchange it is part of began. A model's time for an exchange counts from
// then, so its calls (a retry, a re-prompt, every round of tool calls) share
// one bound rather than each having its own.
struct LanguageModelExchange {
  // A call that is its own exchange is bounded by its stop alone.
  LanguageModelExchange(std::stop_token stop = {},
                        std::optional<std::chrono::steady_clock::time_point> began = std::nullopt)
      : stop(std::move(stop)), began(began) {}

  std::stop_token stop;
  // None: the call begins an exchange of its own.
  std::optional<std::chrono::steady_clock::time_point> began;
};

class LanguageModelSession {
 public:
  virtual ~LanguageModelSession() = default;
  // The model's reply to the prompt, after whatever tool calls it made; or
  // the description of why there is none. The exchange stays in the
  // transcript only when it succeeded. Blocks while the model works.
  virtual std::expected<std::string, std::string> respond(const std::string& prompt,
                                                          const LanguageModelExchange& exchange) = 0;
};

class LanguageModel {
 public:
  virtual ~LanguageModel() = default;
  // Never blocks: the latest answer known, which may be a few seconds old.
  virtual LanguageModelAvailability availability() = 0;
  // Called, on any thread, after availability() would answer differently.
  virtual void onAvailabilityChange(std::function<void()> observer) = 0;
  virtual std::unique_ptr<LanguageModelSession> makeSession(const std::string& instructions,
                                                            std::vector<LanguageModelTool> tools) = 0;
};

}  // namespace nurlo
