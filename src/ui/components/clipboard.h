// Where the dashboard's Copy buttons put text: the system clipboard in the
// application, a recorder in tests.
#pragma once

#include <string>

namespace nurlo::ui {

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // Replaces whatever the clipboard held with plain text.
  virtual void putText(const std::string& text) = 0;
};

}  // namespace nurlo::ui
