// A fresh random identifier for rows the preview service makes up.
#pragma once

#include "kit/uuid.h"

namespace nurlo::ui {

// Version 4 bits set, from the system's random source.
kit::Uuid randomUuid();

}  // namespace nurlo::ui
