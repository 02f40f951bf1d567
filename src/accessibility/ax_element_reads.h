// The attributes of one element, each asked of its process at most once:
// callers that look at an element several ways (a walk building a row, then
// registering it) pay one request per attribute, and the readers of
// ax_attributes.h interpret the answers the same way for everyone.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ax_value.h"
#include "platform/geometry.h"

namespace nurlo {

class AXElementReads {
 public:
  explicit AXElementReads(AXElement element) : element_(std::move(element)) {}

  const AXElement& element() const { return element_; }

  // The platform's answer for the attribute, from the first request for it.
  const AXResult<AXValue>& attribute(std::string_view name);
  // The attribute when it holds text, else the empty text.
  std::string string(std::string_view name);

  std::optional<Point> position();
  std::optional<Size> size();
  // AXTitle, AXValue, AXDescription, AXPlaceholderValue: the first non-empty
  // text. A secure field's value is skipped.
  std::string label();
  // AXTitle, AXDescription, AXValue: the first non-empty text; a secure
  // field's value is skipped.
  std::optional<std::string> elementLabel();
  // AXTitle, AXDescription: the first non-empty text, else the empty text.
  // What a stored description of the element may keep: never its value,
  // which for a text field is what was typed into it.
  std::string nameLabel();
  // AXValue as text: text unchanged, a number or Boolean in decimal ("1", "0").
  std::optional<std::string> valueString();
  std::vector<std::string> actionNames();
  // None when the child list cannot be read as a list of elements.
  std::optional<std::vector<AXElement>> children();
  // A password box, by role or subrole; its value is never to be read.
  bool isSecureField();

  // Whether some request failed in a way that says the element is gone or
  // its process does not answer (destroyed, timed out, quit), rather than
  // just lacking the attribute.
  bool failed() const { return failed_; }

 private:
  template <typename T>
  std::optional<T> as(std::string_view name);
  std::optional<std::string> nonEmptyText(std::string_view name);

  AXElement element_;
  // A deque: answers handed out by reference stay put as more are added.
  std::deque<std::pair<std::string, AXResult<AXValue>>> attributes_;
  std::optional<std::vector<std::string>> actions_;
  bool failed_ = false;
};

// Errors that mean the element (or its process) is not there to answer.
bool isFailedElementError(AXError error);

}  // namespace nurlo
