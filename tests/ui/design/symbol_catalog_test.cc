/*
 * Checks that the symbol catalog can draw and speak what the application shows. One test goes from
 * the shared models to the catalog, asking for a glyph for each activity kind and status; the
 * others go through the catalog's own names.
 */
#include "ui/design/symbol_catalog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "kit/activity_kind.h"
#include "kit/agent_status.h"

namespace nurlo::ui {
namespace {

TEST(SymbolCatalog, KnowsEverySymbolOfTheSharedModels) {
  for (auto kind : kit::activityKinds()) EXPECT_TRUE(SymbolCatalog::glyph(kit::symbolName(kind))) << kit::symbolName(kind);
  for (auto status : kit::agentStatuses())
    EXPECT_TRUE(SymbolCatalog::glyph(kit::symbolName(status))) << kit::symbolName(status);
}

TEST(SymbolCatalog, GlyphsAreInThePrivateUseAreaAndNamesUnique) {
  const auto names = SymbolCatalog::names();
  // A set drops duplicates, so equal sizes mean that no name is listed twice.
  EXPECT_EQ(std::set(names.begin(), names.end()).size(), names.size());
  for (auto name : names) {
    const char32_t glyph = *SymbolCatalog::glyph(name);
    EXPECT_TRUE(glyph >= 0xE000 && glyph <= 0xF8FF) << name;
    // UTF-8 takes three bytes for this range: U+E000 is EE 80 80.
    EXPECT_EQ(SymbolCatalog::glyphText(name).size(), 3u) << name;
  }
  EXPECT_EQ(SymbolCatalog::glyph("no.such.symbol"), std::nullopt);
  EXPECT_EQ(SymbolCatalog::spokenName("no.such.symbol"), "");
  EXPECT_EQ(SymbolCatalog::glyphText("no.such.symbol"), "");
  EXPECT_TRUE(std::filesystem::exists(SymbolCatalog::fontFile));
}

// A screen reader says a word for every symbol, never the glyph.
TEST(SymbolCatalog, EverySymbolHasASpokenName) {
  for (auto name : SymbolCatalog::names()) {
    const auto spoken = SymbolCatalog::spokenName(name);
    EXPECT_FALSE(spoken.empty()) << name;
    // Without the cast a signed char such as 0xC3 would be negative and pass as ASCII.
    EXPECT_TRUE(std::ranges::all_of(spoken, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) << name;
  }
}

}  // namespace
}  // namespace nurlo::ui
