/*
 * Builds the two stop texts and recognises them by the same two prefixes, so that writing and
 * checking agree.
 */
#include "workflow/workflow_run_stop.h"

#include <algorithm>
#include <array>

namespace nurlo::WorkflowRunStop {
namespace {

constexpr std::string_view kStopped = "Stopped at step ";
constexpr std::string_view kCancelled = "Cancelled at step ";

}  // namespace

std::string stopped(int64_t step) { return std::string(kStopped) + std::to_string(step) + "."; }

std::string cancelled(int64_t step) { return std::string(kCancelled) + std::to_string(step) + "."; }

bool isStop(std::string_view text) {
  for (std::string_view start : std::array{kStopped, kCancelled}) {
    if (!text.starts_with(start) || !text.ends_with('.')) continue;
    // The matched prefix ends in a space and the text in a full stop, so this length never goes
    // below zero: "Stopped at step ." gives an empty number, refused below.
    const std::string_view number = text.substr(start.size(), text.size() - start.size() - 1);
    if (!number.empty() && number.front() != '0' && std::ranges::all_of(number, [](char c) { return c >= '0' && c <= '9'; }))
      return true;
  }
  return false;
}

}  // namespace nurlo::WorkflowRunStop
