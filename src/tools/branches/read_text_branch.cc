/*
 * Turns a read_text call into a bounded extraction and packs the payload as a tool result. The
 * arguments are read and limited first, then the extraction runs under the caller's stop token.
 */
#include "tools/branches/read_text_branch.h"

#include <algorithm>

#include "accessibility/text_extraction.h"
#include "config/preferences.h"
#include "support/base64.h"
#include "tools/text_result.h"

namespace nurlo::ReadTextBranch {

namespace {

constexpr int64_t kDefaultMaxChars = 50000;
constexpr int64_t kFewestMaxChars = 100;

}  // namespace

mcp::CallToolResult readTextResult(const ReadTextPayload& payload) {
  mcp::CallToolResult result;
  result.content.push_back(mcp::Content::makeText(payload.text));
  for (const auto& page : payload.pages) result.content.push_back(mcp::Content::makeImage(Base64::encode(page), "image/png"));
  // Any outcome but succeeded marks an error, yet the text and pages are still sent.
  result.isError = payload.outcome != ToolOutcome::succeeded;
  result.meta = mcp::Value{{"nurlo.record", payload.recordText}};
  return result;
}

mcp::CallToolResult readText(const ToolArguments& arguments, std::stop_token stop) {
  auto elementId = arguments.wholeNumber("elementId");
  if (!elementId) {
    return TextResult::fail("elementId is required (a window id from inspect_application or an element id from find_element)");
  }
  // A missing value gives 50000, and 5 or -1 gives 100; no upper limit applies here. Without the
  // floor a negative number would become a huge size_t in the cast below.
  const int64_t maxChars = std::max(kFewestMaxChars, arguments.wholeNumber("maxChars").value_or(kDefaultMaxChars));
  const bool asText = arguments.boolean("asText", false) || !CompactReadTextPreference::isEnabled();
  // The nurlo:: prefix is needed, since the plain name would find this namespace's own readText.
  return readTextResult(nurlo::readText(*elementId, static_cast<size_t>(maxChars), asText, stop));
}

}  // namespace nurlo::ReadTextBranch
