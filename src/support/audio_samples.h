// Audio as interleaved 32-bit float samples: read from any file libsndfile
// knows, and converted to another rate and channel count with libsamplerate.
#pragma once

#include <expected>
#include <string>
#include <vector>

namespace nurlo {

struct AudioSamples {
  double sampleRate = 0;
  int channelCount = 0;
  std::vector<float> interleaved;  // channelCount values per frame

  long long frameCount() const {
    return channelCount > 0 ? static_cast<long long>(interleaved.size()) / channelCount : 0;
  }

  // The error says why the file could not be read.
  static std::expected<AudioSamples, std::string> readFile(const std::string& path);

  // The same sound at another rate and channel count: channels are averaged
  // down to mono, mono is copied to every channel, and otherwise the first
  // channels are kept (missing ones silent).
  std::expected<AudioSamples, std::string> converted(double toRate, int toChannels) const;
};

}  // namespace nurlo
