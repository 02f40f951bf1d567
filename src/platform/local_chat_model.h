// The assistant's language model on this platform: a model server on this
// computer with an Ollama-style chat interface (POST /api/chat, not
// streamed; GET /api/tags lists its models). Only loopback addresses are
// accepted, so nothing said in the chat leaves the computer.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/language_model.h"
#include "support/thread_annotations.h"

namespace nurlo {

class LocalChatModel : public LanguageModel {
 public:
  static constexpr const char* kDefaultModel = "llama3.2:3b";
  // How long one probe of the server's models is believed.
  static constexpr std::chrono::seconds kProbeLifetime{5};
  // The tool calls run of one reply; the model is told the rest were not.
  static constexpr size_t kMostCallsPerReply = 8;
  // The largest request a session sends: the whole conversation goes with
  // each, so a conversation that outgrows it fails the call.
  static constexpr size_t kLargestRequest = 1024 * 1024;

  struct Settings {
    std::string endpoint;  // e.g. "http://127.0.0.1:11434"; empty: none set up
    std::string model = kDefaultModel;
    // How long the server has for one exchange in all (every round of tool
    // calls, and a second try, within it): a local model may take minutes on
    // a slow machine.
    std::chrono::seconds replyTimeout{300};
  };
  // NURLO_ASSISTANT_ENDPOINT and NURLO_ASSISTANT_MODEL.
  static Settings settingsFromEnvironment();

  explicit LocalChatModel(Settings settings);
  ~LocalChatModel() override;  // cancels a running probe

  // Without an endpoint: notEnabled; one that is not a loopback http(s)
  // address: unavailable. Otherwise what the last probe found, starting a
  // new probe in the background when that is older than kProbeLifetime;
  // unavailable before the first probe has answered.
  LanguageModelAvailability availability() override;
  void onAvailabilityChange(std::function<void()> observer) override;
  std::unique_ptr<LanguageModelSession> makeSession(const std::string& instructions,
                                                    std::vector<LanguageModelTool> tools) override;

  // Asks the server for its models now and remembers the answer; blocks.
  LanguageModelAvailability probe();

  struct Endpoint;

 private:
  void probeInBackground() REQUIRES(mutex_);
  // What the settings alone decide, without asking the server.
  std::optional<LanguageModelAvailability> settledAvailability() const;
  LanguageModelAvailability ask(std::stop_token stop) const;
  // Keeps the answer and tells the observer when it differs from the last.
  void remember(LanguageModelAvailability found, bool background, std::stop_token stop);

  Settings settings_;
  std::shared_ptr<const Endpoint> endpoint_;  // none when the setting is not usable

  Mutex mutex_;
  std::optional<LanguageModelAvailability> probed_ GUARDED_BY(mutex_);
  std::chrono::steady_clock::time_point probedAt_ GUARDED_BY(mutex_);
  bool probing_ GUARDED_BY(mutex_) = false;
  std::jthread prober_ GUARDED_BY(mutex_);

  Mutex observerMutex_;
  std::function<void()> observer_ GUARDED_BY(observerMutex_);
};

}  // namespace nurlo
