// Speech recognition of a recorded file: the user's permission, a recogniser
// per locale with its availability and on-device flags, and a recognition
// task that reports through a handler and can be cancelled.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace nurlo {

enum class SpeechAuthorizationStatus { notDetermined, denied, restricted, authorized };

struct SpeechRecognitionResult {
  std::string bestTranscription;
  bool isFinal = false;
};

class SpeechRecognitionTask {
 public:
  virtual ~SpeechRecognitionTask() = default;
  // No handler call starts after this returns.
  virtual void cancel() = 0;
};

// Results (partial ones only when asked for), then a final result or an
// error description; on a thread of the recogniser.
using SpeechResultHandler = std::function<void(std::expected<SpeechRecognitionResult, std::string>)>;

class SpeechRecognizer {
 public:
  virtual ~SpeechRecognizer() = default;
  // Whether it can recognise right now.
  virtual bool isAvailable() = 0;
  virtual bool supportsOnDeviceRecognition() = 0;
  // The task lives until it is dropped; dropping it cancels it.
  virtual std::unique_ptr<SpeechRecognitionTask> recognizeFile(const std::string& path, bool requiresOnDeviceRecognition,
                                                               bool reportsPartialResults,
                                                               SpeechResultHandler handler) = 0;
};

class SpeechRecognition {
 public:
  virtual ~SpeechRecognition() = default;
  virtual SpeechAuthorizationStatus authorizationStatus() = 0;
  // Asks the user; the handler runs with the answer on a thread of the
  // platform, or never when nobody answers.
  virtual void requestAuthorization(std::function<void(SpeechAuthorizationStatus)> handler) = 0;
  // None when no recogniser exists for the locale (an identifier such as "en-US").
  virtual std::shared_ptr<SpeechRecognizer> recognizer(const std::string& localeIdentifier) = 0;
  // The user's current locale.
  virtual std::string currentLocaleIdentifier() = 0;
};

}  // namespace nurlo
