/*
 * Turns tool arguments into a capture request, captures and decodes the image, and formats what
 * the platform's recogniser reads in it. A failed step before recognition ends the call with a
 * tool error; a recogniser failure comes back through the text result instead. Recognition takes
 * an already decoded image, so it can run without a capture.
 */
#include "observation/text_recognition_tool.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "observation/capture_arguments.h"
#include "observation/png_codec.h"
#include "observation/screenshot_capture.h"
#include "platform/platform.h"
#include "platform/preferred_languages.h"
#include "security/mcp_tool_error.h"
#include "support/ascii_text.h"
#include "support/graphemes.h"
#include "tools/text_result.h"

namespace nurlo {

namespace {

constexpr int64_t kWidestImage = 2000;
constexpr size_t kCharacterLimit = 20000;

std::vector<std::string> languagesFrom(const std::optional<std::string>& locales) {
  std::vector<std::string> languages;
  if (locales && !locales->empty()) {
    size_t start = 0;
    while (start <= locales->size()) {
      // With no comma left, the end is the string's size, so the last piece is taken and start
      // moves past the size, ending the loop. "de, en" (size 6) gives "de" from 0 to 2, then "en"
      // from 3 to 6, and start becomes 7.
      const size_t comma = std::min(locales->find(',', start), locales->size());
      std::string piece(AsciiText::trimmed(locales->substr(start, comma - start)));
      if (!piece.empty()) languages.push_back(std::move(piece));
      start = comma + 1;
    }
    return languages;
  }
  languages = preferredLanguages();
  if (languages.size() > 3) languages.resize(3);
  return languages;
}

}  // namespace

ToolText recognizeText(const Image& image, const std::optional<std::string>& locales) {
  auto lines = platform().textRecognition().recognizeText(image, languagesFrom(locales));
  if (!lines) return ToolText::failed("OCR failed: " + lines.error());
  std::string out;
  size_t total = 0;
  for (const RecognizedLine& line : *lines) {
    if (!out.empty()) out += '\n';
    const Rect& box = line.boundingBox;
    out += fmt::format("\"{}\" conf={:.2f} box=({:.3f},{:.3f},{:.3f},{:.3f})", line.text, line.confidence, box.minX(),
                       box.minY(), box.size.width, box.size.height);
    total += Graphemes::count(line.text);
    // Tested after the line is added, so the line that crosses the limit is kept whole. Only
    // recognised text counts, not the confidence and box around it.
    if (total > kCharacterLimit) break;
  }
  return out.empty() ? "OCR found no text in the requested region." : out;
}

mcp::CallToolResult ocrTool(const ToolArguments& arguments) {
  auto request = CaptureArguments::read(arguments, "window");
  if (!request) return MCPToolError{MCPToolError::Code::invalidInput, request.error(), {}}.result();
  // Set after the arguments are read, so it replaces any width they gave.
  request->maxWidth = kWidestImage;
  // Without a quality the capture is encoded as PNG, the format decoded below; a JPEG would not
  // decode there.
  request->quality.reset();
  auto capture = captureScreenshot(*request);
  if (!capture) return MCPToolError{MCPToolError::Code::missingPermission, capture.error(), {}}.result();
  auto image = PngCodec::decode(capture->bytes);
  if (!image)
    return MCPToolError{MCPToolError::Code::executionFailure, "Could not decode the captured image for OCR.", {}}.result();
  return TextResult::of(recognizeText(*image, arguments.text("locale")));

}

}  // namespace nurlo
