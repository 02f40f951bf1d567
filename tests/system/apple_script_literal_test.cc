#include "system/apple_script_literal.h"

#include <gtest/gtest.h>

namespace nurlo {
namespace {

TEST(AppleScriptLiteral, EscapesWhatWouldEndOrBreakTheString) {
  EXPECT_EQ(appleScriptLiteral(""), "\"\"");
  EXPECT_EQ(appleScriptLiteral("say \"hi\" \\ now"), "\"say \\\"hi\\\" \\\\ now\"");
  // A CR LF pair is one line break; lone ones keep their own escapes.
  EXPECT_EQ(appleScriptLiteral("a\r\nb\nc\rd\te\x01"), "\"a\\nb\\nc\\rd\\te\x01\"");
}

}  // namespace
}  // namespace nurlo
