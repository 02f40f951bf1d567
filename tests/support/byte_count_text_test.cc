/*
 * Compares the text for byte counts from below zero up to terabytes with a table of expected
 * strings.
 */
#include "support/byte_count_text.h"

#include <gtest/gtest.h>

namespace nurlo {
namespace {

TEST(ByteCountText, WritesFileSizesInDecimalUnits) {
  // Units step by 1,000, and rounding can carry into the next: 999'999 reads "1 MB", not "1000
  // KB". KB are whole (1'499 gives "1 KB"), 3'450'000 gives one decimal, 73'456'000'000 gives two,
  // and trailing zeros are dropped.
  const std::pair<int64_t, const char*> cases[] = {
      {0, "Zero KB"},
      {-5, "Zero KB"},
      {1, "1 byte"},
      {2, "2 bytes"},
      {999, "999 bytes"},
      {1'000, "1 KB"},
      {1'499, "1 KB"},
      {512'000, "512 KB"},
      {999'999, "1 MB"},
      {1'000'000, "1 MB"},
      {3'450'000, "3.5 MB"},
      {12'000'000, "12 MB"},
      {2'300'000'000, "2.3 GB"},
      {8'100'000'000, "8.1 GB"},
      {12'400'000'000, "12.4 GB"},
      {9'200'000'000, "9.2 GB"},
      {73'456'000'000, "73.46 GB"},
      {8'000'000'000, "8 GB"},
      {1'500'000'000'000, "1.5 TB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(ByteCountText::file(bytes), text) << bytes;
}

}  // namespace
}  // namespace nurlo
