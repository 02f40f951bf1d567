/*
 * Speech work that answers through callbacks on other threads is turned into plain blocking calls.
 * Each request gets a shared AnswerBox: the callback puts its answer there while the calling
 * thread polls in awaitAnswer, up to a deadline on the platform's clock. transcribeAudioFile
 * checks permission, recogniser, availability and on-device support in that order, and starts
 * recognition only when they all pass. Failures travel as TranscriptionError values, which
 * message() turns into text for the user.
 */
#include "capabilities/speech_transcription.h"

#include <chrono>
#include <memory>
#include <mutex>

#include "platform/platform.h"
#include "support/thread_annotations.h"

namespace nurlo {
namespace {

constexpr double kPermissionTimeout = 30;
// How often a wait looks for the answer: the answers come from other threads,
// and the wait must also run on a test's virtual clock.
constexpr auto kPollInterval = std::chrono::milliseconds(10);

// The first answer from another thread; later ones are dropped.
template <class Value>
class AnswerBox {
 public:
  void put(Value value) {
    MutexLock guard(lock_);
    if (!value_) value_ = std::move(value);
  }
  // Hands out a copy and leaves the value in place, so a second call returns the same answer.
  // Empty until the first put.
  std::optional<Value> take() {
    MutexLock guard(lock_);
    return value_;
  }

 private:
  Mutex lock_;
  std::optional<Value> value_ GUARDED_BY(lock_);
};

// Waits on the platform's clock until the box holds an answer or the time is up.
template <class Value>
std::optional<Value> awaitAnswer(AnswerBox<Value>& box, double timeoutSeconds) {
  Clock& clock = platform().clock();
  const auto deadline = clock.now() + std::chrono::duration_cast<Clock::Duration>(
                                          std::chrono::duration<double>(std::max(timeoutSeconds, 0.0)));
  // The box is read before the clock, so an answer already there wins even with a timeout of 0.
  // The sleep is cut to the time left: with 4 ms to go it asks for 4 ms, not 10, and the box gets
  // a last look at the deadline.
  for (;;) {
    if (auto value = box.take()) return value;
    const auto now = clock.now();
    if (now >= deadline) return std::nullopt;
    clock.sleepFor(std::min<Clock::Duration>(kPollInterval, deadline - now));
  }
}

std::string reasonFor(SpeechAuthorizationStatus status) {
  switch (status) {
    case SpeechAuthorizationStatus::notDetermined:
      return "the request was never answered";
    case SpeechAuthorizationStatus::denied:
      return "permission was denied";
    case SpeechAuthorizationStatus::restricted:
      return "this Mac restricts speech recognition";
    default:
      return "permission is not granted";
  }
}

// Fits the kinds whose message needs at most a text. message() reads the status only for
// notAuthorised and the seconds only for timedOut, so those two are built where they arise.
std::unexpected<TranscriptionError> failure(TranscriptionError::Kind kind, std::string text = {}) {
  return std::unexpected(TranscriptionError{kind, SpeechAuthorizationStatus::notDetermined, std::move(text), 0});
}

}  // namespace

std::string TranscriptionError::message() const {
  switch (kind) {
    case Kind::notAuthorised:
      return "Cannot transcribe: " + reasonFor(status) +
             ". Turn on Speech Recognition for the app that starts this server in System Settings, then Privacy & "
             "Security, then Speech Recognition. A bare command line binary has no usage description of its own, so "
             "the grant belongs to the parent app (or QORVEL.app when you launch the menu-bar app).";
    case Kind::noRecogniser:
      return "No speech recogniser exists for " + text + ". Pass a different locale, for example en-US.";
    case Kind::onDeviceUnsupported:
      return "On-device recognition is not installed for " + text +
             ", and this tool will not fall back to Apple's servers, because that would upload the captured audio.";
    case Kind::failed:
      return "Transcription failed: " + text;
    case Kind::timedOut:
      // The cast drops the fraction: a limit of 2.9 reads as 2s.
      return "Transcription did not finish within " + std::to_string(static_cast<long long>(seconds)) +
             "s and was cancelled.";
    case Kind::unavailable:
      return "The speech recogniser is temporarily unavailable. Try again in a moment.";
  }
  return {};
}

SpeechAuthorizationStatus speechAuthorisation(double timeoutSeconds) {
  SpeechRecognition& speech = platform().speechRecognition();
  const auto current = speech.authorizationStatus();
  if (current != SpeechAuthorizationStatus::notDetermined) return current;
  // The box outlives this call: an answer may come after we stop waiting.
  auto box = std::make_shared<AnswerBox<SpeechAuthorizationStatus>>();
  speech.requestAuthorization([box](SpeechAuthorizationStatus status) { box->put(status); });
  return awaitAnswer(*box, timeoutSeconds).value_or(SpeechAuthorizationStatus::notDetermined);
}

std::expected<std::string, TranscriptionError> transcribeAudioFile(const std::string& path,
                                                                   const std::optional<std::string>& localeIdentifier,
                                                                   double timeoutSeconds) {
  using enum TranscriptionError::Kind;
  const auto status = speechAuthorisation(kPermissionTimeout);
  if (status != SpeechAuthorizationStatus::authorized)
    return std::unexpected(TranscriptionError{notAuthorised, status, {}, 0});

  SpeechRecognition& speech = platform().speechRecognition();
  const std::string locale = localeIdentifier.value_or(speech.currentLocaleIdentifier());
  auto recognizer = speech.recognizer(locale);
  if (!recognizer) return failure(noRecogniser, locale);
  // Asked before on-device support, so a recogniser that is both unavailable and without on-device
  // support is reported as unavailable.
  if (!recognizer->isAvailable()) return failure(unavailable);
  if (!recognizer->supportsOnDeviceRecognition()) return failure(onDeviceUnsupported, locale);

  using Outcome = std::expected<std::string, TranscriptionError>;
  auto box = std::make_shared<AnswerBox<Outcome>>();
  auto task = recognizer->recognizeFile(
      path, true, false, [box](std::expected<SpeechRecognitionResult, std::string> result) {
        // An error or a final result ends the wait. A partial result puts nothing in the box,
        // since the first put would fix an unfinished text as the answer.
        if (!result) {
          box->put(std::unexpected(TranscriptionError{failed, SpeechAuthorizationStatus::notDetermined, result.error(), 0}));
        } else if (result->isFinal) {
          box->put(result->bestTranscription);
        }
      });
  // Two layers: an empty optional means the time ran out, while a filled one holds the
  // recogniser's own text or error, handed on unchanged below.
  auto outcome = awaitAnswer(*box, timeoutSeconds);
  if (!outcome) {
    // The callback keeps its own reference to the box, so a result arriving after this return
    // still has somewhere to go; it is just never read.
    if (task) task->cancel();
    return std::unexpected(TranscriptionError{timedOut, SpeechAuthorizationStatus::notDetermined, {}, timeoutSeconds});
  }
  return *outcome;
}

}  // namespace nurlo
