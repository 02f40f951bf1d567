/*
 * Pins down how an audit line shortens a tool's result and how it reads an outcome from the tool's
 * wording. Both tests pass literal texts to static functions and compare whole return values, so
 * they need no set-up or order, and rewording a tool's answer means checking it against the table
 * here.
 */
#include "gateway/audit_summary.h"

#include <gtest/gtest.h>

namespace nurlo {
namespace {

TEST(AuditSummary, ResultKeepsShortTextsOnOneLineAndCutsLongOnes) {
  // 100 × 4 characters is exactly 400, the longest text still kept whole; one more character below
  // tips it into the cut.
  std::string lines400;
  for (int i = 0; i < 100; ++i) lines400 += "abc\n";
  std::string flat400;
  for (int i = 0; i < 100; ++i) flat400 += "abc ";
  EXPECT_EQ(AuditSummary::result(lines400, false), flat400);
  EXPECT_EQ(AuditSummary::result(lines400 + "x", false), lines400 + "…") << "a cut text keeps its line breaks";
  // Only the line feed becomes a space; the carriage return before it stays.
  EXPECT_EQ(AuditSummary::result("a\r\nb", false), "a\r b");
  // Each emoji is two code points and eight bytes, so a limit counted in either would cut well
  // before the 400 kept here.
  std::string emoji;
  for (int i = 0; i < 401; ++i) emoji += "👍🏽";
  std::string kept;
  for (int i = 0; i < 400; ++i) kept += "👍🏽";
  EXPECT_EQ(AuditSummary::result(emoji, false), kept + "…") << "counted in user-perceived characters";
  // Five letters, the line break and five letters make 11, though the accented letters bring the
  // text to 13 bytes.
  EXPECT_EQ(AuditSummary::result("héllo\nwörld", true), "[redacted 11 chars]");
}

// The texts the element actions, scrolling, focusing and navigation produce.
TEST(AuditSummary, VerificationIsReadFromTheTextsToolsProduce) {
  // Capitals matter: "VERIFIED" outweighs a later "could not verify", while a lowercase "verified
  // frontmost" gives no verdict. A check skipped because verify was false is likewise none, not a
  // failure.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"Pressed element 3 via AXPress, and VERIFIED it: the window's accessibility tree changed. Real cursor was "
       "not moved.",
       "verified"},
      {"VERIFIED, though another part could not verify", "verified"},
      {"Navigation could not verify the page.", "failed"},
      {"Could not verify the result: the value did not stick", "failed"},
      {"Pressed element 3 via AXPress. The effect could not be verified, because this element reports no "
       "containing window — confirm with diff_window if it matters. Real cursor was not moved.",
       "failed"},
      {"fallback_used: true — element 3 does not expose AXPress; posted a click at (10, 20) directly to pid 42. "
       "The effect was NOT verified, so confirm with diff_window. Real cursor was not moved.",
       "failed"},
      {"AXPress on element 3 was ACCEPTED but had NO observable effect — the window's accessibility tree is "
       "unchanged a moment later, so treat the press as failed.",
       "failed"},
      {"Element 3 did not respond to ANY press route: reason", "failed"},
      {"fallback_used: true — the real cursor was briefly repositioned, and the window's accessibility tree is "
       "still unchanged. Likely causes: …",
       "failed"},
      {"Raised window 4 within its app, but pid 42 did NOT become frontmost within 1s (macOS may have declined "
       "activation).",
       "failed"},
      {"Tried to navigate window 4 to https://a.example, but after about 4s the address bar still reads \"x\".",
       "failed"},
      {"Pressed element 3 via AXPress. The effect was not verified, because verify was false — confirm with "
       "diff_window if it matters.",
       std::nullopt},
      {"Window 4 raised and its app (pid 42) verified frontmost.", std::nullopt},
      {"Set value on element 3 via the Accessibility API. Real cursor was not moved.", std::nullopt},
      {"Element 3 accepted the AXValue write, but its value reads back differently, so the value was NOT set. Real "
       "cursor was not moved.",
       "failed"},
  };
  for (const auto& [text, verification] : cases) EXPECT_EQ(AuditSummary::verification(text), verification) << text;
}

}  // namespace
}  // namespace nurlo
