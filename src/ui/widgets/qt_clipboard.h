// The system clipboard behind the dashboard's Copy buttons.
#pragma once

#include "ui/components/clipboard.h"

namespace nurlo::ui {

class QtClipboard final : public Clipboard {
 public:
  static Clipboard& shared();
  void putText(const std::string& text) override;
};

}  // namespace nurlo::ui
