// Turning a recorded audio file into text with the platform's speech
// recogniser, on the device only: the permission question, the recogniser
// for the locale, and a time limit after which the recognition is cancelled.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "platform/speech_recognition.h"

namespace nurlo {

struct TranscriptionError {
  enum class Kind { notAuthorised, noRecogniser, onDeviceUnsupported, failed, timedOut, unavailable };
  Kind kind = Kind::failed;
  SpeechAuthorizationStatus status = SpeechAuthorizationStatus::notDetermined;  // notAuthorised
  std::string text;                                                            // the locale, or the failure's reason
  double seconds = 0;                                                          // timedOut

  // What the user reads.
  std::string message() const;
};

// The permission, asking when it was never asked; still notDetermined when no
// answer came within the time limit.
SpeechAuthorizationStatus speechAuthorisation(double timeoutSeconds);

// The best transcription of the whole file (possibly empty). Without a locale
// the user's current one is used. Waits at most 30 s for the permission and
// `timeoutSeconds` for the recogniser, on the platform's clock.
std::expected<std::string, TranscriptionError> transcribeAudioFile(const std::string& path,
                                                                   const std::optional<std::string>& localeIdentifier,
                                                                   double timeoutSeconds);

}  // namespace nurlo
