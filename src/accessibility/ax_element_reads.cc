/*
 * Caches what one element answers, so that later questions about it cost no further request. The
 * typed readers go through attribute(), which stores failures as well as values; action names have
 * their own cache. Both paths can raise failed_, which never goes back to false, so a caller can
 * read several things and check failed() once afterwards. An object therefore shows the element as
 * first read, and a fresh look needs a new object.
 */
#include "accessibility/ax_element_reads.h"

#include <fmt/format.h>

#include "platform/platform.h"
#include "security/secure_field.h"

namespace nurlo {

// Any other error leaves failed_ unset, so an attribute that is merely missing does not make a
// walk drop the element.
bool isFailedElementError(AXError error) {
  return error == AXError::invalidElement || error == AXError::cannotComplete;
}

const AXResult<AXValue>& AXElementReads::attribute(std::string_view name) {
  for (const auto& [known, result] : attributes_)
    if (known == name) return result;
  auto result = platform().accessibility().copyAttributeValue(element_, name);
  if (!result && isFailedElementError(result.error())) failed_ = true;
  // A failed answer is stored too, so an element that timed out is not asked for the same
  // attribute again.
  attributes_.emplace_back(std::string(name), std::move(result));
  return attributes_.back().second;
}

template <typename T>
std::optional<T> AXElementReads::as(std::string_view name) {
  const auto& value = attribute(name);
  if (!value) return std::nullopt;
  if (const T* typed = std::get_if<T>(&*value)) return *typed;
  return std::nullopt;
}

std::optional<std::string> AXElementReads::nonEmptyText(std::string_view name) {
  auto text = as<std::string>(name);
  if (!text || text->empty()) return std::nullopt;
  return text;
}

std::string AXElementReads::string(std::string_view name) { return as<std::string>(name).value_or(""); }

std::optional<Point> AXElementReads::position() { return as<Point>("AXPosition"); }

std::optional<Size> AXElementReads::size() { return as<Size>("AXSize"); }

std::string AXElementReads::label() {
  for (std::string_view name : {"AXTitle", "AXValue", "AXDescription", "AXPlaceholderValue"}) {
    // A password box's value is its secret, never a label. (An element that
    // has stopped answering is not asked what it is: its value read fails too.)
    if (name == "AXValue" && !failed_ && isSecureField()) continue;
    if (auto text = nonEmptyText(name)) return *text;
  }
  return "";
}

std::optional<std::string> AXElementReads::elementLabel() {
  for (std::string_view name : {"AXTitle", "AXDescription", "AXValue"}) {
    if (name == "AXValue" && !failed_ && isSecureField()) continue;
    if (auto text = nonEmptyText(name)) return text;
  }
  return std::nullopt;
}

std::string AXElementReads::nameLabel() {
  for (std::string_view name : {"AXTitle", "AXDescription"})
    if (auto text = nonEmptyText(name)) return *text;
  return "";
}

// Makes no secure-field check of its own; walkAXInfo asks isSecureField() before calling this.
std::optional<std::string> AXElementReads::valueString() {
  const auto& value = attribute("AXValue");
  if (!value) return std::nullopt;
  if (const auto* text = std::get_if<std::string>(&*value)) return *text;
  if (const auto* flag = std::get_if<bool>(&*value)) return *flag ? "1" : "0";
  // The shortest decimal that reads back as the same number: 3, 0.5, 1e+20.
  if (const auto* number = std::get_if<double>(&*value)) return fmt::format("{}", *number);
  return std::nullopt;
}

std::vector<std::string> AXElementReads::actionNames() {
  if (!actions_) {
    auto names = platform().accessibility().copyActionNames(element_);
    if (!names && isFailedElementError(names.error())) failed_ = true;
    // A failed request is kept as an empty list and not repeated; for a gone or silent element,
    // failed() tells this from having no actions.
    actions_ = names ? *names : std::vector<std::string>{};
  }
  return *actions_;
}

std::optional<std::vector<AXElement>> AXElementReads::children() { return as<std::vector<AXElement>>("AXChildren"); }

// Role and subrole come from the cache once read, so asking repeatedly adds no requests.
bool AXElementReads::isSecureField() { return isSecureFieldRole(string("AXRole"), string("AXSubrole")); }

}  // namespace nurlo
