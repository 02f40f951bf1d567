#include "ui/components/preview_parts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nurlo::ui {
namespace {

std::vector<std::string> partsOf(const PreviewParts& parts) {
  std::vector<std::string> shown;
  for (size_t i = 0; i < parts.count(); ++i) shown.emplace_back(parts.part(i));
  return shown;
}

std::string joined(const std::vector<std::string>& parts) {
  std::string whole;
  for (const auto& part : parts) whole += part;
  return whole;
}

// Read in order, the parts are the text exactly, none over its room and
// none cut inside a character; a line break or a space late in a part is
// where it ends, else it ends where the room does.
TEST(PreviewParts, CutsTheTextIntoBoundedPartsThatAreItExactly) {
  const std::string family = "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";  // one character of 11 bytes
  struct Case {
    std::string name;
    std::string text;
    std::vector<size_t> sizes;  // of the parts, in bytes
  };
  const Case cases[] = {
      {"short", "echo hello", {10}},
      {"empty", "", {0}},
      {"one word", std::string(250, 'a'), {100, 100, 50}},
      {"lines", std::string(80, 'a') + "\n" + std::string(80, 'b') + " " + std::string(30, 'c'), {81, 81, 30}},
      {"early break", "ab\n" + std::string(197, 'a'), {100, 100}},
      // A carriage return alone ends a line as the preview shows it.
      {"carriage returns", std::string(80, 'a') + "\r" + std::string(80, 'b') + "\r" + std::string(30, 'c'), {81, 81, 30}},
      {"tabs", std::string(80, 'a') + "\t" + std::string(80, 'b'), {81, 80}},
      {"wide characters", std::string(99, 'a') + family + "z", {99, 12}},
      {"accents", std::string(99, 'a') + "e\xCC\x81" + "z", {99, 4}},
  };
  for (const auto& [name, text, sizes] : cases) {
    SCOPED_TRACE(name);
    const PreviewParts parts(text, 100);
    const auto shown = partsOf(parts);
    std::vector<size_t> lengths;
    for (const auto& part : shown) lengths.push_back(part.size());
    EXPECT_EQ(lengths, sizes);
    EXPECT_EQ(joined(shown), text);
  }
  // A character wider than a part on its own is cut where a code point ends.
  std::string marked = "a";
  for (int i = 0; i < 80; ++i) marked += "\xCC\x81";
  const PreviewParts wide(marked, 100);
  EXPECT_EQ(joined(partsOf(wide)), marked);
  for (const auto& part : partsOf(wide)) {
    EXPECT_LE(part.size(), 100u);
    EXPECT_NE(static_cast<unsigned char>(part.front()) & 0xC0, 0x80) << "a part starts inside a code point";
  }
}

TEST(PreviewParts, SaysWhereEachPartLiesInCharacters) {
  const PreviewParts one("echo hello", 100);
  EXPECT_EQ(one.where(0), std::nullopt);
  EXPECT_FALSE(one.continuesInsideWord(0));

  const std::string url = "Fetch URL\nhttps://example.com/" + std::string(400000, 'a');
  const PreviewParts parts(url);
  EXPECT_EQ(parts.characters(), 400030u);
  EXPECT_EQ(parts.where(0), "Characters 1 to 4,000 of 400,030");
  EXPECT_EQ(parts.where(1), "Characters 4,001 to 8,000 of 400,030");
  EXPECT_EQ(parts.where(parts.count() - 1), "Characters 400,001 to 400,030 of 400,030");
  EXPECT_TRUE(parts.continuesInsideWord(0));
  EXPECT_FALSE(parts.continuesInsideWord(parts.count() - 1));

  // Characters, not bytes: "é" is one.
  std::string accented;
  for (int i = 0; i < 150; ++i) accented += "\xC3\xA9";
  const PreviewParts counted(accented, 100);
  EXPECT_EQ(counted.where(0), "Characters 1 to 50 of 150");
  EXPECT_EQ(counted.where(2), "Characters 101 to 150 of 150");

  for (const char* end : {"\n", "\r", " ", "\t"}) {
    const PreviewParts words(std::string(80, 'a') + end + std::string(80, 'b'), 100);
    EXPECT_FALSE(words.continuesInsideWord(0)) << "a part ending after " << testing::PrintToString(end);
  }
}

}  // namespace
}  // namespace nurlo::ui
