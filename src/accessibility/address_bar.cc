#include "accessibility/address_bar.h"

#include <string>
#include <string_view>

#include "accessibility/ax_attributes.h"
#include "support/unicode_text.h"

namespace nurlo {
namespace {

constexpr std::string_view kAddressBarWords[] = {"address", "url", "search or enter", "location bar"};

}  // namespace

bool isAddressBar(const AXElement& element) {
  const std::string joined = axString(element, "AXDescription") + " " + axString(element, "AXTitle") + " " +
                             axString(element, "AXPlaceholderValue") + " " + axString(element, "AXIdentifier");
  const std::string lowered = UnicodeText::lowercased(joined);
  for (std::string_view word : kAddressBarWords)
    if (lowered.find(word) != std::string::npos) return true;
  return false;
}

}  // namespace nurlo
