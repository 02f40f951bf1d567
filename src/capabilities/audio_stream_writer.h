// Receives the buffers of one system-audio recording on its own serial queue
// and writes them to a Core Audio Format file, created on the first buffer
// (0600, never over an existing file or through a link: the recording may
// hold other people's voices, and the temporary folder is shared). Failures
// never stop the capture: the first one is kept for when nothing got written.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/system_audio_capture.h"
#include "support/serial_queue.h"
#include "support/thread_annotations.h"

namespace nurlo {

// Buffers arrive on its own queue while the listening call asks for the
// counts and finishes from its worker thread: one lock guards the file and
// the counts.
class AudioStreamWriter final : public AudioStreamOutput {
 public:
  explicit AudioStreamWriter(std::string path);
  ~AudioStreamWriter() override;
  AudioStreamWriter(const AudioStreamWriter&) = delete;
  AudioStreamWriter& operator=(const AudioStreamWriter&) = delete;

  // Where the stream delivers the buffers.
  SerialQueue& queue() { return queue_; }

  void didOutputAudio(const AudioSampleBuffer& buffer) override;
  void didStopWithError(const std::string& description) override;

  // Closes the file: the recording is over, and a late buffer is dropped.
  void finish();

  int64_t writtenFrames() const;
  // The rate of the written frames; 0 before the first.
  double sampleRate() const;
  std::optional<std::string> firstFailure() const;

 private:
  void recordFailure(const std::string& description) REQUIRES(lock_);
  std::optional<std::string> createFile(const AudioFormat& format) REQUIRES(lock_);

  const std::string path_;
  mutable Mutex lock_;
  SNDFILE* file_ GUARDED_BY(lock_) = nullptr;
  bool finished_ GUARDED_BY(lock_) = false;
  int channelCount_ GUARDED_BY(lock_) = 0;
  double sampleRate_ GUARDED_BY(lock_) = 0;
  int64_t writtenFrames_ GUARDED_BY(lock_) = 0;
  std::optional<std::string> firstFailure_ GUARDED_BY(lock_);
  // Last, so it is drained before the rest goes.
  SerialQueue queue_;
};

}  // namespace nurlo
