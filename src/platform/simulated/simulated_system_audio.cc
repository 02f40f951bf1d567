/*
 * Plays a scene's sound into a capture without a timer. startCapture() decodes and converts the
 * whole file and notes the time; stopCapture() works out how much would have been heard since then
 * and posts it to the output's queue in buffers. The output has to be added before the stop, or
 * nothing is delivered. Each stream gets its own copy of the scene's sound and shares the clock.
 */
#include "platform/simulated/simulated_system_audio.h"

#include <algorithm>
#include <cmath>

#include "support/audio_samples.h"
#include "support/serial_queue.h"

namespace nurlo {
namespace {

// A tenth of a second per buffer, as a capture hands them out.
constexpr double kBufferSeconds = 0.1;

class SimulatedAudioStream final : public AudioStream {
 public:
  SimulatedAudioStream(const SceneSound& sound, std::shared_ptr<Clock> clock,
                       const AudioStreamConfiguration& configuration, AudioStreamOutput& delegate)
      : sound_(sound), clock_(std::move(clock)), configuration_(configuration), delegate_(delegate) {}

  // Queued buffers point into playing_, so the stream must not go away before stopCapture() has
  // waited for the queue.
  ~SimulatedAudioStream() override { (void)stopCapture(); }

  // Keeps plain pointers to one output and its queue, so both must outlive the stream. A second
  // call replaces the first pair.
  std::expected<void, std::string> addAudioOutput(AudioStreamOutput& output, SerialQueue& queue) override {
    output_ = &output;
    queue_ = &queue;
    return {};
  }

  std::expected<void, std::string> startCapture() override {
    if (sound_.startError) return std::unexpected(*sound_.startError);
    if (sound_.file) {
      auto read = AudioSamples::readFile(*sound_.file);
      if (!read) return std::unexpected(read.error());
      auto converted = read->converted(configuration_.sampleRate, configuration_.channelCount);
      if (!converted) return std::unexpected(converted.error());
      playing_ = std::move(*converted);
    }
    // Read after the file is decoded, so time spent loading does not count as time heard.
    startedAt_ = clock_->now();
    running_ = true;
    if (sound_.stopError) {
      // Cleared before the delegate is told, so a stopCapture() from inside the callback, or
      // later, delivers no sound. The start itself still reports success.
      running_ = false;
      delegate_.didStopWithError(*sound_.stopError);
    }
    return {};
  }

  std::expected<void, std::string> stopCapture() override {
    // With running_ cleared below, a second stop, such as the destructor's, does not deliver the
    // sound again.
    if (running_) deliverUntil(clock_->secondsSince(startedAt_));
    running_ = false;
    if (queue_) queue_->waitUntilIdle();
    return {};
  }

 private:
  // Everything the sound played since the start, in buffers on the output's queue.
  void deliverUntil(double elapsedSeconds) {
    if (!output_ || !queue_ || playing_.channelCount <= 0) return;
    // Capped at the sound's length, so a capture that outlasts the sound gets no silence after it.
    const long long heard =
        std::min(playing_.frameCount(), static_cast<long long>(std::floor(elapsedSeconds * playing_.sampleRate)));
    // At 48000 frames a second a buffer holds 4800, so 0.25 seconds heard goes out as 4800, 4800
    // and 2400 frames. The minimum of 1 keeps the loop moving at very low rates.
    const long long perBuffer = std::max(1LL, static_cast<long long>(playing_.sampleRate * kBufferSeconds));
    const AudioFormat format{playing_.sampleRate, playing_.channelCount};
    for (long long frame = 0; frame < heard; frame += perBuffer) {
      const long long frames = std::min(perBuffer, heard - frame);
      // Frames are turned into sample offsets by the channel count: in stereo, frame 4800 starts
      // at sample 9600. The span borrows playing_ and copies nothing.
      std::span<const float> samples(playing_.interleaved.data() + frame * playing_.channelCount,
                                     static_cast<size_t>(frames * playing_.channelCount));
      AudioStreamOutput* output = output_;
      queue_->post([output, format, samples] { output->didOutputAudio({true, format, samples}); });
    }
  }

  SceneSound sound_;
  std::shared_ptr<Clock> clock_;
  AudioStreamConfiguration configuration_;
  AudioStreamOutput& delegate_;
  AudioStreamOutput* output_ = nullptr;
  SerialQueue* queue_ = nullptr;
  AudioSamples playing_;
  Clock::TimePoint startedAt_;
  bool running_ = false;
};

}  // namespace

SimulatedSystemAudio::SimulatedSystemAudio(SceneSound sound, std::shared_ptr<Clock> clock)
    : sound_(std::move(sound)), clock_(std::move(clock)) {}

std::unique_ptr<AudioStream> SimulatedSystemAudio::makeStream(uint32_t, const AudioStreamConfiguration& configuration,
                                                              AudioStreamOutput& delegate) {
  return std::make_unique<SimulatedAudioStream>(sound_, clock_, configuration, delegate);
}

}  // namespace nurlo
