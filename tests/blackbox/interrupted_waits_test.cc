// A wait ended before its time, in each way one can be: the emergency stop
// another process trips, its client's own cancellation, and the server's
// stop as its client leaves. A wait acts on nothing, so its words say only
// that it was interrupted; the server's stop adds its own sentence.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <tuple>

#include <gtest/gtest.h>

#include "testing/audit_lines.h"
#include "testing/http_worker_process.h"
#include "testing/nurlo_process.h"
#include "testing/temp_dir.h"

namespace nurlo::testing {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

enum class Interruption { emergencyStop, clientCancels, clientLeaves };

struct Waiting {
  const char* tool;
  json arguments;
  std::string words;  // the tool's own, whole
};

const Waiting kWaits[] = {
    {"Wait", {{"seconds", 30}}, "Wait interrupted."},
    {"wait_for_element", {{"title", "never there"}, {"timeout", 30}}, "Waiting was cancelled."},
};

constexpr const char* kScene = R"json({"displays": [{"frame": [0, 0, 1440, 900]}],
  "applications": [{"pid": 801, "bundleId": "com.example.Writer", "name": "Writer", "frontmost": true,
    "windows": [{"title": "Letter", "frame": [0, 0, 1400, 880], "main": true}]}]})json";

constexpr const char* kLeft =
    "Stopped by the server: this request's client shut its side of the connection (or left) while the call waited, "
    "so the call was stopped where it had got to.";

std::optional<json> auditedLine(const std::string& home, const std::string& tool) {
  for (const auto until = Clock::now() + std::chrono::seconds(20); Clock::now() < until;
       std::this_thread::sleep_for(std::chrono::milliseconds(50))) {
    for (const json& line : auditLines(home)) {
      if (line.value("tool", "") == tool) return line;
    }
  }
  return std::nullopt;
}

class InterruptedWaits : public ::testing::TestWithParam<std::tuple<Interruption, int>> {};

TEST_P(InterruptedWaits, SayTheToolsOwnWords) {
  const auto [interruption, which] = GetParam();
  const Waiting& wait = kWaits[which];
  TempDir home;
  std::ofstream(home.file("scene.json")) << kScene;
  HTTPWorkerProcess worker({}, "http",
                           {{"HOME", home.path()}, {"QORVEL_CONFIRM", "allow"}, {"NURLO_SCENE", home.file("scene.json")}});
  ASSERT_TRUE(worker.listening()) << worker.process().stderrText();
  HTTPTestClient opener("127.0.0.1", worker.port());
  const std::string session = worker.initialize(opener, "waiter");
  ASSERT_FALSE(session.empty());
  HTTPTestClient calling("127.0.0.1", worker.port());
  calling.send(worker.post(json{{"jsonrpc", "2.0"},
                                {"id", 7},
                                {"method", "tools/call"},
                                {"params", {{"name", wait.tool}, {"arguments", wait.arguments}}}}
                               .dump(),
                           session));
  // Past the second after which a call's pauses count it as waiting.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const auto interrupted = Clock::now();

  std::optional<std::string> answered;  // the answer's text, when one came
  switch (interruption) {
    case Interruption::emergencyStop: {
      // Written whole, as the application's stop writes it.
      const std::filesystem::path runtime = std::filesystem::path(home.path()) / ".nurlo/runtime";
      std::filesystem::create_directories(runtime);
      std::ofstream(runtime / ".scratch") << "2026-01-01T00:00:00Z\n";
      std::filesystem::rename(runtime / ".scratch", runtime / "emergency-stop");
      break;
    }
    case Interruption::clientCancels: {
      auto told = opener.exchange(worker.post(
          json{{"jsonrpc", "2.0"}, {"method", "notifications/cancelled"}, {"params", {{"requestId", 7}}}}.dump(),
          session));
      ASSERT_TRUE(told && told->status == 202);
      break;
    }
    case Interruption::clientLeaves: calling.shutSending(); break;
  }
  auto answer = calling.readResponse(std::chrono::seconds(60));
  if (answer && answer->status == 200) {
    const json message = json::parse(answer->body, nullptr, false);
    ASSERT_TRUE(message.contains("result")) << answer->body;
    EXPECT_TRUE(message["result"].value("isError", false)) << answer->body;
    answered = message["result"]["content"][0].value("text", "");
  }
  // A stop tripped in another process cancels nothing here: a Wait sleeps
  // its time out and then finds it; wait_for_element looks at each attempt.
  const bool sleepsItOut = interruption == Interruption::emergencyStop && wait.tool == std::string("Wait");
  if (!sleepsItOut) {
    EXPECT_LT(Clock::now() - interrupted, std::chrono::seconds(10)) << "the wait went on";
  }

  const std::optional<json> audited = auditedLine(home.path(), wait.tool);
  ASSERT_TRUE(audited) << "never audited";
  const std::string result = audited->value("result", "");
  switch (interruption) {
    case Interruption::emergencyStop:
      EXPECT_EQ(answered, wait.words);
      EXPECT_EQ(result, wait.words);
      break;
    case Interruption::clientCancels:
      // Nobody waits for the answer any more; the audit keeps what it said.
      EXPECT_EQ(answered, std::nullopt);
      EXPECT_EQ(result, "Cancelled by the client: " + wait.words);
      break;
    case Interruption::clientLeaves:
      EXPECT_EQ(answered, wait.words + " " + kLeft);
      EXPECT_EQ(result, "Stopped by the server: " + wait.words);
      break;
  }
}

std::string caseName(const ::testing::TestParamInfo<std::tuple<Interruption, int>>& info) {
  static const char* const interruption[] = {"EmergencyStop", "ClientCancels", "ClientLeaves"};
  static const char* const tool[] = {"Wait", "WaitForElement"};
  return std::string(interruption[static_cast<int>(std::get<0>(info.param))]) + tool[std::get<1>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(ThreeWays, InterruptedWaits,
                         ::testing::Combine(::testing::Values(Interruption::emergencyStop, Interruption::clientCancels,
                                                              Interruption::clientLeaves),
                                            ::testing::Values(0, 1)),
                         caseName);

}  // namespace
}  // namespace nurlo::testing
