// listen_to_audio: with the user's opt-in, records a few seconds of what the
// machine plays and transcribes it on the device. The recording is a
// temporary file, removed before the reply whatever happened.
#pragma once

#include <optional>
#include <stop_token>
#include <string>

#include "support/tool_text.h"

namespace nurlo {

// `seconds` 10 when absent, kept within 1 to 60; `locale` the user's current
// one when absent. Never fails: every outcome is the reply text. A stop
// request ends the recording with "Listening was cancelled.".
ToolText listenToSystemAudio(std::optional<double> seconds, const std::optional<std::string>& locale,
                                std::stop_token stop = {});

// The same, with the recording made in `temporaryFolder`.
ToolText listenToSystemAudio(std::optional<double> seconds, const std::optional<std::string>& locale,
                                std::stop_token stop, const std::string& temporaryFolder);

}  // namespace nurlo
