/*
 * Checks how free text is trimmed, flattened to one line and shortened for the cursor's caption,
 * and how it is quoted after a status.
 */
#include "cursor/caption_text.h"

#include <gtest/gtest.h>

namespace nurlo {
namespace {

TEST(CaptionText, StatusFragment) {
  // The limit counts visible characters, ellipsis included: four flags at limit 3 become two flags
  // and the ellipsis. Blank text gives no fragment, so the phrase below omits its quotes.
  const struct {
    std::optional<std::string> text;
    size_t limit;
    std::optional<std::string> fragment;
  } cases[] = {
      {std::nullopt, 26, std::nullopt},
      {"", 26, std::nullopt},
      {" \n\t ", 26, std::nullopt},
      {"\u00A0Save\u2028", 26, "Save"},
      {"one\ntwo", 26, "one two"},
      {"abcdef", 6, "abcdef"},
      {"abcdefg", 6, "abcde…"},
      {"🇫🇷🇫🇷🇫🇷🇫🇷", 3, "🇫🇷🇫🇷…"},
      {"éééé", 4, "éééé"},
      {"abcdefghijklmnopqrstuvwxyz", 26, "abcdefghijklmnopqrstuvwxyz"},
      {"abcdefghijklmnopqrstuvwxyz!", 26, "abcdefghijklmnopqrstuvwxy…"},
      {"one\rtwo\n", 26, "one\rtwo"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(statusFragment(c.text, c.limit), c.fragment) << c.text.value_or("(none)");
  }
}

TEST(CaptionText, StatusPhrase) {
  EXPECT_EQ(statusPhrase("📖 Reading", std::string("Notes")), "📖 Reading “Notes”");
  EXPECT_EQ(statusPhrase("📖 Reading", std::string("  ")), "📖 Reading");
  EXPECT_EQ(statusPhrase("📖 Reading", std::nullopt), "📖 Reading");
}

}  // namespace
}  // namespace nurlo
