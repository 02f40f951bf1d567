// workflow_search as a client calls it over stdio, over workflow files left
// in a fresh home folder.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "support/file_io.h"
#include "testing/nurlo_process.h"
#include "testing/temp_dir.h"
#include "testing/tool_reply.h"

namespace nurlo::testing {
namespace {

using nlohmann::json;

ToolReply search(NurloProcess& worker, json arguments, std::chrono::milliseconds wait = std::chrono::seconds(10)) {
  return callTool(worker, "workflow_search", std::move(arguments), wait);
}

// A selector left at its null default adds no "selector" key at all, so such a step is stored
// without one rather than with a null.
json step(const char* tool, json arguments, json selector = nullptr) {
  json s = {{"tool", tool}, {"arguments", arguments}, {"coordinateDependent", false}, {"timeout", 10}};
  if (!selector.is_null()) s["selector"] = selector;
  return s;
}

json workflow(const char* id, const char* name, const char* createdAt, json steps) {
  return {{"version", 1}, {"id", id}, {"name", name}, {"createdAt", createdAt}, {"steps", steps}};
}

class WorkflowSearchTest : public ::testing::Test {
 protected:
  TempDir home;

  void SetUp() override {
    // The files are in place before the worker starts, so no test here depends on it noticing one
    // that arrives later. A failed write ends SetUp at once, and gtest then skips the test body.
    const std::string root = home.file(".nurlo/workflows");
    const json files[] = {
        workflow("MAIL", "Send the report", "2025-03-03T09:00:00Z",
                 {step("apps_launch", {{"name", "Mail"}}),
                  step("press_element", {{"elementId", "4"}}, {{"role", "AXButton"}, {"title", "Send"}}),
                  step("type_text", {{"text", "hello world"}, {"to", "mail"}})}),
        workflow("NEWS", "Morning news", "2025-03-02T09:00:00Z",
                 {step("navigate", {{"url", "https://news.example"}}), step("read_text", json::object())}),
        workflow("EMPTY", "Report archive", "2025-03-01T09:00:00Z", json::array()),
    };
    for (const json& file : files)
      ASSERT_TRUE(FileIO::writeAtomically(root + "/" + file["id"].get<std::string>() + ".json", file.dump(2)));
    worker = std::make_unique<NurloProcess>(NurloProcess::Options{.home = home.path()});
    worker->request("initialize", initializeParams());
  }

  // Declared after home, so it is destroyed first and the temporary folder outlives the process
  // object that was started on it.
  std::unique_ptr<NurloProcess> worker;
};

TEST_F(WorkflowSearchTest, HitsNameTheirMatchingSteps) {
  // The report in the name outranks the weaker step matches; the archive is
  // found by its name alone and has no step lines.
  EXPECT_EQ(search(*worker, {{"query", "report"}}).text,
            "MAIL\tSend the report\t3 steps\nEMPTY\tReport archive\t0 steps");
  // "send" is in the workflow's name and in the title of step 2. The line under the hit keeps the
  // step's own position, counted from 1, and leaves out the steps that did not match.
  EXPECT_EQ(search(*worker, {{"query", "send"}}).text,
            "MAIL\tSend the report\t3 steps\n  2. press_element AXButton \"Send\"");
  EXPECT_EQ(search(*worker, {{"query", "hello"}}).text,
            "MAIL\tSend the report\t3 steps\n  3. type_text text=hello world to=mail");
  EXPECT_EQ(search(*worker, {{"query", "news.example"}}).text,
            "NEWS\tMorning news\t2 steps\n  1. navigate url=https://news.example");
  // Letter case does not matter: "MAIL" finds name=Mail in step 1 and to=mail in step 3, while
  // step 2 has no such text and gets no line.
  EXPECT_EQ(search(*worker, {{"query", "MAIL"}}).text,
            "MAIL\tSend the report\t3 steps\n  1. apps_launch name=Mail\n  3. type_text text=hello world to=mail");
}

TEST_F(WorkflowSearchTest, BlankMissingAndUnmatchedQueries) {
  // The reply quotes the query as it was sent, with its outer spaces.
  EXPECT_EQ(search(*worker, {{"query", "  zzz "}}).text, "No workflow matches \"  zzz \".");
  // A query of blanks lists the workflows without step lines, newest createdAt first: 3 March, 2
  // March, 1 March.
  EXPECT_EQ(search(*worker, {{"query", " "}}).text,
            "MAIL\tSend the report\t3 steps\nNEWS\tMorning news\t2 steps\nEMPTY\tReport archive\t0 steps");
  // A query that is a number is refused in the same words as one that is absent.
  for (const json& arguments : {json::object(), json{{"query", 5}}}) {
    ToolReply refused = search(*worker, arguments);
    EXPECT_TRUE(refused.isError);
    EXPECT_TRUE(refused.text.starts_with("Invalid input: query is required\n\n")) << refused.text;
  }
}

// A query is a few words: one far longer is refused before any workflow is
// read, saying what to search with instead, and one within the bound is
// answered, its length counted in characters however many bytes each takes.
TEST_F(WorkflowSearchTest, AQueryPastTheBoundIsRefusedSayingWhatToDo) {
  const std::string refusal =
      "Invalid input: The query is too long: workflow_search takes at most 32 words and 1000 characters. Search "
      "with a few words of the workflow's name or of what its steps do.";
  std::string manyWords;
  // 33 times five characters is 165, well under 1000, so this query can be refused for its word
  // count alone.
  for (int word = 0; word < 33; ++word) manyWords += "send ";
  std::string longWords;
  for (int word = 0; word < 25'000; ++word) longWords += "asked" + std::to_string(word) + " ";
  // Each flag is two code points. 501 flags are 1002 code points and 4008 bytes, yet the query is
  // accepted, so the bound counts a whole flag as one character.
  const auto flags = [](int count) {
    std::string text;
    for (int flag = 0; flag < count; ++flag) text += "\U0001F1EB\U0001F1F7";  // eight bytes
    return text;
  };
  struct Case {
    std::string name;
    std::string query;
    std::optional<std::string> answer;  // none: refused
  };
  // The cases sit on both sides of each bound. The 1001 x's are a single word, so just the
  // character bound applies to them. Dropping the first five characters of manyWords removes one
  // "send " and leaves exactly 32 words, which must then answer like a plain "send".
  const Case cases[] = {
      {"33 words", manyWords, std::nullopt},
      {"1001 characters", std::string(1001, 'x'), std::nullopt},
      {"25,000 words", longWords, std::nullopt},
      {"1001 flags", flags(1001), std::nullopt},
      {"32 words", manyWords.substr(5), "MAIL\tSend the report\t3 steps\n  2. press_element AXButton \"Send\""},
      {"501 flags", flags(501), "No workflow matches \"" + flags(501) + "\"."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The longest query has 25,000 words, so these calls get a minute in place of the usual ten
    // seconds.
    ToolReply reply = search(*worker, {{"query", c.query}}, std::chrono::seconds(60));
    if (!c.answer) {
      EXPECT_TRUE(reply.isError) << c.query.size();
      // Just the start of the reply is printed on a failure, to keep a very long text out of the
      // test log.
      EXPECT_TRUE(reply.text.starts_with(refusal)) << reply.text.substr(0, 300);
    } else {
      EXPECT_FALSE(reply.isError);
      EXPECT_EQ(reply.text, *c.answer);
    }
  }
}

}  // namespace
}  // namespace nurlo::testing
