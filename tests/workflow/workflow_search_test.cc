// Search over stored workflow documents: step haystacks and hits with the
// numbers of the steps that match on their own.
#include "workflow/workflow_search.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stop_token>

#include "testing/cpu_time.h"
#include "testing/repeated_text.h"

namespace nurlo {
namespace {

WorkflowStep step(std::string tool, std::map<std::string, std::string> arguments,
                  std::optional<ElementSelector> selector = {}) {
  WorkflowStep s;
  s.tool = std::move(tool);
  s.arguments = std::move(arguments);
  s.selector = std::move(selector);
  return s;
}

WorkflowDocument document(std::string id, std::string name, std::vector<WorkflowStep> steps) {
  WorkflowDocument d;
  d.id = std::move(id);
  d.name = std::move(name);
  d.steps = std::move(steps);
  return d;
}

TEST(WorkflowSearch, StepHaystackHoldsEverythingAStepSays) {
  EXPECT_EQ(workflowStepHaystack(step("press_element", {{"elementId", "4"}, {"Mode", "Fast"}},
                                      ElementSelector{.role = "AXButton", .title = "Send", .windowTitle = "Inbox"})),
            "press_element press send axbutton send inbox mode=fast elementid=4");
}

TEST(WorkflowSearch, HitsCarryTheStepsThatMatchAlone) {
  const std::vector<WorkflowDocument> documents = {
      document("A", "Greeting",
               {step("apps_launch", {{"name", "Notes"}}), step("type_text", {{"text", "hello world"}})}),
      document("B", "Notes cleanup", {}),
  };
  auto hits = workflowSearch("hello", documents);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].document.id, "A");
  EXPECT_EQ(hits[0].steps, std::vector<int64_t>{2});
  // A key=value token matches through the step's text as a whole.
  EXPECT_EQ(workflowSearch("text=hello", documents)[0].steps, std::vector<int64_t>{2});

  hits = workflowSearch("notes", documents);
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].document.id, "B");  // by its name, above A's step
  EXPECT_TRUE(hits[0].steps.empty());
  EXPECT_EQ(hits[1].steps, std::vector<int64_t>{1});

  hits = workflowSearch(" \n", documents);
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].document.id, "A");
  EXPECT_TRUE(hits[0].steps.empty() && hits[1].steps.empty());
  EXPECT_TRUE(workflowSearch("zzz", documents).empty());
}

// Words that differ from each other, short as they can be.
std::string distinctWords(std::size_t bytes) {
  std::string text;
  for (std::size_t word = 0; text.size() < bytes; ++word) {
    for (std::size_t rest = word; ; rest /= 26) {
      text += static_cast<char>('a' + rest % 26);
      if (rest < 26) break;
    }
    text += ' ';
  }
  return text;
}

// Searching costs time in proportion to the stored text: each workflow whose
// steps hold 200 kB of one shape repeated is searched, with a query of as
// many words as workflow_search takes, well within a bound only a cost
// growing faster than the text reaches.
TEST(WorkflowSearch, RepeatedShapesAreSearchedInTimeProportionalToTheirLength) {
  const std::size_t bytes = 200'000;
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"distinct words", distinctWords(bytes)},
      {"one word", testing::repeatedTo("send ", bytes)},
      {"one long word", testing::repeatedTo("a", bytes)},
      {"long words", testing::repeatedTo(std::string(500, 'a') + "b ", bytes)},
      {"punctuation", testing::repeatedTo(".=", bytes)},
      {"combining marks", testing::repeatedTo("e\u0301", bytes)},
      {"ideographs", testing::repeatedTo("\u5b57", bytes)},
      {"letters and digits", testing::repeatedTo("a1-", bytes)},
  };
  // One word of each kind a rule reads, and long ones that nearly match.
  std::string query = "send sendx snd aaa " + std::string(500, 'a') + "c " + std::string(300, 'a') + " " +
                      "e\u0301e\u0301 \u5b57\u5b57 a1-a1 .= zzz";
  for (int word = 0; word < 21; ++word) query += " q" + std::to_string(word);
  ASSERT_FALSE(workflowSearchQueryRefusal(query)) << *workflowSearchQueryRefusal(query);
  for (const Case& c : cases) {
    for (const std::size_t steps : {1, 100}) {
      std::vector<WorkflowStep> stored;
      for (std::size_t index = 0; index < steps; ++index)
        stored.push_back(step("type_text", {{"text", c.text.substr(index * bytes / steps, bytes / steps)}}));
      const std::vector<WorkflowDocument> documents = {document("A", "Search", std::move(stored))};
      const auto took = testing::threadCpuTime([&] { (void)workflowSearch(query, documents); });
      EXPECT_LT(took, std::chrono::seconds(10)) << c.name << " in " << steps << " steps";
    }
  }
}

// The same, with the text cut into as many steps as it has lines: a step
// brings the tool's name and description beside its own words, a dozen
// times the bytes of a short line, and each step is matched on its own.
TEST(WorkflowSearch, ManyShortStepsAreSearchedInTimeProportionalToTheirText) {
  const std::size_t bytes = 200'000;
  std::vector<std::string> distinctLines;
  for (std::size_t line = 0, size = 0; size < bytes; ++line) {
    distinctLines.push_back("x" + std::to_string(line));
    size += distinctLines.back().size() + 1;
  }
  struct Case {
    const char* name;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"one letter, again and again", std::vector<std::string>(bytes / 2, "x")},
      {"distinct short lines", distinctLines},
  };
  // More than half of its words are in every step, so each step is matched;
  // the others come near.
  std::string matching;
  for (int word = 0; word < 17; ++word) matching += std::string(word % 3 == 0 ? "type" : word % 3 == 1 ? "text" : "x") + " ";
  for (int word = 0; word < 15; ++word) matching += "typx" + std::to_string(word) + "t_e ";
  // Distinct words made of the steps' own characters that match none of
  // them: each is looked for through all the steps' text.
  std::string nearMisses;
  for (int word = 0; word < 32; ++word) {
    for (int letter = 0, rest = word * 7919 + 1; letter < 9; ++letter, rest /= 3) nearMisses += "tpy=_"[(rest + letter) % 5];
    nearMisses += ' ';
  }
  const struct {
    const char* name;
    std::string query;
  } queries[] = {{"matching", matching}, {"near misses", nearMisses}};
  for (const auto& query : queries) {
    ASSERT_FALSE(workflowSearchQueryRefusal(query.query)) << query.name;
    for (const Case& c : cases) {
      std::vector<WorkflowStep> stored;
      for (const std::string& line : c.lines) stored.push_back(step("type_text", {{"text", line}}));
      const std::vector<WorkflowDocument> documents = {document("A", "Search", std::move(stored))};
      std::vector<WorkflowSearchHit> hits;
      const auto took = testing::threadCpuTime([&] { hits = workflowSearch(query.query, documents); });
      EXPECT_LT(took, std::chrono::seconds(10) * testing::kInstrumentedSlowdown) << c.name << ", " << query.name
                                                                                 << " query";
      if (query.name == std::string("matching")) {
        ASSERT_EQ(hits.size(), 1u) << c.name;
        EXPECT_EQ(hits[0].steps.size(), c.lines.size()) << c.name;
      }
    }
  }
}

std::string characters(const std::string& character, std::size_t count) {
  return testing::repeatedTo(character, character.size() * count);
}
// Characters of many bytes each: a flag (two regional indicators, eight
// bytes) and a letter under twenty marks (41 bytes).
std::string flags(std::size_t count) { return characters("\U0001F1EB\U0001F1F7", count); }
const std::string kMarked = "e" + characters("\u0301", 20);

TEST(WorkflowSearch, QueriesAreBoundedInWordsAndCharacters) {
  struct Case {
    std::string query;
    bool refused;
  };
  std::string words;
  for (int word = 0; word < 32; ++word) words += " word";
  const Case cases[] = {
      {"", false},
      {words, false},
      {words + " x", true},
      {std::string(1000, 'x'), false},
      {std::string(1001, 'x'), true},
      {testing::repeatedTo("\u00e9", 2000), false},  // characters, not bytes
      {testing::repeatedTo("\u00e9", 2002), true},
      {flags(501), false},  // 4,008 bytes
      {flags(1000), false},
      {flags(1001), true},
      {characters(kMarked, 1000), false},
      {characters(kMarked, 1001), true},
      {std::string(10'000'000, ' '), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(workflowSearchQueryRefusal(c.query).has_value(), c.refused) << c.query.size();
  }
}

// A query of few characters may still be long, a character taking any
// number of bytes: it is read once for the whole search, not once for each
// workflow, so a letter under 100,000 marks searched over 200 workflows
// costs about what indexing them does.
TEST(WorkflowSearch, AQueryOfLongCharactersIsReadOnceForAllWorkflows) {
  const std::string query = "e" + characters("\u0301", 100'000);
  ASSERT_FALSE(workflowSearchQueryRefusal(query));
  std::vector<WorkflowDocument> documents;
  for (int index = 0; index < 200; ++index) {
    documents.push_back(document(std::to_string(index), "Greeting " + std::to_string(index),
                                 {step("type_text", {{"text", "hello e\u0301 world"}})}));
  }
  const auto took = testing::threadCpuTime([&] { EXPECT_TRUE(workflowSearch(query, documents).empty()); });
  EXPECT_LT(took, std::chrono::seconds(10));
}

// A stop is heard between one workflow and the next: what was asked for
// after it finds nothing more.
TEST(WorkflowSearch, AStopEndsTheSearchBetweenWorkflows) {
  const std::vector<WorkflowDocument> documents = {document("A", "Greeting", {}), document("B", "Greeting", {})};
  std::stop_source stop;
  EXPECT_EQ(workflowSearch("greeting", documents, stop.get_token()).size(), 2u);
  stop.request_stop();
  EXPECT_TRUE(workflowSearch("greeting", documents, stop.get_token()).empty());
}

// A search over documents met one at a time finds and ranks what the search
// over the whole list finds, given newest first: strict matches, partial
// ones when there is none, every document for a query without words.
TEST(WorkflowSearch, DocumentsMetOneAtATimeRankAsTheWholeList) {
  std::vector<WorkflowDocument> met = {
      document("A", "Morning report", {step("notify", {{"title", "send report"}})}),
      document("B", "Evening", {step("navigate", {{"url", "https://morning.example"}}), step("Wait", {})}),
      document("C", "Morning", {}),
      document("D", "Close tabs", {step("press_element", {{"x", "10"}})}),
  };
  met[0].createdAt = std::chrono::system_clock::time_point(std::chrono::seconds(100));
  met[1].createdAt = std::chrono::system_clock::time_point(std::chrono::seconds(300));
  met[2].createdAt = std::chrono::system_clock::time_point(std::chrono::seconds(300));
  met[3].createdAt = std::chrono::system_clock::time_point(std::chrono::seconds(200));
  std::vector<WorkflowDocument> newestFirst = met;
  std::stable_sort(newestFirst.begin(), newestFirst.end(),
                   [](const auto& a, const auto& b) { return a.createdAt > b.createdAt; });
  for (const char* query : {"morning", "morning report", "morning zzz", "morning report zzz", "", "qqq", "clse"}) {
    WorkflowSearchCollector collector(query);
    for (const WorkflowDocument& each : met) collector.add(each);
    std::vector<std::pair<std::string, std::vector<int64_t>>> streamed, whole;
    for (const auto& hit : collector.hits()) streamed.push_back({hit.id, hit.steps});
    for (const auto& hit : workflowSearch(query, newestFirst)) whole.push_back({hit.document.id, hit.steps});
    EXPECT_EQ(streamed, whole) << query;
  }
}

}  // namespace
}  // namespace nurlo
