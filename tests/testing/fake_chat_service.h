// A dashboard service for the chat panel's tests: the four chat values are
// set by the test, and the two operations the panel calls are recorded.
// Everything else is the empty service's.
#pragma once

#include <string>
#include <vector>

#include "testing/null_agent_service.h"

namespace nurlo::testing {

class FakeChatService : public NullAgentService {
 public:
  bool available = true;
  std::string statusLine;
  std::vector<kit::OnDeviceChatMessage> messages;
  bool busy = false;
  std::vector<std::string> sent;
  std::vector<std::string> configured;

  void addMessage(kit::OnDeviceChatMessage::Role role, std::string text) {
    messages.push_back({kit::Uuid::stable(std::to_string(messages.size()) + text), role, std::move(text)});
  }

  bool onDeviceAssistantAvailable() const override { return available; }
  std::string onDeviceAssistantStatus() const override { return statusLine; }
  const std::vector<kit::OnDeviceChatMessage>& onDeviceMessages() const override { return messages; }
  bool onDeviceBusy() const override { return busy; }
  void sendOnDeviceAssistant(const std::string& text) override { sent.push_back(text); }
  void configureClient(const std::string& clientId) override { configured.push_back(clientId); }

  // Lets a test tell the panel's observers that the chat values changed.
  void announce() { notifyChanged(); }
};

}  // namespace nurlo::testing
