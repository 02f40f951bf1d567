#include "accessibility/ax_attributes.h"

#include <fmt/format.h>

#include "platform/platform.h"

namespace nurlo {
namespace {

AXResult<AXValue> read(const AXElement& element, std::string_view attribute) {
  return platform().accessibility().copyAttributeValue(element, attribute);
}

template <typename T>
std::optional<T> readAs(const AXElement& element, std::string_view attribute) {
  auto value = read(element, attribute);
  if (!value) return std::nullopt;
  if (const T* typed = std::get_if<T>(&*value)) return *typed;
  return std::nullopt;
}

std::optional<std::string> nonEmptyText(const AXElement& element, std::string_view attribute) {
  auto text = readAs<std::string>(element, attribute);
  if (!text || text->empty()) return std::nullopt;
  return text;
}

}  // namespace

AXElement axApplicationElement(pid_t pid) {
  auto& accessibility = platform().accessibility();
  AXElement element = accessibility.applicationElement(pid);
  accessibility.setMessagingTimeout(element, kEntryPointMessagingTimeout);
  return element;
}

AXElement axSystemWideElement() {
  auto& accessibility = platform().accessibility();
  AXElement element = accessibility.systemWideElement();
  accessibility.setMessagingTimeout(element, kEntryPointMessagingTimeout);
  return element;
}

std::optional<Point> axPosition(const AXElement& element) { return readAs<Point>(element, "AXPosition"); }

std::optional<Size> axSize(const AXElement& element) { return readAs<Size>(element, "AXSize"); }

std::string axString(const AXElement& element, std::string_view attribute) {
  return readAs<std::string>(element, attribute).value_or("");
}

std::string axLabel(const AXElement& element) {
  for (std::string_view attribute : {"AXTitle", "AXValue", "AXDescription", "AXPlaceholderValue"})
    if (auto text = nonEmptyText(element, attribute)) return *text;
  return "";
}

std::optional<std::string> elementLabel(const AXElement& element) {
  for (std::string_view attribute : {"AXTitle", "AXDescription", "AXValue"})
    if (auto text = nonEmptyText(element, attribute)) return text;
  return std::nullopt;
}

std::vector<std::string> axActionNames(const AXElement& element) {
  auto names = platform().accessibility().copyActionNames(element);
  return names ? *names : std::vector<std::string>{};
}

std::optional<std::string> axValueString(const AXElement& element) {
  auto value = read(element, "AXValue");
  if (!value) return std::nullopt;
  if (const auto* text = std::get_if<std::string>(&*value)) return *text;
  if (const auto* flag = std::get_if<bool>(&*value)) return *flag ? "1" : "0";
  // The shortest decimal that reads back as the same number: 3, 0.5, 1e+20.
  if (const auto* number = std::get_if<double>(&*value)) return fmt::format("{}", *number);
  return std::nullopt;
}

std::optional<AXElement> containingWindow(const AXElement& element) {
  auto window = readAs<AXElement>(element, "AXWindow");
  if (!window || !*window) return std::nullopt;
  return window;
}

}  // namespace nurlo
