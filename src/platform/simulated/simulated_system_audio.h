// The simulated desktop's sound: a scene may name a sound file that starts
// playing when a capture starts, and plays once. A stream hands it out, at
// the rate and channel count the capture asked for, as the desktop's time
// passes; it can also fail to start, or stop by itself with an error. With
// no sound, a capture hears nothing at all.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/clock.h"
#include "platform/system_audio_capture.h"

namespace nurlo {

struct SceneSound {
  std::optional<std::string> file;        // any format libsndfile reads
  std::optional<std::string> startError;  // the capture fails to start with this description
  std::optional<std::string> stopError;   // the capture stops at once with this error
};

class SimulatedSystemAudio final : public SystemAudioCapture {
 public:
  SimulatedSystemAudio(SceneSound sound, std::shared_ptr<Clock> clock);
  std::unique_ptr<AudioStream> makeStream(uint32_t displayId, const AudioStreamConfiguration& configuration,
                                          AudioStreamOutput& delegate) override;

 private:
  SceneSound sound_;
  std::shared_ptr<Clock> clock_;
};

}  // namespace nurlo
