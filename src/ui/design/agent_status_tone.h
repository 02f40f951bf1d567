// The tone of a status text or dot in the main window.
#pragma once

#include "kit/agent_status.h"

namespace nurlo::ui {

enum class AgentStatusTone { neutral, good, warn, live };

AgentStatusTone deckTone(kit::AgentStatus status);

}  // namespace nurlo::ui
