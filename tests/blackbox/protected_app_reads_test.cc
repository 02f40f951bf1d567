// Reading a protected application's windows over stdio: the text of a
// password manager is handed over only after the user allows it, while
// listing its windows by name goes on unasked and capturing it stays refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "testing/app_presence.h"
#include "testing/nurlo_process.h"
#include "testing/temp_dir.h"
#include "testing/tool_reply.h"

namespace nurlo::testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

json vaultScene() {
  return {{"applications",
           {{{"pid", 900},
             {"bundleId", "com.bitwarden.desktop"},
             {"name", "Bitwarden"},
             {"frontmost", true},
             {"windows",
              {{{"title", "Vault"},
                {"frame", {0, 25, 800, 600}},
                {"main", true},
                {"children",
                 {{{"role", "AXStaticText"}, {"value", "hunter2-secret"}, {"frame", {10, 40, 300, 20}}}}}}}}}}}};
}

// A password manager in the background with a secret in its window title,
// a Notification Centre the user protects showing a banner, a ledger the user
// protects by its path, and an ordinary application in front.
json backgroundVaultScene() {
  return {{"applications",
           {{{"pid", 100},
             {"bundleId", "com.apple.TextEdit"},
             {"name", "TextEdit"},
             {"frontmost", true},
             {"windows", {{{"title", "Shopping list"}, {"frame", {0, 25, 600, 400}}, {"main", true}}}}},
            {{"pid", 300},
             {"bundleId", "com.1password.1password"},
             {"name", "1Password"},
             {"windows", {{{"title", "Vault PW-SECRET-4711"}, {"frame", {50, 60, 700, 500}}, {"main", true}}}}},
            {{"pid", 400},
             {"bundleId", "com.apple.notificationcenterui"},
             {"name", "Notification Center"},
             {"policy", "accessory"},
             {"windows", {{{"title", "Bank: your code NC-SECRET-99"}, {"frame", {900, 30, 300, 80}}}}}},
            {{"pid", 500},
             {"bundleId", "com.example.ledger"},
             {"name", "Ledger"},
             {"path", "/Applications/Ledger.app"},
             {"windows", {{{"title", "Ledger LG-SECRET-12"}, {"frame", {80, 90, 600, 400}}, {"main", true}}}}}}}};
}

class ProtectedAppReads : public ::testing::Test {
 protected:
  void start(const std::string& mode, const json& desktop = vaultScene(),
             const std::vector<std::string>& protectedApps = {}) {
    std::ofstream(scene.file("scene.json")) << desktop.dump();
    fs::create_directories(fs::path(scene.path()) / "home/.nurlo");
    std::ofstream(scene.file("home/.nurlo/config.json")) << json{{"policy", {{"protected_apps", protectedApps}}}}.dump();
    worker = std::make_unique<NurloProcess>(NurloProcess::Options{
        .env = {{"NURLO_SCENE", scene.file("scene.json")}, {"QORVEL_CONFIRM", mode}}, .home = scene.file("home")});
    worker->request("initialize", initializeParams());
    // The questions are answered here, as the app would.
    markAppRunning(worker->home());
  }

  // The window's id, from the listing that stays unasked.
  int64_t vaultWindow() {
    ToolReply listed = callTool(*worker, "windows_list", {{"app", "Bitwarden"}});
    std::smatch match;
    EXPECT_TRUE(std::regex_search(listed.text, match, std::regex("\n(\\d+): "))) << listed.text;
    return match.empty() ? -1 : std::stoll(match[1]);
  }

  // Waits for the one question in the mailbox and answers it.
  json answerQuestion(const std::string& choice) {
    fs::path folder = fs::path(worker->home()) / ".nurlo/runtime/confirmations";
    for (auto until = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(20ms)) {
      std::error_code error;
      for (const auto& entry : fs::directory_iterator(folder, error)) {
        if (entry.path().extension() != ".json") continue;
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        json request = json::parse(text.str(), nullptr, false);
        if (request.is_discarded()) continue;
        std::ofstream(folder / ".answer.tmp") << json{{"at", "2026-01-01T00:00:00Z"}, {"choice", choice}}.dump();
        fs::rename(folder / ".answer.tmp", folder / (request["id"].get<std::string>() + ".answer"));
        return request;
      }
    }
    ADD_FAILURE() << "nothing was asked";
    return json::object();
  }

  void sendCall(const std::string& tool, const json& arguments, int id) {
    worker->send({{"jsonrpc", "2.0"},
                  {"id", id},
                  {"method", "tools/call"},
                  {"params", {{"name", tool}, {"arguments", arguments}}}});
  }

  json readTextOf(int64_t window, int id) {
    sendCall("read_text", {{"elementId", window}, {"asText", true}}, id);
    return json::object();
  }

  std::string resultOf(int id) {
    while (auto message = worker->readMessage(30s)) {
      if (message->value("id", json()) == id) return message->at("result").at("content").at(0).at("text");
    }
    return "(no answer)";
  }

  TempDir scene;
  std::unique_ptr<NurloProcess> worker;
};

TEST_F(ProtectedAppReads, PromptModeAsksBeforeTheTextIsShown) {
  start("prompt");
  int64_t window = vaultWindow();
  readTextOf(window, 501);
  json asked = answerQuestion("deny");
  EXPECT_EQ(asked.value("tool", ""), "read_text");
  EXPECT_EQ(asked.value("target", ""), "protected application Bitwarden");
  std::string denied = resultOf(501);
  EXPECT_TRUE(denied.starts_with("The user denied this action")) << denied;
  EXPECT_EQ(denied.find("hunter2"), std::string::npos);

  readTextOf(window, 502);
  answerQuestion("allowOnce");
  EXPECT_NE(resultOf(502).find("hunter2-secret"), std::string::npos);
}

TEST_F(ProtectedAppReads, DenyModeRefusesReadsAndCaptureButListsWindows) {
  start("deny");
  int64_t window = vaultWindow();
  for (const auto& [tool, arguments] : std::vector<std::pair<std::string, json>>{
           {"read_text", {{"elementId", window}}},
           {"inspect_window", {{"windowId", window}}},
           {"find_element", {{"windowId", window}, {"text", "hunter2"}}},
           {"diff_window", {{"windowId", window}}},
           {"inspect_application", {{"name", "Bitwarden"}}}}) {
    ToolReply reply = callTool(*worker, tool, arguments);
    EXPECT_TRUE(reply.text.starts_with("Policy denied this action: Confirmations are set to deny")) << tool << ": " << reply.text;
    EXPECT_EQ(reply.text.find("hunter2"), std::string::npos) << tool;
  }
  ToolReply capture = callTool(*worker, "Screenshot", {{"app", "Bitwarden"}});
  EXPECT_NE(capture.text.find("Refusing to capture Bitwarden: it is a protected application."), std::string::npos)
      << capture.text;
}

// Inspecting a protected application by name asks like its other reads,
// whichever application is in front; listing windows, applications and the
// desktop goes on unasked, with a protected application's window titles
// hidden.
TEST_F(ProtectedAppReads, ProtectedWindowTitlesAreAskedForOrHidden) {
  start("deny", backgroundVaultScene(), {"com.apple.notificationcenterui", "/Applications/Ledger.app"});
  for (const char* name : {"1Password", "com.1password.1password", "Ledger"}) {
    ToolReply reply = callTool(*worker, "inspect_application", {{"name", name}});
    EXPECT_TRUE(reply.text.starts_with("Policy denied this action: Confirmations are set to deny")) << name << ": " << reply.text;
    EXPECT_EQ(reply.text.find("SECRET"), std::string::npos) << name;
  }
  const struct {
    const char* tool;
    json arguments;
    std::string shows;
  } listings[] = {
      {"windows_list", {{"app", "1Password"}}, ": \"(hidden: protected application)\" [main] at (50, 60) 700x500"},
      {"windows_list", {{"app", "com.1password.1password"}}, "1Password (pid 300) windows"},
      {"windows_list", {{"app", "Ledger"}}, ": \"(hidden: protected application)\" [main] at (80, 90) 600x400"},
      {"windows_list", json::object(), ": \"Shopping list\" [main]"},
      {"apps_list", json::object(), "1Password\tbundle=com.1password.1password\tpid=300"},
      {"inspect_desktop", json::object(), "Notification Centre \u2014 "},
      {"inspect_desktop", {{"section", "overlays"}}, ": \"(hidden: protected application)\""},
  };
  for (const auto& listing : listings) {
    ToolReply reply = callTool(*worker, listing.tool, listing.arguments);
    EXPECT_NE(reply.text.find(listing.shows), std::string::npos) << listing.tool << ": " << reply.text;
    EXPECT_EQ(reply.text.find("SECRET"), std::string::npos) << listing.tool << ": " << reply.text;
  }
}

TEST_F(ProtectedAppReads, InspectingABackgroundVaultByNameAsksFirst) {
  start("prompt", backgroundVaultScene());
  sendCall("inspect_application", {{"name", "1Password"}}, 601);
  json asked = answerQuestion("allowOnce");
  EXPECT_EQ(asked.value("tool", ""), "inspect_application");
  EXPECT_EQ(asked.value("target", ""), "protected application 1Password");
  // Allowed, it shows what the user agreed to hand over.
  EXPECT_NE(resultOf(601).find("\"Vault PW-SECRET-4711\" [main]"), std::string::npos);
}

}  // namespace
}  // namespace nurlo::testing
