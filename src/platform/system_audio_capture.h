// System-audio capture: a stream attached to a display that records what the
// machine plays (not a microphone) and hands its sample buffers, one at a
// time, to an output on the caller's serial queue.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace nurlo {

class SerialQueue;

struct AudioStreamConfiguration {
  bool capturesAudio = true;
  bool excludesCurrentProcessAudio = true;
  double sampleRate = 48'000;
  int channelCount = 2;
  // The video side the platform requires, kept tiny and slow.
  int width = 2;
  int height = 2;
  double minimumFrameIntervalSeconds = 1;
};

struct AudioFormat {
  double sampleRate = 0;
  int channelCount = 0;
};

// One buffer as the stream delivers it. The samples are interleaved 32-bit
// floats, channelCount per frame, borrowed for the duration of the call.
struct AudioSampleBuffer {
  bool valid = true;
  std::optional<AudioFormat> format;  // none: the buffer carries no format description
  // The samples, or the platform's description of why they could not be taken.
  std::expected<std::span<const float>, std::string> samples = std::span<const float>();
};

class AudioStreamOutput {
 public:
  virtual ~AudioStreamOutput() = default;
  // On the queue the output was added with, one buffer at a time.
  virtual void didOutputAudio(const AudioSampleBuffer& buffer) = 0;
  // The stream stopped by itself; from a thread of the platform.
  virtual void didStopWithError(const std::string& description) = 0;
};

class AudioStream {
 public:
  virtual ~AudioStream() = default;
  // Errors are the platform's descriptions. The output and queue must
  // outlive the stream.
  virtual std::expected<void, std::string> addAudioOutput(AudioStreamOutput& output, SerialQueue& queue) = 0;
  virtual std::expected<void, std::string> startCapture() = 0;
  // Returns once no buffer is delivered any more.
  virtual std::expected<void, std::string> stopCapture() = 0;
};

class SystemAudioCapture {
 public:
  virtual ~SystemAudioCapture() = default;
  // A stream on the display (one of the shareable content's), excluding no
  // application; `delegate` hears of a stop with an error and must outlive it.
  virtual std::unique_ptr<AudioStream> makeStream(uint32_t displayId, const AudioStreamConfiguration& configuration,
                                                  AudioStreamOutput& delegate) = 0;
};

}  // namespace nurlo
