// The typed values an accessibility attribute can hold, and the error codes a
// request can answer with.
#pragma once

#include <expected>
#include <string>
#include <variant>
#include <vector>

#include "platform/ax_element.h"
#include "platform/geometry.h"

namespace nurlo {

// Text, number, Boolean, point, size, one element or a list of elements.
using AXValue = std::variant<std::string, double, bool, Point, Size, AXElement, std::vector<AXElement>>;

enum class AXError {
  failure,                // the request failed for no more specific reason
  illegalArgument,
  invalidElement,         // the element no longer exists
  attributeUnsupported,
  actionUnsupported,
  noValue,
  cannotComplete,         // the process did not answer within the time-out, or is gone
  notImplemented,
  apiDisabled,            // this process is not trusted for accessibility
};

// The platform's number for the error, as clients see it in messages.
constexpr int axErrorCode(AXError error) {
  switch (error) {
    case AXError::failure: return -25200;
    case AXError::illegalArgument: return -25201;
    case AXError::invalidElement: return -25202;
    case AXError::cannotComplete: return -25204;
    case AXError::attributeUnsupported: return -25205;
    case AXError::actionUnsupported: return -25206;
    case AXError::notImplemented: return -25208;
    case AXError::apiDisabled: return -25211;
    case AXError::noValue: return -25212;
  }
  return -25200;
}

template <typename T>
using AXResult = std::expected<T, AXError>;

// For operations without a value: success, or the error code.
using AXStatus = std::expected<void, AXError>;

}  // namespace nurlo
