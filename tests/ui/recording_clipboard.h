// A clipboard for tests: keeps every text put on it, in order.
#pragma once

#include <string>
#include <vector>

#include "ui/components/clipboard.h"

namespace nurlo::ui {

class RecordingClipboard final : public Clipboard {
 public:
  std::vector<std::string> texts;
  void putText(const std::string& text) override { texts.push_back(text); }
};

}  // namespace nurlo::ui
