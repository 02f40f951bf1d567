// The distributed notification that announces a published confirmation and
// brings the application forward. It carries no object.
#pragma once

namespace nurlo::ConfirmationAttention {

inline constexpr const char* notificationName = "dev.nurlo.confirmation";

}  // namespace nurlo::ConfirmationAttention
