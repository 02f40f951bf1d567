/*
 * Answers permission requests from a fixed value and hands out one shared recogniser, made in the
 * constructor, for a single locale.
 */
#include "platform/simulated/simulated_speech_recognition.h"

#include <algorithm>
#include <cctype>

#include "platform/pocketsphinx_recognizer.h"
#include "platform/preferred_languages.h"

namespace nurlo {

SimulatedSpeechRecognition::SimulatedSpeechRecognition(SpeechAuthorizationStatus permission)
    : permission_(permission), english_(std::make_shared<PocketsphinxRecognizer>()) {}

// The handler runs before this returns, on the caller's thread.
void SimulatedSpeechRecognition::requestAuthorization(std::function<void(SpeechAuthorizationStatus)> handler) {
  if (permission_ != SpeechAuthorizationStatus::notDetermined) handler(permission_);
}

// Case and separator are evened out first, so "en_US" and "en-us" both match. A bare "en" or
// "en-GB" gets null.
std::shared_ptr<SpeechRecognizer> SimulatedSpeechRecognition::recognizer(const std::string& localeIdentifier) {
  std::string tag = localeIdentifier;
  std::ranges::replace(tag, '_', '-');
  // Taking unsigned char matters: std::tolower is undefined for negative values, which a plain
  // char can hold.
  std::ranges::transform(tag, tag.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return tag == "en-us" ? english_ : nullptr;
}

std::string SimulatedSpeechRecognition::currentLocaleIdentifier() {
  auto languages = preferredLanguages();
  return languages.empty() ? "en-US" : languages.front();
}

}  // namespace nurlo
