// The assistant as the application runs it: a model server on 127.0.0.1
// (a Node script answering from a script), the real app bridge and gateway
// in this process, and the simulated desktop.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "assistant/app_bridge_tool_caller.h"
#include "assistant/fake_chat_server.h"
#include "assistant/mac_actions.h"
#include "assistant/on_device_assistant.h"
#include "audit/audit_log.h"
#include "config/server_config.h"
#include "platform/local_chat_model.h"
#include "platform/simulated/simulated_desktop.h"
#include "runtime/qorvel_app_bridge.h"
#include "support/main_queue.h"
#include "testing/scoped_home.h"

namespace nurlo {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using testing::FakeChatServer;

constexpr const char* kScene = R"({
  "applications": [
    {"pid": 300, "bundleId": "com.1password.1password", "name": "1Password", "frontmost": true,
     "windows": [{"title": "Vault", "frame": [100, 100, 600, 400], "main": true,
                  "children": [{"role": "AXTextField", "title": "Search", "frame": [20, 40, 300, 24], "focused": true}]}]}
  ],
  "installed": [
    {"path": "/System/Applications/Notes.app", "bundleId": "com.apple.Notes", "name": "Notes",
     "windows": [{"title": "Notes", "frame": [200, 120, 800, 600], "main": true}]}
  ]
})";

class AssistantEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    savedConfig_ = activeConfig();
    ServerConfig config;
    config.policy.confirmationMode = ConfirmationMode::deny;  // nobody is there to answer
    setActiveConfig(config);
  }
  void TearDown() override {
    MainQueue::drain();
    setActiveConfig(savedConfig_);
  }

  // Asks once, as the chat panel's user would, and waits for the reply.
  std::string ask(OnDeviceAssistant& assistant, const std::string& text) {
    assistant.send(text);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    MainQueue::drain();
    while (assistant.busy() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      MainQueue::drain();
    }
    EXPECT_FALSE(assistant.busy());
    auto messages = assistant.messages();
    return messages.empty() ? "" : messages.back().text;
  }

  static std::vector<AuditRecord> audited() {
    AuditLog::shared().waitUntilWritten();
    return AuditLog::shared().recentFromDisk(50);
  }

  testing::ScopedHome home;
  std::shared_ptr<SimulatedDesktop> desktop = SimulatedDesktop::fromSceneText(kScene).value();
  ScopedPlatform platformScope{desktop};
  AppBridgeToolCaller bridge;
  MacActions actions{bridge, desktop->workspace()};

 private:
  ServerConfig savedConfig_;
};

TEST_F(AssistantEndToEnd, AChatRequestRunsTheServerToolsUnderTheAssistantsName) {
  FakeChatServer server({"llama3.2:3b"},
                        json::array({FakeChatServer::reply("", {{{"name", "open_app"}, {"arguments", {{"name", "Notes"}}}}}),
                                     FakeChatServer::reply("Notes is open.")}));
  LocalChatModel model({server.endpoint(), "llama3.2:3b"});
  ASSERT_EQ(model.probe(), LanguageModelAvailability::available);
  OnDeviceAssistant assistant(model, actions);
  ASSERT_TRUE(assistant.available());

  EXPECT_EQ(ask(assistant, "Open Notes"), "Notes is open.");
  auto records = audited();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].tool, "App");
  EXPECT_EQ(records[0].client, "Apple Intelligence");
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1]["messages"].back()["role"], "tool");
  EXPECT_EQ(requests[1]["messages"].back()["tool_name"], "open_app");
  EXPECT_TRUE(desktop->workspace().runningApplications().size() >= 2) << "Notes was started";
}

TEST_F(AssistantEndToEnd, TypingWithoutAnAppIsJudgedAgainstTheProtectedFrontmostApp) {
  FakeChatServer server(
      {"llama3.2:3b"},
      json::array({FakeChatServer::reply(
                       "", {{{"name", "type_text"}, {"arguments", {{"text", "hunter2"}, {"submit", false}}}}}),
                   FakeChatServer::reply("Typed it.")}));
  LocalChatModel model({server.endpoint(), "llama3.2:3b"});
  model.probe();
  OnDeviceAssistant assistant(model, actions);

  EXPECT_EQ(ask(assistant, "type hunter2"), "Typed it.");
  auto records = audited();
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records[0].tool, "Type");
  EXPECT_EQ(records[0].client, "Apple Intelligence");
  EXPECT_EQ(records[0].policy, "confirm");
  EXPECT_EQ(records[0].target, "1Password");
  // The model read the refusal as the tool's answer.
  auto requests = server.requests();
  ASSERT_GE(requests.size(), 2u);
  EXPECT_THAT(requests[1]["messages"].back()["content"].get<std::string>(), HasSubstr("denied"));
}

TEST_F(AssistantEndToEnd, AvailabilityOfTheLocalModelServer) {
  FakeChatServer server({"llama3.2:3b"}, json::array());
  struct Case {
    std::string endpoint;
    std::string model;
    std::string status;
  } cases[] = {
      {"", "llama3.2:3b", "Turn on Apple Intelligence in System Settings."},
      {server.endpoint(), "qwen2.5:7b", "Apple Intelligence is still downloading."},
      {"http://127.0.0.1:1", "llama3.2:3b", "Apple Intelligence is not available."},
      {"http://10.0.0.7:11434", "llama3.2:3b", "Apple Intelligence is not available."},
      {server.endpoint(), "llama3.2:3b", ""},
  };
  for (const auto& c : cases) {
    LocalChatModel model({c.endpoint, c.model});
    model.probe();
    OnDeviceAssistant assistant(model, actions);
    EXPECT_EQ(assistant.statusLine(), c.status) << c.endpoint;
    EXPECT_EQ(assistant.available(), c.status.empty());
  }
}

}  // namespace
}  // namespace nurlo
