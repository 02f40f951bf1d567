/*
 * Checks the text a tool error turns into: a sentence for people, a blank line, then one line of
 * JSON for programs. Most tests pass an error through render, which splits that text and parses
 * the JSON, and then look at the parts. Checks on escaping and spacing use the raw line, since
 * parsing hides both. The last tests cover reading a code back from its text and comparing errors.
 */
#include "security/mcp_tool_error.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace nurlo {
namespace {

using Code = MCPToolError::Code;

// Splits a result text into the human sentence and the parsed envelope.
struct Rendered {
  std::string sentence;
  // Kept beside the parsed form because escaped slashes and spacing show only here.
  std::string envelopeLine;
  nlohmann::json envelope;
};

// Also holds each error to one content item, the error flag set, and no structured content or
// meta.
Rendered render(const MCPToolError& error) {
  auto result = error.result();
  EXPECT_EQ(result.content.size(), 1u);
  EXPECT_EQ(result.isError, std::optional<bool>(true));
  EXPECT_FALSE(result.structuredContent.has_value());
  EXPECT_FALSE(result.meta.has_value());
  std::string text = result.text();
  auto gap = text.find("\n\n");
  EXPECT_NE(gap, std::string::npos) << text;
  // The first blank line is the border, and + 2 steps over its two newlines. "Timed out:
  // \n\n{...}" gives the sentence "Timed out: " with its space.
  Rendered rendered{text.substr(0, gap), text.substr(gap + 2), {}};
  rendered.envelope = nlohmann::json::parse(rendered.envelopeLine);
  return rendered;
}

TEST(MCPToolError, ResultCarriesSentenceBlankLineAndEnvelope) {
  auto rendered = render({Code::invalidInput, "path is required", {}});
  EXPECT_EQ(rendered.sentence, "Invalid input: path is required");
  EXPECT_EQ(rendered.envelopeLine.find('\n'), std::string::npos);
  // Equal to a fresh dump only because this message has no slash: dump leaves slashes bare, while
  // the envelope escapes them.
  EXPECT_EQ(rendered.envelopeLine, rendered.envelope.dump()) << "compact: no spaces between tokens";
  // Comparing the whole object also shows that empty details add no "details" member.
  EXPECT_EQ(rendered.envelope,
            (nlohmann::json{{"qorvel_error", {{"code", "invalidInput"}, {"message", "path is required"}}}}));
}

TEST(MCPToolError, DetailsAreAddedWithSlashesEscaped) {
  auto rendered = render({Code::policyDenied, "protected", {{"path", "/Users/me/.ssh/id"}}});
  // A raw string, so the backslashes are literally part of what is searched for. The parsed value
  // on the next line has plain slashes again.
  EXPECT_NE(rendered.envelopeLine.find(R"("\/Users\/me\/.ssh\/id")"), std::string::npos) << rendered.envelopeLine;
  EXPECT_EQ(rendered.envelope["qorvel_error"]["details"], (nlohmann::json{{"path", "/Users/me/.ssh/id"}}));
  // The three are code, message and details.
  EXPECT_EQ(rendered.envelope["qorvel_error"].size(), 3u);
}

TEST(MCPToolError, EmptyMessageKeepsBarePrefixWithItsSpace) {
  auto rendered = render({Code::timeout, "", {}});
  EXPECT_EQ(rendered.sentence, "Timed out: ");
  EXPECT_EQ(rendered.envelope["qorvel_error"]["message"], "");
}

TEST(MCPToolError, NonAsciiStaysUnescapedUtf8) {
  auto rendered = render({Code::executionFailure, "Schreibtisch — “Ordner”", {}});
  EXPECT_NE(rendered.envelopeLine.find("Schreibtisch — “Ordner”"), std::string::npos) << rendered.envelopeLine;
}

TEST(MCPToolError, TextThatIsNotUtf8FallsBackToCodeOnlyEnvelope) {
  // The byte 0xff cannot occur in UTF-8. The space after it ends the hex escape, which would
  // otherwise take in the b of "byte".
  MCPToolError error{Code::timeout, std::string("bad \xff byte"), {}};
  std::string text = error.result().text();
  // The sentence keeps the bad byte, while the envelope drops the message and still parses, so a
  // program can read the code.
  EXPECT_EQ(text, std::string("Timed out: bad \xff byte") + "\n\n" + R"({"qorvel_error":{"code":"timeout"}})");
}

TEST(MCPToolError, EveryCodeHasItsPrefixAndRawText) {
  const struct {
    Code code;
    const char* raw;
    const char* prefix;
  } cases[] = {
      {Code::invalidInput, "invalidInput", "Invalid input: "},
      {Code::missingPermission, "missingPermission", "Missing macOS permission: "},
      {Code::policyDenied, "policyDenied", "Policy denied this action: "},
      {Code::confirmationRequired, "confirmationRequired", "Confirmation required: "},
      {Code::userRejected, "userRejected", "The user denied this action: "},
      {Code::userCancelled, "userCancelled", "The user cancelled this action: "},
      {Code::timeout, "timeout", "Timed out: "},
      {Code::executionFailure, "executionFailure", "Execution failed: "},
      {Code::verificationFailure, "verificationFailure", "Could not verify the result: "},
      {Code::staleElement, "staleElement", "Stale element: "},
      {Code::unsupportedOperation, "unsupportedOperation", "Unsupported: "},
      {Code::emergencyStop, "emergencyStop", "Emergency stop is active: "},
      {Code::withdrawn, "withdrawn", "Withdrawn: "},
      // The server's busy refusals say who refused already.
      {Code::serverBusy, "serverBusy", ""},
  };
  for (const auto& c : cases) {
    // Names the code in failures reported from inside render as well.
    SCOPED_TRACE(c.raw);
    auto rendered = render({c.code, "x", {}});
    EXPECT_EQ(rendered.sentence, std::string(c.prefix) + "x");
    EXPECT_EQ(rendered.envelope["qorvel_error"]["code"], c.raw);
    // Goes the other way, from text to code, so both directions are held to the same spelling.
    EXPECT_EQ(toolErrorCodeFrom(c.raw), c.code);
  }
}

// Case counts, and unknown or empty text gives no code rather than a default one.
TEST(MCPToolError, CodeFromTextIsExact) {
  EXPECT_EQ(toolErrorCodeFrom("invalidInput"), Code::invalidInput);
  EXPECT_EQ(toolErrorCodeFrom("InvalidInput"), std::nullopt);
  EXPECT_EQ(toolErrorCodeFrom("denied"), std::nullopt);
  EXPECT_EQ(toolErrorCodeFrom(""), std::nullopt);
}

// Code and message are the same in both, so only the details can make them differ.
TEST(MCPToolError, EqualityIncludesDetails) {
  MCPToolError a{Code::policyDenied, "no", {{"tool", "Shell"}}};
  MCPToolError b{Code::policyDenied, "no", {{"tool", "Click"}}};
  EXPECT_NE(a, b);
  EXPECT_EQ(a, (MCPToolError{Code::policyDenied, "no", {{"tool", "Shell"}}}));
}

}  // namespace
}  // namespace nurlo
