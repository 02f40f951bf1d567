// The distributed notifications of a worker's confirmation, neither carrying
// an object: one announces a published question and brings the application
// forward; the other says a question closed (answered, timed out or given
// up), so the application takes its card down at once instead of at its next
// refresh, where a held press could still close it without anyone waiting
// for the answer.
#pragma once

namespace nurlo::ConfirmationAttention {

inline constexpr const char* notificationName = "dev.nurlo.confirmation";
inline constexpr const char* withdrawnName = "dev.nurlo.confirmation.withdrawn";

}  // namespace nurlo::ConfirmationAttention
