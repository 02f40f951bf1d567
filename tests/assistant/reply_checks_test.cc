#include "assistant/reply_checks.h"

#include <gtest/gtest.h>

namespace nurlo {
namespace {

using Tools = std::vector<std::string>;

TEST(ReplyChecks, PushbackAndActionRequests) {
  struct Case {
    std::string text;
    bool pushback;
    bool needsAction;
  } cases[] = {
      {"You did NOT open it", true, true},
      {"please try again", true, true},
      {"Didn\u2019t work", false, false},  // the typographic apostrophe is not the listed one
      {"take a note", false, true},
      {"type it", false, true},
      {"stopwatch", false, true},
      {"notes app", false, true},
      {"opening hours", false, false},  // "open " needs its space
      {"what can you do", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReplyChecks::isPushback(c.text), c.pushback) << c.text;
    EXPECT_EQ(ReplyChecks::needsAction(c.text), c.needsAction) << c.text;
  }
  EXPECT_EQ(ReplyChecks::normalize("Open Safari 2!"), "opensafari");
  EXPECT_EQ(ReplyChecks::normalize("Ÿes, ÇA ✅"), "ÿesça");
}

TEST(ReplyChecks, UnfinishedReplies) {
  struct Case {
    std::string request;
    std::string reply;
    Tools tools;
    bool unfinished;
  } cases[] = {
      // Echoes: empty or letterless replies, equal letters, long containment.
      {"Open Notes", "", {"App"}, true},
      {"Open Notes", "... 42 !", {"App"}, true},
      {"Open Notes", "open notes.", {"App"}, true},
      {"Open Notes", "Open Notes now", {"App"}, false},
      {"Please open the notes application", "please open the notes application for me", {"App"}, true},
      // A failure phrase counts for any request.
      {"what can you do", "I am unable to list that.", {}, true},
      {"what can you do", "I can open apps and click buttons.", {}, false},
      // An action with no tool at all.
      {"Open Safari", "I have opened Safari.", {}, true},
      {"Open Safari", "I have opened Safari.", {"App"}, false},
      // Click, stop and press claims need a press.
      {"Click Stop in the app", "Successfully clicked.", {"App", "Wait", "inspect_application", "find_element"}, true},
      {"Click Stop in the app", "Successfully clicked.", {"App", "find_element", "press_element"}, false},
      {"Click Stop", "Done.", {"App"}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReplyChecks::looksUnfinished(c.request, c.reply, c.tools), c.unfinished)
        << c.request << " / " << c.reply;
  }
}

}  // namespace
}  // namespace nurlo
