// A dashboard service for tests of the Clients, Access, Account and Gallery
// tabs: it serves whatever values the test puts in its fields and records
// the operations those tabs offer as one line of text. Header-only, so the widget tests can
// use it too. publish() tells the observers, as the live service does after
// a change.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kit/agent_service.h"
#include "testing/null_agent_service.h"

namespace nurlo::ui {

// Operations only record: they change none of the fields below, so loginAccount() does not fill
// signedIn and deleteAccount() does not clear it. A test that needs the effect sets the field
// itself and calls publish(), or does so from onCall.
class ScriptedAgentService final : public nurlo::testing::NullAgentService {
 public:
  // One line per operation, in call order. Getters are not recorded, so a test can compare the
  // whole list however often a screen reads its values.
  std::vector<std::string> calls;
  // Runs inside every recorded operation, after the line is recorded, as
  // the live service publishes before it returns.
  std::function<void(const std::string&)> onCall;

  std::string url;
  std::string noPath;
  // The getters return copies of these lists, so a list a screen has already fetched does not
  // change when the test edits the field; the screen has to read again.
  std::vector<kit::SessionSnapshot> sessionList;
  std::vector<kit::ActivityEntry> activityList;
  std::vector<kit::SystemPermission> permissionList;
  std::vector<kit::ToolDescriptor> toolList;
  std::vector<kit::MCPClient> clientList;
  std::vector<kit::FolderRule> folderList;
  std::vector<std::string> models;
  std::string assistantStatus;
  // What lastReloadMessage() answers. It is separate from reloadReply, and reloadMCPClients() does
  // not copy the one into the other.
  std::optional<std::string> reloadMessage;
  std::string reloadReply = "Reloaded.";
  std::vector<kit::WorkflowSnapshot> workflowList;
  // Empty means signed out, which is how every test starts unless it sets an account.
  std::optional<kit::AccountSnapshot> signedIn;
  std::vector<kit::GalleryPost> posts;
  // Served by lastCommunityError() until the test resets it; a later operation does not clear it.
  std::optional<std::string> communityError;

  // Setting a field notifies nobody, so a test that changes values under an open screen must call
  // this afterwards, once for any number of changes.
  void publish() { notifyChanged(); }

  // The status and the running flag are fixed; tests that vary them need another service.
  kit::AgentStatus status() const override { return kit::AgentStatus::ready; }
  bool isServerRunning() const override { return true; }
  std::string mcpHTTPURL() const override { return url; }
  std::string mcpHTTPNoPath() const override { return noPath; }
  std::vector<kit::SessionSnapshot> sessions() const override { return sessionList; }
  std::vector<kit::ActivityEntry> activity() const override { return activityList; }
  std::vector<kit::SystemPermission> systemPermissions() const override { return permissionList; }
  std::vector<kit::ToolDescriptor> tools() const override { return toolList; }
  std::vector<kit::MCPClient> clients() const override { return clientList; }
  std::vector<kit::FolderRule> folders() const override { return folderList; }
  void openConfigFolder() override { record("openConfigFolder"); }
  // Only the id is recorded, so a permission with other details gives the same line.
  void requestSystemPermission(const kit::SystemPermission& permission) override {
    record("requestSystemPermission " + permission.id);
  }
  void openSystemSettings(const kit::SystemPermission& permission) override {
    record("openSystemSettings " + permission.id);
  }
  void configureClient(const std::string& id) override { record("configureClient " + id); }
  void revealClientConfig(const std::string& id) override { record("revealClientConfig " + id); }
  void openClientConfig(const std::string& id) override { record("openClientConfig " + id); }
  void restartClient(const std::string& id) override { record("restartClient " + id); }
  std::vector<std::string> ollamaModels() const override { return models; }
  void refreshOllamaModels() override { record("refreshOllamaModels"); }
  // The brackets keep an empty model visible: it is recorded as "runOllamaBridge []".
  void runOllamaBridge(const std::string& model) override { record("runOllamaBridge [" + model + "]"); }
  std::string onDeviceAssistantStatus() const override { return assistantStatus; }
  std::string reloadMCPClients() override {
    // The reply is read after onCall has run, so a callback may still change what this call
    // returns.
    record("reloadMCPClients");
    return reloadReply;
  }
  std::optional<std::string> lastReloadMessage() const override { return reloadMessage; }

  std::vector<kit::WorkflowSnapshot> workflows() const override { return workflowList; }

  std::optional<kit::AccountSnapshot> account() const override { return signedIn; }
  std::vector<kit::GalleryPost> galleryPosts() const override { return posts; }
  std::optional<std::string> lastCommunityError() const override { return communityError; }
  void registerAccount(const std::string& displayName, const std::string& email,
                       const std::string& password) override {
    // Each argument has its own brackets, so empty fields and spaces can be told apart: a form
    // sent blank gives "registerAccount [] [] []".
    record("registerAccount [" + displayName + "] [" + email + "] [" + password + "]");
  }
  void loginAccount(const std::string& email, const std::string& password) override {
    record("loginAccount [" + email + "] [" + password + "]");
  }
  void logoutAccount() override { record("logoutAccount"); }
  void deleteAccount() override { record("deleteAccount"); }
  void publishWorkflowToGallery(const std::string& id) override { record("publishWorkflowToGallery " + id); }
  void reportGalleryPost(const std::string& id, kit::GalleryReportReason reason) override {
    // The reason is written as its toString() word, as in "reportGalleryPost seed-focus illegal".
    record("reportGalleryPost " + id + " " + std::string(kit::toString(reason)));
  }
  void blockGalleryCreator(const std::string& id) override { record("blockGalleryCreator " + id); }

 private:
  // The line is taken by value and copied into calls, so onCall gets a string that stays valid
  // even if the callback clears the list or causes another operation to be recorded.
  void record(std::string line) {
    calls.push_back(line);
    // Calling an empty std::function throws, and most tests set no callback.
    if (onCall) onCall(line);
  }
};

}  // namespace nurlo::ui
