/*
 * Takes audio buffers as they arrive and appends their float samples to a file through libsndfile.
 * The first usable buffer fixes the file's channel count and sample rate. Later buffers only add
 * frames. Once the file is finished, buffers are dropped, and the counts and the first failure
 * stay readable.
 */
#include "capabilities/audio_stream_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "support/sndfile_library.h"

namespace nurlo {

AudioStreamWriter::AudioStreamWriter(std::string path) : path_(std::move(path)) {}

// Buffers already queued are let through before the file is closed. The wait must happen without
// holding the lock, because the queued callbacks take it themselves.
AudioStreamWriter::~AudioStreamWriter() {
  queue_.waitUntilIdle();
  finish();
}

// Later failures are often just consequences of the first, so they never replace it.
void AudioStreamWriter::recordFailure(const std::string& description) {
  if (!firstFailure_) firstFailure_ = description;
}

std::optional<std::string> AudioStreamWriter::createFile(const AudioFormat& format) {
  // An empty optional means success here, and a text is the reason for the failure. The format
  // members are set only once the file is open.
  const auto& sndfile = SndfileLibrary::shared();
  if (!sndfile) return sndfile.error();
  int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::string(std::strerror(errno));
  SF_INFO info{};
  info.samplerate = static_cast<int>(format.sampleRate);
  info.channels = format.channelCount;
  info.format = SF_FORMAT_CAF | SF_FORMAT_FLOAT;
  // The library closes the descriptor with the file, and on failure.
  file_ = sndfile->openFd(fd, SFM_WRITE, &info, SF_TRUE);
  // No handle exists after a failed open, so the library is asked for its last error with a null
  // one.
  if (!file_) return std::string(sndfile->strerror(nullptr));
  channelCount_ = format.channelCount;
  sampleRate_ = format.sampleRate;
  return std::nullopt;
}

void AudioStreamWriter::didOutputAudio(const AudioSampleBuffer& buffer) {
  if (!buffer.valid || !buffer.format) return;
  if (!buffer.samples) {
    MutexLock guard(lock_);
    recordFailure(buffer.samples.error());
    return;
  }
  // The rate test is written as a negation so that NaN is rejected too, since each comparison with
  // NaN is false.
  const AudioFormat& format = *buffer.format;
  // Nothing a PCM buffer could be made of.
  if (format.channelCount <= 0 || !(format.sampleRate >= 1) || buffer.samples->size() % format.channelCount != 0)
    return;
  MutexLock guard(lock_);
  // This must come before the file check. Finishing clears the handle, and a late buffer would
  // otherwise try to create the file again.
  if (finished_) return;
  if (!file_) {
    if (auto failure = createFile(format)) {
      recordFailure(*failure);
      return;
    }
  }
  // The file keeps the first buffer's layout.
  if (format.channelCount != channelCount_) return;
  // Samples are interleaved, so 1024 samples on 2 channels make 512 frames.
  const auto frames = static_cast<sf_count_t>(buffer.samples->size() / static_cast<size_t>(format.channelCount));
  const auto& sndfile = SndfileLibrary::shared();
  sf_count_t written = sndfile->writeFramesFloat(file_, buffer.samples->data(), frames);
  // Only buffers written in full are counted.
  if (written == frames) {
    writtenFrames_ += frames;
  } else {
    recordFailure(sndfile->strerror(file_));
  }
}

void AudioStreamWriter::didStopWithError(const std::string& description) {
  MutexLock guard(lock_);
  recordFailure(description);
}

void AudioStreamWriter::finish() {
  MutexLock guard(lock_);
  finished_ = true;
  // An open handle implies the library was loaded. Clearing the handle afterwards makes a second
  // call, such as the destructor's, close nothing.
  if (file_) SndfileLibrary::shared()->close(file_);
  file_ = nullptr;
}

int64_t AudioStreamWriter::writtenFrames() const {
  MutexLock guard(lock_);
  return writtenFrames_;
}

double AudioStreamWriter::sampleRate() const {
  MutexLock guard(lock_);
  return sampleRate_;
}

std::optional<std::string> AudioStreamWriter::firstFailure() const {
  MutexLock guard(lock_);
  return firstFailure_;
}

}  // namespace nurlo
