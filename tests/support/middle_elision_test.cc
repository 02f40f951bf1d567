#include "support/middle_elision.h"

#include <gtest/gtest.h>

#include <string>

namespace nurlo {
namespace {

TEST(MiddleElision, KeepsTheStartAndTheEndAndNeverCutsACharacterOrAMark) {
  struct Case {
    const char* name;
    std::string text;
    std::string elided;
  };
  const Case cases[] = {
      {"short: whole", "/tmp/a", "/tmp/a"},
      {"one over the bound's room: whole", "abcdefghi", "abcdefghi"},
      {"long: start and end", "abcdefghijklmnop", "abcd…mnop"},
      {"characters, not bytes", "ééééééééééé", "éééé…éééé"},
      {"an emoji of several code points is one character", "👩🏽‍💻👩🏽‍💻👩🏽‍💻👩🏽‍💻👩🏽‍💻👩🏽‍💻👩🏽‍💻👩🏽‍💻👩🏽‍💻👩🏽‍💻",
       "👩🏽‍💻👩🏽‍💻👩🏽‍💻👩🏽‍💻…👩🏽‍💻👩🏽‍💻👩🏽‍💻👩🏽‍💻"},
      {"a mark across the head's end kept whole", "ab⟨U+202E⟩cdefghijklmn", "ab⟨U+202E⟩…klmn"},
      {"a mark across the tail's start kept whole", "abcdefghij⟨U+202E⟩mn", "abcd…⟨U+202E⟩mn"},
      {"a mark the cut would leave out whole stays out", "abcdefg⟨U+202E⟩hijklmn", "abcd…klmn"},
  };
  for (const auto& c : cases) EXPECT_EQ(MiddleElision::elided(c.text, 4, 4), c.elided) << c.name;
}

TEST(MiddleElision, ALongTextCostsNoMoreThanReadingIt) {
  const std::string path = "/tmp/" + std::string(4'000'000, 'n') + "/end";
  EXPECT_EQ(MiddleElision::elided(path, 5, 4), "/tmp/…/end");
}

}  // namespace
}  // namespace nurlo
