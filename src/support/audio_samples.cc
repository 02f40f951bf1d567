/*
 * Loads a sound file into memory as floats and converts it in two steps: channels first, then the
 * rate. Both libraries are reached through shared handles that may hold an error instead, which is
 * passed on to the caller. The rate step is skipped when it has nothing to do, so such a
 * conversion works without libsamplerate.
 */
#include "support/audio_samples.h"

#include <cmath>

#include "support/samplerate_library.h"
#include "support/sndfile_library.h"

namespace nurlo {

std::expected<AudioSamples, std::string> AudioSamples::readFile(const std::string& path) {
  const auto& sndfile = SndfileLibrary::shared();
  if (!sndfile) return std::unexpected(sndfile.error());
  SF_INFO info{};
  SNDFILE* file = sndfile->open(path.c_str(), SFM_READ, &info);
  // With no file handle, libsndfile reports why the last open failed.
  if (!file) return std::unexpected("cannot read " + path + ": " + sndfile->strerror(nullptr));
  AudioSamples samples;
  samples.sampleRate = info.samplerate;
  samples.channelCount = info.channels;
  if (info.channels > 0 && info.frames > 0) {
    samples.interleaved.resize(static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels));
    sf_count_t read = sndfile->readFramesFloat(file, samples.interleaved.data(), info.frames);
    // Fewer frames may arrive than the header announced; the unread tail is cut off, and a
    // negative count leaves no samples.
    samples.interleaved.resize(static_cast<size_t>(std::max<sf_count_t>(read, 0)) * static_cast<size_t>(info.channels));
  }
  sndfile->close(file);
  return samples;
}

std::expected<AudioSamples, std::string> AudioSamples::converted(double toRate, int toChannels) const {
  // Still at the old rate; only the channel count changes in this loop.
  AudioSamples mapped{sampleRate, toChannels, {}};
  const long long frames = frameCount();
  mapped.interleaved.resize(static_cast<size_t>(frames) * static_cast<size_t>(std::max(toChannels, 0)));
  for (long long frame = 0; frame < frames; ++frame) {
    const float* in = interleaved.data() + frame * channelCount;
    float* out = mapped.interleaved.data() + frame * toChannels;
    if (toChannels == 1) {
      float sum = 0;
      for (int c = 0; c < channelCount; ++c) sum += in[c];
      out[0] = sum / static_cast<float>(channelCount);
    } else {
      for (int c = 0; c < toChannels; ++c) out[c] = channelCount == 1 ? in[0] : c < channelCount ? in[c] : 0.0f;
    }
  }
  // Samples without frames or channels end here too, so the ratio below is not computed for them.
  if (sampleRate == toRate || frames == 0) {
    mapped.sampleRate = toRate;
    return mapped;
  }

  const auto& samplerate = SamplerateLibrary::shared();
  if (!samplerate) return std::unexpected(samplerate.error());
  const double ratio = toRate / sampleRate;
  AudioSamples result{toRate, toChannels, {}};
  // Rounded up with 16 frames to spare, so the output has room for the whole result: 100 frames
  // from 16000 to 48000 Hz get 316.
  const long outFrames = static_cast<long>(std::ceil(static_cast<double>(frames) * ratio)) + 16;
  result.interleaved.resize(static_cast<size_t>(outFrames) * static_cast<size_t>(toChannels));
  SRC_DATA data{};
  data.data_in = mapped.interleaved.data();
  data.input_frames = static_cast<long>(frames);
  data.data_out = result.interleaved.data();
  data.output_frames = outFrames;
  data.src_ratio = ratio;
  if (int error = samplerate->simple(&data, SRC_SINC_MEDIUM_QUALITY, toChannels); error != 0)
    return std::unexpected(std::string(samplerate->strerror(error)));
  // Keeps only the frames the converter reports as written, dropping the spare room.
  result.interleaved.resize(static_cast<size_t>(data.output_frames_gen) * static_cast<size_t>(toChannels));
  return result;
}

}  // namespace nurlo
