// The disk cleanup tools as a client calls them over stdio, with a scene
// that maps a docker location to a fake engine.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "security/sha256_hex.h"
#include "testing/app_presence.h"
#include "testing/audit_lines.h"
#include "testing/fake_docker.h"
#include "testing/nurlo_process.h"
#include "testing/temp_dir.h"

namespace nurlo::testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

constexpr const char* kPreviewHeading =
    "Scan only. Nothing has been deleted. Call cleanup_apply to ask in the Nurlo app, then apply this kind of plan.";

// Gives an empty string when the file cannot be opened, since the stream is not checked.
// answerNextQuestion relies on that: empty text does not parse, so the file is tried again at the
// next poll.
std::string readFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Each test gets its own worker process, home and fake docker. start() comes first, because at(),
// fill() and the calls need the home and the worker it sets. A tool that asks a question is driven
// in three steps: startCall sends the request, answerNextQuestion plays the app, and awaitText
// reads the reply. call() joins the first and last for calls that ask nothing.
class CleanupOverStdio : public ::testing::Test {
 protected:
  // The scene and the fake docker are written before the worker is launched, because its
  // environment already names the scene file. NURLO_SCENE replaces a value the caller gave; the
  // caller's other variables are passed on as they are.
  void start(std::map<std::string, std::string> env = {}) {
    writeFakeDocker(tools.path());
    std::ofstream(tools.file("scene.json"))
        << json{{"commandLineTools", {{"/usr/local/bin/docker", tools.file("docker")}}}}.dump();
    env["NURLO_SCENE"] = tools.file("scene.json");
    worker = std::make_unique<NurloProcess>(NurloProcess::Options{.env = std::move(env)});
    worker->request("initialize", initializeParams());
    // at() builds the paths expected in the worker's text from this, so links in the path of the
    // temporary home are resolved first.
    home = fs::canonical(worker->home()).string();
    // The questions are answered here, as the app would.
    markAppRunning(home);
  }

  std::string at(const std::string& relative) const { return home + "/" + relative; }

  // Creates missing parent folders and replaces a file already there. The temporary stream closes
  // at the end of its statement, so all the bytes are written before the next call is sent.
  void fill(const std::string& relative, size_t bytes) const {
    fs::create_directories(fs::path(at(relative)).parent_path());
    std::ofstream(at(relative)) << std::string(bytes, 'x');
  }

  // Returns without waiting, so that a test can answer the question the call raises. The fresh id
  // is what awaitText later matches the reply by.
  int startCall(const std::string& tool, json arguments) {
    int id = nextId_++;
    worker->send({{"jsonrpc", "2.0"},
                  {"id", id},
                  {"method", "tools/call"},
                  {"params", {{"name", tool}, {"arguments", std::move(arguments)}}}});
    return id;
  }

  // The answer's text, its error flag as `isError` says.
  std::string awaitText(int id, bool isError = false) {
    for (;;) {
      // The limit of 60 seconds is for each message, not for the whole wait: unrelated messages
      // start it again.
      auto message = worker->readMessage(std::chrono::seconds(60));
      if (!message) throw std::runtime_error("no answer to call " + std::to_string(id));
      // A message without an id, such as a notification, yields null here and is skipped. Skipped
      // messages are dropped, so with two calls open, waiting for the later reply can lose the
      // earlier one.
      if (message->value("id", json()) != id) continue;
      const json& result = message->at("result");
      // A result without isError counts as a success. A reply that carries no result at all has
      // already thrown at the line above.
      EXPECT_EQ(result.value("isError", false), isError);
      return result.at("content").at(0).at("text");
    }
  }

  std::string call(const std::string& tool, json arguments = json::object()) {
    return awaitText(startCall(tool, std::move(arguments)));
  }

  // Answers the worker's next question in the mailbox as the application would.
  json answerNextQuestion(const std::string& choice) {
    fs::path folder = fs::path(worker->home()) / ".nurlo/runtime/confirmations";
    // Polls every 20 ms for up to 30 seconds, as the worker writes its question some time after
    // the call is sent. The first readable request found is answered, in whatever order the folder
    // lists them, so keep one question open at a time.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      if (fs::exists(folder)) {
        for (const auto& entry : fs::directory_iterator(folder)) {
          if (entry.path().extension() != ".json") continue;
          // Parsing without exceptions lets a file caught half written be passed over and read
          // again on the next round.
          json request = json::parse(readFile(entry.path()), nullptr, false);
          if (request.is_discarded()) continue;
          // The answer is written under another name and then renamed, so the worker cannot read
          // half of it. The scratch file is in the same folder, which keeps the rename within one
          // file system.
          fs::path scratch = folder / ".answer.tmp";
          std::ofstream(scratch) << json{{"at", "2026-01-01T00:00:00Z"}, {"choice", choice}}.dump();
          fs::rename(scratch, folder / (request["id"].get<std::string>() + ".answer"));
          return request;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    throw std::runtime_error("the worker asked nothing");
  }

  // The audit lines of the cleanup_apply calls, once there are `count`.
  std::vector<json> auditedApplies(size_t count) const {
    std::vector<json> applies;
    // The first look is immediate, then up to 199 more follow 50 ms apart, about 10 seconds in
    // all. It returns what it has when they run out, so callers must check the size before
    // indexing.
    for (int attempt = 0; attempt < 200 && applies.size() < count; ++attempt) {
      if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      // Every look reads the whole log again; without this, lines already seen would be counted
      // twice.
      applies.clear();
      for (json& line : auditLines(home)) {
        if (line.value("tool", "") == "cleanup_apply") applies.push_back(std::move(line));
      }
    }
    return applies;
  }

  // Declared before worker and so destroyed after it: the folder with the scene and the fake
  // docker outlasts the process that uses them.
  TempDir tools;
  std::unique_ptr<NurloProcess> worker;
  std::string home;

 private:
  int nextId_ = 100;
};

TEST_F(CleanupOverStdio, PreviewShowsTheFoundRowsAndChangesNothing) {
  start();
  fill("Library/Developer/Xcode/DerivedData/App/product.o", 40'000);
  std::string text = call("cleanup_preview");
  EXPECT_TRUE(text.starts_with(std::string(kPreviewHeading) + "\n\nDisk free now: ")) << text;
  // Only the leading 4 is pinned, and the unit below: 40,000 bytes are 40 KB, or 41 KB when
  // rounded up to ten blocks of 4,096.
  EXPECT_NE(text.find("\n• Xcode DerivedData  4"), std::string::npos) << text;
  EXPECT_NE(text.find(" KB  (rebuilds itself)\n  " + at("Library/Developer/Xcode/DerivedData") +
                      "\n  Build products. The next build recreates them.\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\n• Docker unused data  2.3 GB  (rebuilds itself)\n  /var/run/docker.sock\n"), std::string::npos)
      << text;
  EXPECT_TRUE(text.ends_with(
      "\n\nNot touched: Documents, Desktop, photos, Mail, messages, passwords, ~/.nurlo, Docker volumes."));
  EXPECT_TRUE(fs::exists(at("Library/Developer/Xcode/DerivedData/App/product.o")));
  // Comparing the whole log shows that docker was run once, for the listing, and that no prune was
  // started.
  EXPECT_EQ(readFile(tools.file("args.log")), "system df --format {{.Type}}\t{{.Reclaimable}}\n");
}

TEST_F(CleanupOverStdio, CategoriesChooseTheRowsScanned) {
  start();
  fill("Library/Developer/Xcode/DerivedData/App/product.o", 40'000);
  std::string two = call("cleanup_preview", {{"categories", " TRASH , docker "}});
  EXPECT_EQ(two.find("Xcode"), std::string::npos) << two;
  EXPECT_NE(two.find("• Docker unused data  2.3 GB"), std::string::npos) << two;

  std::string none = call("cleanup_preview", {{"categories", "foo"}});
  // This local hides the fixture's start(), which has already been called.
  std::string start = std::string(kPreviewHeading) + "\n\nDisk free now: ";
  EXPECT_TRUE(none.starts_with(start)) << none;
  std::string rest = none.substr(start.size());
  // The rest of the first line is the free space, which differs by machine, so the comparison
  // begins at its line break and runs to the end of the text.
  EXPECT_EQ(rest.substr(rest.find('\n')), "\nNothing obvious to reclaim in the safe cache locations.");

  std::string notText = call("cleanup_preview", {{"categories", 5}});
  EXPECT_NE(notText.find("Xcode DerivedData"), std::string::npos);  // a number counts as absent: every row
}

TEST_F(CleanupOverStdio, ALinkedDerivedDataGivesNoRow) {
  start();
  TempDir outside;
  std::ofstream(outside.file("big")) << std::string(100'000, 'y');
  fs::create_directories(at("Library/Developer/Xcode"));
  fs::create_directory_symlink(outside.path(), at("Library/Developer/Xcode/DerivedData"));
  std::string text = call("cleanup_preview", {{"categories", "xcode"}});
  EXPECT_NE(text.find("Nothing obvious to reclaim"), std::string::npos) << text;
}

TEST_F(CleanupOverStdio, ADeniedPlanChangesNothing) {
  start({{"QORVEL_CONFIRM", "deny"}});
  fill("Library/Developer/Xcode/DerivedData/App/product.o", 40'000);
  EXPECT_EQ(awaitText(startCall("cleanup_apply", {{"categories", "xcode"}}), true),
            "Policy denied this action: Nothing was changed. Confirmations are set to deny, so the cleanup plan "
            "was refused without asking anyone. To be asked instead, set QORVEL_CONFIRM to \"prompt\" (it says "
            "deny).");
  EXPECT_TRUE(fs::exists(at("Library/Developer/Xcode/DerivedData/App/product.o")));
  const std::vector<json> audited = auditedApplies(1);
  ASSERT_EQ(audited.size(), 1u);
  EXPECT_EQ(audited[0].value("confirmation", ""), "deny") << audited[0];
}

// The plan's own question is audited with its answer, as the gateway's
// questions are, so that a refused plan shows as the user's refusal.
TEST_F(CleanupOverStdio, TheAnswerToThePlanIsAudited) {
  start();
  const struct {
    std::string choice;
    bool refused;
  } answers[] = {{"deny", true}, {"allowOnce", false}};
  for (const auto& answer : answers) {
    fill("Library/Developer/Xcode/DerivedData/App/product.o", 40'000);
    int id = startCall("cleanup_apply", {{"categories", "xcode"}});
    // This must come before awaitText: the worker holds back its reply until the question is
    // answered.
    answerNextQuestion(answer.choice);
    awaitText(id, answer.refused);
  }
  const std::vector<json> audited = auditedApplies(std::size(answers));
  ASSERT_EQ(audited.size(), std::size(answers));
  // Pairs lines with answers by position, which works because each call is finished before the
  // next one starts.
  for (size_t index = 0; index < audited.size(); ++index) {
    EXPECT_EQ(audited[index].value("confirmation", ""), answers[index].choice) << audited[index];
    EXPECT_EQ(audited[index].value("unchanged", false), answers[index].refused) << audited[index];
  }
}

TEST_F(CleanupOverStdio, AnAllowedPlanIsApplied) {
  start({{"QORVEL_CONFIRM", "allow"}});
  fill("Library/Developer/Xcode/DerivedData/App/product.o", 40'000);
  std::string text = call("cleanup_apply", {{"categories", "xcode"}});
  EXPECT_TRUE(text.starts_with("Applying the confirmed plan.\n\nCleared Xcode DerivedData (")) << text;
  EXPECT_FALSE(fs::exists(at("Library/Developer/Xcode/DerivedData")));
}

TEST_F(CleanupOverStdio, AFailedPruneIsReportedAndNotCounted) {
  start({{"QORVEL_CONFIRM", "allow"}});
  std::ofstream(tools.file("fail"));
  std::string text = call("cleanup_apply", {{"categories", "docker"}});
  // The fake docker offers 2.3 GB, yet the estimate is zero because the prune failed. call() also
  // expects no error flag here: the failure is told in the text.
  EXPECT_NE(text.find("\nEstimated from the plan: Zero KB.\n"), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with("\n\nSome items could not be cleared:\n"
                             "• Docker prune failed (status 1): Cannot connect to the Docker daemon. Is it running?"))
      << text;
}

TEST_F(CleanupOverStdio, TheQuestionNamesThePlanAndLeavesNoGrant) {
  start();
  fill("Library/Developer/Xcode/DerivedData/App/product.o", 40'000);
  int first = startCall("cleanup_apply", {{"categories", "xcode"}});
  json asked = answerNextQuestion("allowSession");
  std::string report = awaitText(first);
  EXPECT_TRUE(report.starts_with("Applying the confirmed plan.\n\nCleared Xcode DerivedData (")) << report;
  EXPECT_EQ(asked["tool"], "cleanup_apply");
  EXPECT_EQ(asked["target"], "This Mac · 1 location");
  // The card shows what it would touch above its reasons.
  EXPECT_NE(asked["why"].get<std::string>().find("applies only the list above."), std::string::npos) << asked["why"];
  EXPECT_EQ(asked["effect"], "Clean Xcode DerivedData");
  EXPECT_EQ(asked["grantable"], false);
  EXPECT_EQ(asked["reversible"], true);
  EXPECT_EQ(asked["requiresHold"], false);
  std::string preview = asked["preview"];
  EXPECT_TRUE(preview.starts_with("Nothing has been deleted yet.\n\n")) << preview;
  // The fingerprint covers the exact preview text shown, so a change of a single character gives
  // another one.
  EXPECT_EQ(asked["fingerprint"], sha256Hex(preview));
  EXPECT_TRUE(asked["title"].get<std::string>().starts_with("Free ")) << asked["title"];

  // No grant was left: the next plan asks again.
  fill("Library/Developer/Xcode/DerivedData/App/product.o", 40'000);
  fill(".Trash/old.txt", 40'000);
  int second = startCall("cleanup_apply", {{"categories", "xcode,trash"}});
  // Had the session answer left a grant, no question would come and this would throw after 30
  // seconds.
  json again = answerNextQuestion("deny");
  EXPECT_EQ(awaitText(second, true), "The user denied this action: The plan was not applied. Nothing was changed.");
  EXPECT_EQ(again["target"], "This Mac · 2 locations");
  // Adding the Trash turns both flags round: the Xcode plan alone was reversible and needed no
  // hold.
  EXPECT_EQ(again["requiresHold"], true);
  EXPECT_EQ(again["reversible"], false);
  EXPECT_TRUE(fs::exists(at(".Trash/old.txt")));
}

}  // namespace
}  // namespace nurlo::testing
