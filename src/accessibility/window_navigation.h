// Driving a browser window to an address the way a person would, without
// the real pointer or the system's keyboard focus: Command-L, the typed
// address and Return posted to the browser's process, with the inline
// completion removed, then confirmed by watching the address bar.
#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>

#include "support/tool_text.h"

namespace nurlo {

// None when the address may be typed: http and https, and a bare host name
// (which the browser completes to https). Otherwise the refusal.
std::optional<std::string> refuseUnsafeNavigation(const std::string& url);

// The sentence for the agent: navigated (and how), sent without anything to
// verify against, or not confirmed; the registry's explanation for an
// unknown or stale id; the refusal of an address that is not a web address.
ToolText navigateWindow(int64_t windowId, const std::string& url, std::stop_token stop = {});

}  // namespace nurlo
