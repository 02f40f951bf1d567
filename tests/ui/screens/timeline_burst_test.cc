// Grouping activity into bursts, and the burst's time label.
#include "ui/screens/timeline_burst.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/iso8601.h"
#include "testing/scoped_environment.h"

namespace nurlo::ui {
namespace {

using std::chrono::seconds;

// The times are offsets in seconds from a fixed base, so a gap in a table is the difference of two
// numbers. The tool comes last and has a default, which lets the tables leave it out.
struct Call {
  const char* name;  // also the stable source of its id
  int at;            // seconds
  const char* client;
  std::optional<std::string> capture;
  const char* tool = "press_element";
};

// Keeps the order of the calls as given and does not sort by time, because the tests use that
// order as input. The name goes into the summary as well, where shape() reads it back.
std::vector<kit::ActivityEntry> entries(const std::vector<Call>& calls) {
  std::vector<kit::ActivityEntry> list;
  for (const Call& call : calls) {
    kit::ActivityEntry entry;
    entry.id = kit::Uuid::stable(call.name);
    entry.at = std::chrono::system_clock::time_point(seconds(1'800'000'000 + call.at));
    entry.client = call.client;
    entry.captureId = call.capture;
    entry.tool = call.tool;
    entry.summary = call.name;
    list.push_back(entry);
  }
  return list;
}

// Each burst as its entries' names, newest first.
std::vector<std::vector<std::string>> shape(const std::vector<TimelineBurst>& bursts) {
  std::vector<std::vector<std::string>> result;
  for (const auto& burst : bursts) {
    std::vector<std::string> names;
    for (const auto& entry : burst.entries) names.push_back(entry.summary);
    result.push_back(names);
  }
  return result;
}

TEST(TimelineBurst, Grouping) {
  const std::optional<std::string> none;
  using Shape = std::vector<std::vector<std::string>>;
  struct Case {
    const char* what;
    std::vector<Call> calls;
    Shape bursts;
  };
  // A gap is measured between neighbours, not from the start of the burst: 0, 60 and 150 stay
  // together with gaps of 60 and 90, while 151 makes the last gap 91 and splits c off. A shared
  // capture overrides both time and client, so calls 7200 seconds apart still join. It joins
  // neighbours only, though: the call without a capture between a and c leaves three bursts.
  const Case cases[] = {
      {"empty", {}, {}},
      {"gaps of 60 and 90 s", {{"a", 0, "X", none}, {"b", 60, "X", none}, {"c", 150, "X", none}}, {{"c", "b", "a"}}},
      {"a gap of 91 s", {{"a", 0, "X", none}, {"b", 60, "X", none}, {"c", 151, "X", none}}, {{"c"}, {"b", "a"}}},
      {"two clients", {{"a", 0, "X", none}, {"b", 10, "Y", none}}, {{"b"}, {"a"}}},
      {"one capture hours apart", {{"a", 0, "X", "cap"}, {"b", 7200, "Y", "cap"}}, {{"b", "a"}}},
      {"a capture interrupted",
       {{"a", 0, "X", "cap"}, {"b", 10, "X", none}, {"c", 20, "X", "cap"}},
       {{"c"}, {"b"}, {"a"}}},
      {"no capture after a capture", {{"a", 0, "X", "cap"}, {"b", 5, "X", none}}, {{"b"}, {"a"}}},
      {"an empty capture stands alone",
       {{"a", 0, "X", none}, {"b", 5, "X", ""}, {"c", 10, "X", none}},
       {{"c"}, {"b"}, {"a"}}},
  };
  for (const Case& c : cases) {
    auto list = entries(c.calls);
    EXPECT_EQ(shape(TimelineBurst::group(list)), c.bursts) << c.what;
    // The same calls in the opposite order must give the same bursts, so grouping may not rely on
    // the order of its input when the times differ.
    std::ranges::reverse(list);
    EXPECT_EQ(shape(TimelineBurst::group(list)), c.bursts) << c.what << ", given newest first";
  }
}

// The service lists newest first; calls of one second can be told apart only
// by that order, and the burst keeps it, as the timeline does.
TEST(TimelineBurst, CallsOfOneSecondStayNewestFirst) {
  const std::optional<std::string> none;
  // c, b and a share second 5, so a sort by time that is not stable, or one that reverses equal
  // times, would mix them up.
  const auto list = entries({{"d", 6, "X", none}, {"c", 5, "X", none}, {"b", 5, "X", none}, {"a", 5, "X", none}});
  using Shape = std::vector<std::vector<std::string>>;
  EXPECT_EQ(shape(TimelineBurst::group(list)), (Shape{{"d", "c", "b", "a"}}));
  // The burst takes its id from its oldest entry, here the last in the list, since there is no
  // capture to name it.
  EXPECT_EQ(TimelineBurst::group(list).front().id, kit::Uuid::stable("a").text());
}

TEST(TimelineBurst, IdsStartsAndCaptures) {
  // a and b join through their capture although client and time differ. c and d have the same
  // client but lie 100 seconds apart, and the empty capture of c would keep it alone in any case.
  // Bursts come newest first, so index 2 is the oldest one.
  const auto bursts = TimelineBurst::group(
      entries({{"a", 0, "X", "cap"}, {"b", 7200, "Y", "cap"}, {"c", 7300, "Z", ""}, {"d", 7400, "Z", std::nullopt}}));
  ASSERT_EQ(bursts.size(), 3u);
  EXPECT_EQ(bursts[2].id, "cap");
  EXPECT_EQ(bursts[2].captureId, "cap");
  // Client and start both come from a, the oldest entry; the newest, b, has client Y.
  EXPECT_EQ(bursts[2].client, "X");
  EXPECT_EQ(bursts[2].start, std::chrono::system_clock::time_point(seconds(1'800'000'000)));
  EXPECT_EQ(bursts[1].id, kit::Uuid::stable("c").text());
  // An empty capture counts as none: captureId holds no value, and the id falls back to that of
  // the entry.
  EXPECT_FALSE(bursts[1].captureId);
  EXPECT_EQ(bursts[0].id, kit::Uuid::stable("d").text());
}

TEST(TimelineBurst, CanBecomeFlowCountsWorkingCallsThatEndedWell) {
  using R = kit::ActivityEntry::Result;
  struct Case {
    std::vector<std::pair<const char*, R>> calls;
    bool can;
  };
  // The number of calls alone does not decide. Screenshot and find_element do not count, which
  // leaves only Click in the second case; the blocked and the failed call drop out of the third,
  // which leaves one as well. One counted call is not enough.
  const Case cases[] = {
      {{{"Type", R::done}}, false},
      {{{"Screenshot", R::done}, {"find_element", R::done}, {"Click", R::done}}, false},
      {{{"Type", R::blocked}, {"Click", R::failed}, {"press_element", R::done}}, false},
      {{{"Wait", R::done}, {"Click", R::allowed}, {"Type", R::done}}, true},
  };
  for (const Case& c : cases) {
    // The burst is filled by hand instead of by group(), so only the tools and results of its
    // entries can affect the answer.
    TimelineBurst burst;
    for (const auto& [tool, result] : c.calls) {
      kit::ActivityEntry entry;
      entry.tool = tool;
      entry.result = result;
      burst.entries.push_back(entry);
    }
    EXPECT_EQ(burst.canBecomeFlow(), c.can) << c.calls.size() << " calls, first " << c.calls[0].first;
  }
}

TEST(TimelineBurst, TimeLabelIsShortTodayAndDatedOtherwise) {
  // LC_ALL and LC_TIME outrank LANG, so a value inherited from the shell would change the month
  // names. With TZ at UTC the hours in the labels equal those in the parsed strings.
  nurlo::testing::ScopedEnvironment environment{{"LC_ALL", nullptr}, {"LC_TIME", nullptr}, {"LANG", "en_GB.UTF-8"}, {"TZ", "UTC"}};
  const auto now = *Iso8601::parse("2026-12-13T14:05:00Z");
  struct Case {
    const char* at;
    const char* label;
  };
  // "Today" is the calendar day, not the last 24 hours: 23:59 on the 12th is only about 14 hours
  // before now and still gets a date, while midnight of the 13th does not. A time on a later day
  // is dated too.
  for (const Case& c : {Case{"2026-12-13T00:00:00Z", "00:00"}, Case{"2026-12-13T09:07:00Z", "09:07"},
                        Case{"2026-12-12T23:59:00Z", "12 Dec 23:59"}, Case{"2026-12-14T00:10:00Z", "14 Dec 00:10"}})
    EXPECT_EQ(TimelineBurst::timeLabel(*Iso8601::parse(c.at), now), c.label) << c.at;

  // The zone changes within one process, so a zone remembered from the calls above would give
  // wrong labels here.
  nurlo::testing::ScopedEnvironment tokyo{{"TZ", "Asia/Tokyo"}};  // now is 23:05 there; 15:00 UTC is the next day
  EXPECT_EQ(TimelineBurst::timeLabel(*Iso8601::parse("2026-12-13T14:00:00Z"), now), "23:00");
  // Tokyo is nine hours ahead, so 15:00 UTC is midnight of the 14th there, though both times fall
  // on the 13th in UTC.
  EXPECT_EQ(TimelineBurst::timeLabel(*Iso8601::parse("2026-12-13T15:00:00Z"), now), "14 Dec 00:00");
}

}  // namespace
}  // namespace nurlo::ui
