#include "support/text_folding.h"

#include <gtest/gtest.h>

namespace nurlo {
namespace {

TEST(TextFolding, IgnoresCaseAndAccents) {
  EXPECT_EQ(TextFolding::folded("Résumé"), TextFolding::folded("resume"));
  EXPECT_EQ(TextFolding::folded("SAVE"), "save");
  EXPECT_EQ(TextFolding::folded("Straße"), TextFolding::folded("STRASSE"));
  EXPECT_EQ(TextFolding::folded("Ångström"), "angstrom");
  EXPECT_NE(TextFolding::folded("Save As…"), TextFolding::folded("Save"));
}

TEST(TextFolding, CaselessEqualityStillSeesAccents) {
  EXPECT_TRUE(TextFolding::equalsIgnoringCase("AXbutton", "AXButton"));
  EXPECT_TRUE(TextFolding::equalsIgnoringCase("ÉDITION", "édition"));
  EXPECT_FALSE(TextFolding::equalsIgnoringCase("Edition", "Édition"));
}

// ASCII texts are compared without ICU; they must agree with the folding
// ICU does, also where only one side is ASCII (the Kelvin sign folds to k).
TEST(TextFolding, AsciiComparisonAgreesWithFullFolding) {
  EXPECT_TRUE(TextFolding::equalsIgnoringCase("", ""));
  EXPECT_FALSE(TextFolding::equalsIgnoringCase("abc", "abcd"));
  EXPECT_FALSE(TextFolding::equalsIgnoringCase("a[", "A{"));
  EXPECT_TRUE(TextFolding::equalsIgnoringCase("\u212Aelvin", "kelvin"));
  for (int byte = 1; byte < 0x80; ++byte) {
    const std::string c(1, static_cast<char>(byte));
    EXPECT_EQ(TextFolding::equalsIgnoringCase(c + "\u00E9", TextFolding::folded(c) + "\u00E9"),
              TextFolding::equalsIgnoringCase(c, TextFolding::folded(c)))
        << byte;
  }
}

}  // namespace
}  // namespace nurlo
