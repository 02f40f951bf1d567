// The accessibility service: reading and acting on the user interface of
// other processes through element handles.
#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "platform/ax_value.h"

namespace nurlo {

class Accessibility {
 public:
  virtual ~Accessibility() = default;

  // Whether this process may use the service; with `prompt` the system may
  // ask the user to grant it.
  virtual bool isProcessTrusted(bool prompt) = 0;

  virtual AXElement applicationElement(pid_t pid) = 0;
  virtual AXElement systemWideElement() = 0;

  // How long a request to this element's process may block. Set on the
  // system-wide element, it applies to every element of this process.
  virtual void setMessagingTimeout(const AXElement& element, double seconds) = 0;

  virtual AXResult<AXValue> copyAttributeValue(const AXElement& element, std::string_view attribute) = 0;
  virtual AXResult<bool> isAttributeSettable(const AXElement& element, std::string_view attribute) = 0;
  virtual AXStatus setAttributeValue(const AXElement& element, std::string_view attribute, const AXValue& value) = 0;

  virtual AXResult<std::vector<std::string>> copyActionNames(const AXElement& element) = 0;
  virtual AXStatus performAction(const AXElement& element, std::string_view action) = 0;

  // The deepest element at a screen point, searched from `root` (an
  // application element or the system-wide element).
  virtual AXResult<AXElement> elementAtPosition(const AXElement& root, float x, float y) = 0;

  virtual AXResult<pid_t> processId(const AXElement& element) = 0;
};

}  // namespace nurlo
