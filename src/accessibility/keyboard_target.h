// Which process typed text and shortcuts go to: the owner of the element or
// window the client named, or of the application it named.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>

namespace nurlo {

struct KeyboardTarget {
  std::optional<pid_t> pid;          // none with no error: the system as a whole
  std::optional<std::string> error;  // a sentence for the client
  bool operator==(const KeyboardTarget&) const = default;
};

// The first given of element, window and application decides. An element is
// focused, a window raised and made main, before the process is answered.
KeyboardTarget resolveKeyboardTarget(std::optional<int64_t> elementId, std::optional<int64_t> windowId,
                                     const std::optional<std::string>& app);

}  // namespace nurlo
