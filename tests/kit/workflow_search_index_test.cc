// Scores of the loose workflow search: tokens in one field, whole queries,
// and the ranking that falls back to partial matches.
#include "kit/workflow_search_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kit/workflow_search_ranking.h"

namespace nurlo::kit {
namespace {

constexpr double kTolerance = 1e-9;

TEST(WorkflowSearchIndex, TokenScoresInOneField) {
  WorkflowSearchIndex::Field field({"open safari"});
  EXPECT_EQ(field.words(), (std::vector<std::string>{"open", "safari"}));
  struct Case {
    const char* token;
    std::optional<double> score;
  };
  const Case cases[] = {
      {"safari", 1.0}, {"saf", 0.9}, {"sa", 0.9}, {"afar", 0.8}, {"safary", 0.575}, {"sfri", 0.5}, {"opn", 0.5375},
      {"sfr", 0.35},   {"x", {}},    {"zzz", {}}, {"n", 0.8},    {"s", 0.8},        {"open", 1.0}, {"q", {}},
  };
  for (const Case& c : cases) {
    std::optional<double> score = field.score(c.token);
    ASSERT_EQ(score.has_value(), c.score.has_value()) << c.token;
    if (score) {
      EXPECT_NEAR(*score, *c.score, kTolerance) << c.token;
    }
  }
  EXPECT_FALSE(WorkflowSearchIndex::Field({}).score("a").has_value());
  EXPECT_FALSE(WorkflowSearchIndex::Field({""}).score("safari").has_value());
}

TEST(WorkflowSearchIndex, WordsSplitAtEverythingButLettersAndNumbers) {
  WorkflowSearchIndex::Field field({"Click send role=AXButton", "type_text text=Hello WORLD", "Ünïcode 42 ok"});
  EXPECT_EQ(field.blob(), "click send role=axbutton type_text text=hello world ünïcode 42 ok");
  EXPECT_EQ(field.words(), (std::vector<std::string>{"click", "send", "role", "axbutton", "type", "text", "hello",
                                                     "world", "ünïcode", "42", "ok"}));
  // A run across words is found where no white space parts them.
  EXPECT_EQ(field.score("e_te"), 0.8);
  EXPECT_EQ(field.score("e=ax"), 0.8);
  // Characters, not bytes: a decomposed accent is one character, and a
  // composed query still finds it.
  WorkflowSearchIndex::Field decomposed({"cafe\u0301 menu"});
  EXPECT_EQ(decomposed.score("caf\u00e9"), 1.0);
  // No folding of accents: the plain letter is one edit away.
  EXPECT_NEAR(*decomposed.score("cafe"), 0.75 * 0.45 + 0.2, kTolerance);
}

TEST(WorkflowSearchIndex, DistanceGivesUpBeyondTheBudget) {
  using Field = WorkflowSearchIndex::Field;
  auto chars = [](std::string text) {
    std::vector<std::string> out;
    for (char c : text) out.emplace_back(1, c);
    return out;
  };
  EXPECT_EQ(Field::distance(chars("kitten"), chars("sitting"), 3), 3);
  EXPECT_EQ(Field::distance(chars("kitten"), chars("sitting"), 2), std::nullopt);
  EXPECT_EQ(Field::distance({}, chars("abc"), 3), 3);
  EXPECT_EQ(Field::distance(chars("abcd"), {}, 3), std::nullopt);
  EXPECT_EQ(Field::distance(chars("same"), chars("same"), 0), 0);
}

TEST(WorkflowSearchIndex, QueryScores) {
  WorkflowSearchIndex index({"Morning report", "ABC-123"}, {"click send role=axbutton", "type_text text=hello world"});
  struct Case {
    const char* query;
    bool allowPartial;
    std::optional<double> score;
  };
  const Case cases[] = {
      {"morning", false, 1.0},
      {"morning send", false, 0.925},
      {"hello", false, 0.85},
      {"morning send zzz", false, {}},
      {"morning send zzz", true, (1.0 + 0.85) / 3 * 0.5},
      {"morning zzz qqq", true, {}},
      {"", false, 0.0},
      {" \n\t ", false, 0.0},
      {"MORNING\nReport", false, 1.0},
      {"abc-123", false, 0.8},
      {"text=hello", false, 0.85 * 0.8},
  };
  for (const Case& c : cases) {
    std::optional<double> score = index.score(c.query, c.allowPartial);
    ASSERT_EQ(score.has_value(), c.score.has_value()) << c.query;
    if (score) {
      EXPECT_NEAR(*score, *c.score, kTolerance) << c.query;
    }
  }
  EXPECT_TRUE(index.matches("morning"));
  EXPECT_FALSE(index.matches("morning send zzz"));
  EXPECT_EQ(WorkflowSearchIndex::tokenize("  Open\tSafari.com \n x=1 "),
            (std::vector<std::string>{"open", "safari.com", "x=1"}));
}

// Matching each of a field's texts at once says what a field of that text
// alone says: texts whose ends would join into one character, repeat each
// other or are empty, under queries that match in each of score's ways.
TEST(WorkflowSearchIndex, EachTextMatchesAsAFieldOfItAlone) {
  const std::vector<std::string> texts = {
      "type_text text=hello world",
      "\u0301hello again",            // a mark that would join the line before
      "ends with a return\r",         // which a line feed would join
      "",
      "hello world",                   // as another text, again
      "line one\nline two=abc",
      "\u5b57\u5b57 e\u0301t\u00e9",  // ideographs, a decomposed and a composed accent
      "\U0001F1EB\U0001F1F7 flags",
      "helo wrld",                     // typos
      "hxexlxlxox",                    // the letters in order
      "   ",
  };
  const char* queries[] = {
      "hello",        "\u0301hello",  "return",     "world hello", "hel",          "e=ab",
      "wo tw",        "\u5b57",       "\u00e9t\u00e9", "e\u0301t\u00e9", "\U0001F1EB\U0001F1F7 flags",
      "hello zzz qq", "hello world x", "hellx",      "hllo",        "text=hello",   "\r",
      "nothing here", "ab",           "line two",   "x",           "world world zzz",
  };
  const WorkflowSearchIndex::Field field(texts);
  size_t matched = 0, unmatched = 0;
  for (const char* query : queries) {
    const WorkflowSearchIndex::Query prepared(query);
    const std::vector<bool> matching = field.textsMatching(prepared);
    ASSERT_EQ(matching.size(), texts.size()) << query;
    for (size_t text = 0; text < texts.size(); ++text) {
      const bool alone = WorkflowSearchIndex({texts[text]}, {}).score(prepared, true).has_value();
      EXPECT_EQ(matching[text], alone) << "query \"" << query << "\", text " << text;
      ++(alone ? matched : unmatched);
    }
  }
  EXPECT_GT(matched, 30u);
  EXPECT_GT(unmatched, 30u);
  EXPECT_TRUE(WorkflowSearchIndex::Field({}).textsMatching(WorkflowSearchIndex::Query("a")).empty());
}

// A text is indexed by its start alone: a client's name of megabytes costs
// what a few kilobytes do, its first words are found, and the cut splits no
// character. Each text has its own start, and each still matches apart.
TEST(WorkflowSearchIndex, EachTextIsIndexedByItsStart) {
  const size_t bound = WorkflowSearchIndex::Field::kIndexedTextBytes;
  // "é" is two bytes: the last one whole would pass the bound by one.
  const std::string huge = "open " + std::string(bound - 7, 'n') + " \u00e9" + " later " + std::string(4'000'000, 'x');
  const std::string other = "second " + std::string(bound, 'y') + " tail";
  const WorkflowSearchIndex::Field field({huge, other});
  EXPECT_EQ(field.words(), (std::vector<std::string>{"open", std::string(bound - 7, 'n'), "second",
                                                     std::string(bound - 7, 'y')}));
  EXPECT_LE(field.blob().size(), 2 * bound + 1);
  EXPECT_TRUE(field.score("open"));
  EXPECT_TRUE(field.score("second"));
  for (const char* token : {"later", "tail", "xxxx"}) EXPECT_FALSE(field.score(token)) << token;
  EXPECT_EQ(field.textsMatching(WorkflowSearchIndex::Query("second")), (std::vector<bool>{false, true}));
}

// A window's list indexes the start of a flow's steps in all, as of each
// text: a flow of hundreds of steps with 8 KiB arguments costs what one of
// a few does, the words of its first texts are found, and a text past the
// bound matches nothing but still holds its place. The server's search,
// made at a client's asking, reads every step.
TEST(WorkflowSearchIndex, AListIndexesTheStartOfAFlowsStepsInAll) {
  const size_t text = WorkflowSearchIndex::Field::kIndexedTextBytes;
  std::vector<std::string> texts;
  for (int number = 0; number < 300; ++number) {
    std::string filler = (number == 299 ? std::string("zebracorn") : "word" + std::to_string(number)) + " ";
    while (filler.size() + 3 <= text) filler += "\u00e9";  // two bytes: the bound may fall inside one
    texts.push_back(filler);
  }
  const WorkflowSearchIndex::Field field(texts, WorkflowSearchIndex::Field::kIndexedFieldBytes);
  EXPECT_LE(field.blob().size(), WorkflowSearchIndex::Field::kIndexedFieldBytes + texts.size());
  EXPECT_TRUE(field.score("word0"));
  EXPECT_FALSE(field.score("zebracorn"));
  const std::vector<bool> matching = field.textsMatching(WorkflowSearchIndex::Query("zebracorn"));
  EXPECT_EQ(matching.size(), texts.size());
  EXPECT_EQ(std::ranges::count(matching, true), 0);
  EXPECT_TRUE(field.textsMatching(WorkflowSearchIndex::Query("word1")).at(1));
  EXPECT_TRUE(WorkflowSearchIndex::Field(texts).score("zebracorn"));
}

struct Item {
  std::string name;
  WorkflowSearchIndex index;
};

std::vector<std::string> ranked(const std::vector<Item>& items, const char* query) {
  std::vector<std::string> names;
  for (const Item& item :
       WorkflowSearchRanking::rank(items, query, [](const Item& i) -> const WorkflowSearchIndex& { return i.index; }))
    names.push_back(item.name);
  return names;
}

TEST(WorkflowSearchRanking, OrdersByScoreKeepsTiesAndFallsBackToPartial) {
  const std::vector<Item> items = {
      {"a", WorkflowSearchIndex({"report mail"}, {})},
      {"b", WorkflowSearchIndex({"mail"}, {"report"})},
      {"c", WorkflowSearchIndex({"report mail"}, {})},
      {"d", WorkflowSearchIndex({"weather"}, {})},
  };
  EXPECT_EQ(ranked(items, "report mail"), (std::vector<std::string>{"a", "c", "b"}));
  EXPECT_EQ(ranked(items, "  "), (std::vector<std::string>{"a", "b", "c", "d"}));
  // Nothing matches all three words; two of three is enough with partial matches.
  EXPECT_EQ(ranked(items, "report mail zzz"), (std::vector<std::string>{"a", "c", "b"}));
  EXPECT_EQ(ranked(items, "weather zzz qqq"), std::vector<std::string>{});
  EXPECT_EQ(ranked(items, "weather report"), std::vector<std::string>{});  // partial needs more than half
}

}  // namespace
}  // namespace nurlo::kit
