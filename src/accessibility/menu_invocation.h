// Choosing an item of an application's menu bar through accessibility, with
// the real pointer left where it is.
#pragma once

#include <optional>
#include <string>

#include "support/tool_text.h"

namespace nurlo {

// Opens the top-level menu titled `menu` and presses its item titled `item`
// (both compared ignoring case; only the first menu level is searched). The
// answer quotes the titles as the caller wrote them. A missing item closes
// the menu again before answering.
ToolText invokeMenu(const std::optional<std::string>& app, const std::string& menu, const std::string& item);

}  // namespace nurlo
