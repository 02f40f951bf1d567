// ocr_region: captures a window, an application, a display or a part of one
// and answers one line per recognised piece of text, with its confidence and
// its box.
#pragma once

#include <optional>
#include <string>

#include "mcp/types.h"
#include "platform/image.h"
#include "support/tool_text.h"
#include "tools/tool_arguments.h"

namespace nurlo {

mcp::CallToolResult ocrTool(const ToolArguments& arguments);

// The recognised lines as text, or a sentence when there are none or the
// recogniser failed. `locales` is a comma-separated list of language codes;
// absent or empty uses the user's first three preferred languages.
ToolText recognizeText(const Image& image, const std::optional<std::string>& locales);

}  // namespace nurlo
