// How the agent orb looks for each status: whether it moves and how fast,
// how deeply it breathes, how many strands it has and how bright its layers
// are. The busy statuses glow brighter; the still ones are blurred.
#pragma once

#include "kit/agent_status.h"

namespace nurlo::ui {

struct AgentOrbStyle {
  bool still = false;
  double speed = 0;  // phase per second; 0 when still
  double pulseDepth = 0.025;
  int strands = 4;
  double strandOpacity = 0.68;
  double haloCyanOpacity = 0.26;
  double coreWhiteOpacity = 0.18;
  double blur = 0.8;  // over the whole orb
  double opacity = 1;

  static AgentOrbStyle forStatus(kit::AgentStatus status);

  bool operator==(const AgentOrbStyle&) const = default;
};

}  // namespace nurlo::ui
