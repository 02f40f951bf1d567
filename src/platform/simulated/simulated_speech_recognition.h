// The simulated desktop's speech recognition: the scene's answer to the
// permission question, and a real on-device recogniser for US English
// (PocketSphinx); other locales have none.
#pragma once

#include <memory>

#include "platform/speech_recognition.h"

namespace nurlo {

class SimulatedSpeechRecognition final : public SpeechRecognition {
 public:
  // notDetermined: the question is asked, and nobody ever answers it.
  explicit SimulatedSpeechRecognition(SpeechAuthorizationStatus permission);

  SpeechAuthorizationStatus authorizationStatus() override { return permission_; }
  void requestAuthorization(std::function<void(SpeechAuthorizationStatus)> handler) override;
  std::shared_ptr<SpeechRecognizer> recognizer(const std::string& localeIdentifier) override;
  // The first preferred language, en-US when none is set.
  std::string currentLocaleIdentifier() override;

 private:
  SpeechAuthorizationStatus permission_;
  std::shared_ptr<SpeechRecognizer> english_;
};

}  // namespace nurlo
