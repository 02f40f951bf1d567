// US English speech recognition on the device with PocketSphinx and its
// Debian model: a recorded file is read, brought to 16 kHz mono and decoded
// on a thread of the task's own.
#pragma once

#include "platform/speech_recognition.h"

namespace nurlo {

class PocketsphinxRecognizer final : public SpeechRecognizer {
 public:
  bool isAvailable() override { return true; }
  bool supportsOnDeviceRecognition() override { return true; }
  // One final result with the best hypothesis (empty when nothing was
  // heard), or an error naming what failed: reading the file, loading the
  // library or its model.
  std::unique_ptr<SpeechRecognitionTask> recognizeFile(const std::string& path, bool requiresOnDeviceRecognition,
                                                       bool reportsPartialResults,
                                                       SpeechResultHandler handler) override;
};

}  // namespace nurlo
