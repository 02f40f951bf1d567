/*
 * Records system audio by letting a capture stream feed an AudioStreamWriter while the calling
 * thread sleeps. The writer is attached before the capture starts, and is finished only after the
 * stream was told to stop. Its frame count and first failure, read last, decide between a
 * recording and an error.
 */
#include "capabilities/system_audio_recording.h"

#include <algorithm>

#include "capabilities/audio_stream_writer.h"
#include "platform/platform.h"

namespace nurlo {
namespace {

constexpr double kLongestRecording = 60;

std::unexpected<AudioCaptureError> failure(AudioCaptureError::Kind kind, std::string description = {}) {
  return std::unexpected(AudioCaptureError{kind, std::move(description)});
}

}  // namespace

std::expected<AudioRecording, AudioCaptureError> recordSystemAudio(double seconds, const std::string& path,
                                                                  std::stop_token stop) {
  using enum AudioCaptureError::Kind;
  Platform& desktop = platform();
  auto content = desktop.screenCapture().shareableContent(false);
  if (!content) return failure(streamFailed, content.error());
  if (content->displays.empty()) return failure(noDisplay);

  AudioStreamConfiguration configuration;  // audio on, own audio left out, 48 kHz stereo, a 2x2 video side at 1 fps
  AudioStreamWriter writer(path);
  auto stream = desktop.audioCapture().makeStream(content->displays.front().displayId, configuration, writer);
  if (auto added = stream->addAudioOutput(writer, writer.queue()); !added) return failure(streamFailed, added.error());
  if (auto started = stream->startCapture(); !started) return failure(streamFailed, started.error());

  // Requests above the cap are shortened without an error: 90 seconds records 60.
  const bool slept = desktop.clock().sleepForSeconds(std::min(seconds, kLongestRecording), stop);
  // A stop failure changes nothing: the buffers that arrived are all there is.
  (void)stream->stopCapture();
  writer.finish();
  // Checked only after the stream and writer are wound down, so a cancelled call ends them too.
  // The second test catches a stop that came once the sleep was over.
  if (!slept || stop.stop_requested()) return failure(cancelled);

  const int64_t frames = writer.writtenFrames();
  // A failure counts only when nothing was written: if 4,800 frames were written before it, they
  // are returned as a shorter recording.
  if (auto firstFailure = writer.firstFailure(); firstFailure && frames == 0) return failure(streamFailed, *firstFailure);
  if (frames <= 0) return failure(nothingCaptured);
  return AudioRecording{frames, writer.sampleRate()};
}

}  // namespace nurlo
