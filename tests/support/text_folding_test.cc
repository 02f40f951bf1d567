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

}  // namespace
}  // namespace nurlo
