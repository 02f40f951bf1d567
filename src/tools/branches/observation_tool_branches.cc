/*
 * Answers a screenshot call with one of two captures, chosen by the annotate flag. The annotated
 * path looks at windowId alone and returns a legend with its picture; the plain path has its
 * arguments checked first, then captures. Both encode the image bytes as Base64 and meet in one
 * result builder, while failures return early.
 */
#include "tools/branches/observation_tool_branches.h"

#include "observation/annotated_screenshot.h"
#include "observation/capture_arguments.h"
#include "observation/screenshot_capture.h"
#include "security/mcp_tool_error.h"
#include "support/base64.h"
#include "tools/text_result.h"

namespace nurlo::ObservationToolBranches {

namespace {

mcp::CallToolResult imageResult(std::vector<mcp::Content> content) {
  mcp::CallToolResult result;
  result.content = std::move(content);
  result.isError = false;
  return result;
}

}  // namespace

mcp::CallToolResult screenshot(const ToolArguments& arguments) {
  if (arguments.boolean("annotate", false)) {
    auto annotated = annotatedScreenshot(arguments.wholeNumber("windowId"));
    if (!annotated) {
      return TextResult::fail(
          "Annotated capture failed. Either no window could be resolved (pass windowId from inspect_application, or "
          "bring an app to the front), or Screen Recording permission is missing in System Settings > Privacy & "
          "Security.");
    }
    return imageResult({mcp::Content::makeText(annotated->legend),
                        mcp::Content::makeImage(Base64::encode(annotated->png), "image/png")});
  }
  auto request = CaptureArguments::read(arguments, "display");
  // Bad arguments come back as an invalidInput error; a capture that was tried and failed is a
  // text failure carrying its own reason.
  if (!request) return MCPToolError{MCPToolError::Code::invalidInput, request.error(), {}}.result();
  auto capture = captureScreenshot(*request);
  if (!capture) return TextResult::fail(capture.error());
  return imageResult({mcp::Content::makeImage(Base64::encode(capture->bytes), capture->mimeType)});
}

}  // namespace nurlo::ObservationToolBranches
