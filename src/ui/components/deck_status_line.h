// One line of a status card: a symbol and a label in a tone. Each line made
// is a new line, even with the same texts.
#pragma once

#include <string>

#include "kit/uuid.h"
#include "ui/design/agent_status_tone.h"

namespace nurlo::ui {

struct DeckStatusLine {
  DeckStatusLine(std::string label, AgentStatusTone tone, std::string symbol);

  kit::Uuid id;
  std::string label;
  AgentStatusTone tone;
  std::string symbol;
};

}  // namespace nurlo::ui
