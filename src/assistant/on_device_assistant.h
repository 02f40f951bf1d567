// The application's own chat assistant: a language model on this computer
// answers the user's requests and acts on the Mac through its seven tools,
// whose server calls pass the gateway like any client's. One exchange runs
// at a time, off the main thread; what the chat shows (availability, the
// messages, the busy flag) changes only on the main thread.
#pragma once

#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "kit/observer_list.h"
#include "kit/on_device_chat_message.h"
#include "platform/language_model.h"

namespace nurlo {

class MacActions;

class OnDeviceAssistant {
 public:
  // The description of the error of a request made while the model cannot
  // be used.
  static constexpr std::string_view kUnavailableError = "Apple Intelligence is not available on this Mac.";

  // Both must outlive the assistant. Reads the availability at once.
  OnDeviceAssistant(LanguageModel& model, MacActions& actions);
  ~OnDeviceAssistant();  // cancels a running exchange and waits for it
  OnDeviceAssistant(const OnDeviceAssistant&) = delete;
  OnDeviceAssistant& operator=(const OnDeviceAssistant&) = delete;

  // ---- main thread only
  bool available() const;
  // Why the model cannot be used; empty when it can.
  std::string statusLine() const;
  // Oldest first; it only grows, a message at a time.
  const std::vector<kit::OnDeviceChatMessage>& messages() const;
  bool busy() const;

  // Reads the model's latest known availability; never blocks.
  void refreshAvailability();
  // Starts one exchange for the trimmed text and returns at once; blank
  // text, or a request while busy or unavailable, is dropped.
  void send(std::string_view text);

  // Told on the main queue after anything above changed.
  kit::ObserverList::Token subscribe(kit::ObserverList::Observer observer);
  void unsubscribe(kit::ObserverList::Token token);

  // The text the user is shown for a model error's description.
  static std::string explain(const std::string& description);

 private:
  struct State;

  void complete(const std::string& text, std::stop_token stop);
  std::expected<std::string, std::string> generate(const std::string& text, const LanguageModelExchange& exchange);
  std::expected<LanguageModelSession*, std::string> makeSession();

  LanguageModel& model_;
  MacActions& actions_;
  std::vector<LanguageModelTool> tools_;
  std::shared_ptr<State> state_;  // main thread; posted work holds it weakly
  // Only the running exchange touches the session: exchanges never overlap.
  std::unique_ptr<LanguageModelSession> session_;
  std::jthread exchange_;
};

}  // namespace nurlo
