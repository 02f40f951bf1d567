// Test doubles for listening: a capture that hands out scripted buffers when
// it stops (so a recording's length is the clock's, not the buffers'), and a
// speech service with a scripted permission and transcript.
#pragma once

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/speech_recognition.h"
#include "platform/system_audio_capture.h"
#include "support/serial_queue.h"

namespace nurlo::testing {

// The streams and their tasks refer back to this object, so it must outlive them. Its fields are
// read when a stream is made, started or stopped, not copied beforehand, so a test sets them
// before the call they should affect.
class ScriptedAudioCapture final : public SystemAudioCapture {
 public:
  struct Buffers {
    int64_t frames = 0;
    double sampleRate = 48'000;
  };
  explicit ScriptedAudioCapture(Clock& clock) : clock_(clock) {}

  std::optional<Buffers> buffers;         // none: nothing plays
  std::optional<std::string> startError;
  std::optional<std::string> stopError;  // the stream stops by itself right after starting
  bool deliversAtStart = false;          // the buffers come at once instead of at the stop
  // What the last capture was asked for, and how long it ran on the clock.
  std::optional<AudioStreamConfiguration> configuration;
  // Stays -1 until a stream is stopped, which tells a capture that was never stopped from one of
  // zero length.
  double recordedSeconds = -1;

  std::unique_ptr<AudioStream> makeStream(uint32_t, const AudioStreamConfiguration& asked,
                                          AudioStreamOutput& delegate) override {
    configuration = asked;
    return std::make_unique<Stream>(*this, delegate);
  }

 private:
  class Stream final : public AudioStream {
   public:
    Stream(ScriptedAudioCapture& script, AudioStreamOutput& delegate) : script_(script), delegate_(delegate) {}
    // Keeps only the addresses, so the output and the queue must stay alive until the stream is
    // stopped. This call has to come before the start when the buffers are delivered there, and
    // before the stop in any case, since both use the queue.
    std::expected<void, std::string> addAudioOutput(AudioStreamOutput& output, SerialQueue& queue) override {
      output_ = &output;
      queue_ = &queue;
      return {};
    }
    std::expected<void, std::string> startCapture() override {
      // A scripted failure returns before the start time is taken, and neither the delegate nor
      // the output hears anything.
      if (script_.startError) return std::unexpected(*script_.startError);
      started_ = script_.clock_.now();
      // The delegate is told on the calling thread before this method returns, and the start still
      // reports success: a caller must cope with an error that arrives during its own start call.
      if (script_.stopError) delegate_.didStopWithError(*script_.stopError);
      if (script_.deliversAtStart) deliver();
      return {};
    }
    std::expected<void, std::string> stopCapture() override {
      script_.recordedSeconds = script_.clock_.secondsSince(started_);
      // The buffers are handed over once, at the start or here. A stream that already stopped with
      // an error delivers nothing at the stop.
      if (!script_.deliversAtStart && !script_.stopError) deliver();
      // The wait follows the posts, so the output has received the buffers before the stop
      // returns.
      queue_->waitUntilIdle();
      return {};
    }

   private:
    void deliver() {
      if (!script_.buffers) return;
      const auto [frames, rate] = *script_.buffers;
      // Buffers are cut by frame count, whatever the sample rate. With 100,000 frames the output
      // gets 48,000, 48,000 and 4,000 frames, and each vector holds twice that many floats because
      // there are two channels. Zero frames post nothing.
      const int64_t perBuffer = 48'000;
      for (int64_t at = 0; at < frames; at += perBuffer) {
        auto samples = std::make_shared<std::vector<float>>(2 * std::min(perBuffer, frames - at), 0.25f);
        AudioStreamOutput* output = output_;
        // The job owns a share of the samples, because the span it passes on only points into
        // them. It captures the output pointer rather than the stream.
        queue_->post([output, samples, rate] {
          output->didOutputAudio({true, AudioFormat{rate, 2}, std::span<const float>(*samples)});
        });
      }
    }
    ScriptedAudioCapture& script_;
    AudioStreamOutput& delegate_;
    AudioStreamOutput* output_ = nullptr;
    SerialQueue* queue_ = nullptr;
    Clock::TimePoint started_;
  };

  Clock& clock_;
};

// The recognizers and tasks made here refer back to this object, so it must outlive them, and its
// cancel count remains readable after they are gone.
class ScriptedSpeech final : public SpeechRecognition {
 public:
  SpeechAuthorizationStatus status = SpeechAuthorizationStatus::authorized;
  std::optional<std::string> transcript = "";  // none: the recogniser never finishes
  std::vector<std::string> askedLocales;
  int cancels = 0;

  SpeechAuthorizationStatus authorizationStatus() override { return status; }
  void requestAuthorization(std::function<void(SpeechAuthorizationStatus)>) override {}  // nobody answers
  std::shared_ptr<SpeechRecognizer> recognizer(const std::string& locale) override {
    askedLocales.push_back(locale);
    // The locale was recorded before this check, so refused locales show up in the list too. The
    // match is exact: "en_US" or "en" gets no recognizer.
    if (locale != "en-US") return nullptr;
    return std::make_shared<Recognizer>(*this);
  }
  std::string currentLocaleIdentifier() override { return "en-US"; }

 private:
  class Task final : public SpeechRecognitionTask {
   public:
    explicit Task(ScriptedSpeech& speech) : speech_(speech) {}
    void cancel() override { ++speech_.cancels; }

   private:
    ScriptedSpeech& speech_;
  };
  class Recognizer final : public SpeechRecognizer {
   public:
    explicit Recognizer(ScriptedSpeech& speech) : speech_(speech) {}
    bool isAvailable() override { return true; }
    bool supportsOnDeviceRecognition() override { return true; }
    std::unique_ptr<SpeechRecognitionTask> recognizeFile(const std::string&, bool, bool,
                                                         SpeechResultHandler handler) override {
      // The handler runs inside this call, before the caller has the task. An empty transcript
      // still counts as an answer; only an absent one keeps the handler silent. The extra final
      // result after the real one exposes a caller that keeps the last answer instead of the first
      // final one.
      if (speech_.transcript) {
        handler(SpeechRecognitionResult{"partial", false});
        handler(SpeechRecognitionResult{*speech_.transcript, true});
        handler(SpeechRecognitionResult{"a later answer", true});
      }
      return std::make_unique<Task>(speech_);
    }

   private:
    ScriptedSpeech& speech_;
  };
};

}  // namespace nurlo::testing
