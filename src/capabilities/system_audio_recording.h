// Recording a few seconds of what the machine plays into an audio file,
// through a capture stream on the first display.
#pragma once

#include <cstdint>
#include <expected>
#include <stop_token>
#include <string>

namespace nurlo {

struct AudioCaptureError {
  enum class Kind {
    streamFailed,     // setting up, starting or writing failed; `description` is the platform's
    noDisplay,        // nothing to attach the capture to
    nothingCaptured,  // the capture ran, but no frame was written
    cancelled,        // the call was stopped while recording
  };
  Kind kind = Kind::streamFailed;
  std::string description;
};

struct AudioRecording {
  int64_t frames = 0;
  double sampleRate = 0;  // of the frames written
};

// Records for `seconds` (0 to 60) into the file at `path`; a stop request ends
// the recording early as cancelled. The file may exist afterwards in every case.
std::expected<AudioRecording, AudioCaptureError> recordSystemAudio(double seconds, const std::string& path,
                                                                  std::stop_token stop = {});

}  // namespace nurlo
