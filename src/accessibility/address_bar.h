// A browser window's address bar: recognising it by the words it carries,
// finding it through the accessibility tree, and watching it until it shows
// the host that navigation asked for.
#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "platform/ax_element.h"

namespace nurlo {

// Whether the element's description, title, placeholder or identifier names
// it an address bar ("address", "url", "search or enter", "location bar"),
// ignoring case.
bool isAddressBar(const AXElement& element);

// The first live text field or combo box of the window that is an address
// bar, registering what the search walks; none when there is none.
std::optional<AXElement> findAddressBar(const AXElement& window);

// The part of an address that navigation compares: lower-cased, trimmed,
// without http(s)://, a leading www. and anything from the first "/".
std::string comparableHost(std::string_view text);

// The bar's text once its comparable host equals the URL's: up to 40 reads
// 50 ms apart (about 2 s). None when it never did, or when stopped.
std::optional<std::string> waitForAddressBar(const AXElement& bar, const std::string& url, std::stop_token stop = {});

}  // namespace nurlo
