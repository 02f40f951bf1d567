/*
 * Drives listenToSystemAudio against a simulated desktop whose audio capture and speech recogniser
 * follow a script. A call records for a bounded time, transcribes what it captured and answers
 * with one text, and the tests compare that text word for word. The fixture installs the scripted
 * parts and switches audio on in the active configuration; a test then sets the buffers, errors or
 * transcript before it calls listen. Time is read from a shared virtual clock, so waits of up to a
 * minute can be measured exactly. The last test checks the messages of TranscriptionError without
 * the fixture.
 */
#include "capabilities/audio_listening.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "capabilities/speech_transcription.h"
#include "config/server_config.h"
#include "platform/simulated/simulated_desktop.h"
#include "platform/simulated/virtual_clock.h"
#include "support/main_queue.h"
#include "testing/scripted_audio.h"
#include "testing/temp_dir.h"

namespace nurlo::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kNothingCaptured =
    "Captured no audio at all. Nothing was playing, or the output is routed to a device this cannot see.";
// Begins with the full stop that ends the cause, so it is appended directly to texts such as
// "permission was denied".
constexpr const char* kPermissionAdvice =
    ". Turn on Speech Recognition for the app that starts this server in System Settings, then Privacy & Security, "
    "then Speech Recognition. A bare command line binary has no usage description of its own, so the grant belongs "
    "to the parent app (or QORVEL.app when you launch the menu-bar app).";

class Listening : public ::testing::Test {
 protected:
  // The scripted capture shares the desktop's clock, so the recording and the waits are measured
  // on the same time.
  Listening()
      : desktop(SimulatedDesktop::fromSceneText(R"({"displays": [{"frame": [0, 0, 1440, 900]}]})", clock).value()),
        scope(desktop),
        capture(std::make_shared<ScriptedAudioCapture>(*clock)),
        speech(std::make_shared<ScriptedSpeech>()) {
    desktop->setSystemAudioCapture(capture);
    desktop->setSpeechRecognition(speech);
    updateActiveConfig([](ServerConfig& config) { config.policy.audioEnabled = true; });
    MainQueue::drain();
  }
  // The active configuration outlives the fixture, so audio is switched off again; otherwise later
  // tests in this process would start with it on.
  ~Listening() override {
    updateActiveConfig([](ServerConfig& config) { config.policy.audioEnabled = false; });
  }

  // Returns the reply text and checks after each call, whatever its outcome, that no recording
  // stayed in the folder.
  std::string listen(std::optional<double> seconds, std::optional<std::string> locale = std::nullopt,
                     std::stop_token stop = {}) {
    std::string reply = listenToSystemAudio(seconds, locale, stop, folder.path()).text;
    EXPECT_TRUE(fs::is_empty(folder.path())) << "left behind after: " << reply;
    return reply;
  }

  // Returns the captions added since the previous call. The main queue is drained first, so that
  // work still waiting there runs before the history is read, and seen_ then moves to the end.
  std::vector<std::optional<std::string>> newCaptions() {
    MainQueue::drain();
    auto history = desktop->simulatedOverlay().captionHistory();
    std::vector<std::optional<std::string>> fresh(history.begin() + static_cast<long>(seen_), history.end());
    seen_ = history.size();
    return fresh;
  }

  // Comes first because the desktop and the capture are built from it, and members are initialised
  // in the order they are declared.
  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  std::shared_ptr<SimulatedDesktop> desktop;
  ScopedPlatform scope;
  std::shared_ptr<ScriptedAudioCapture> capture;
  std::shared_ptr<ScriptedSpeech> speech;
  TempDir folder;

 private:
  // Starts at the current end of the history, so captions from before the test are not taken for
  // new ones. It reads desktop and must stay declared after it.
  size_t seen_ = desktop->simulatedOverlay().captionHistory().size();
};

TEST_F(Listening, RecordsTheBoundedLengthAndNamesItsWholeSeconds) {
  struct Case {
    std::optional<double> seconds;
    double recorded;
    std::string whole;
  };
  // No length means 10 seconds, and a given one is held between 1 and 60: 0.5 records 1 second and
  // 90 records 60. A length of 2.7 is recorded in full, but the texts name its whole seconds, 2.
  for (const Case& c : std::vector<Case>{{std::nullopt, 10, "10"}, {0.5, 1, "1"}, {90, 60, "60"}, {2.7, 2.7, "2"}}) {
    capture->buffers = ScriptedAudioCapture::Buffers{48'000};
    speech->transcript = "  hello there \n";
    EXPECT_EQ(listen(c.seconds), "Transcript of " + c.whole + "s of system audio:\n\nhello there");
    EXPECT_NEAR(capture->recordedSeconds, c.recorded, 1e-6);
    // One call shows exactly two captions, first for the recording and then for the transcription.
    EXPECT_EQ(newCaptions(), (std::vector<std::optional<std::string>>{"🎧 Listening for " + c.whole + "s", "📝 Transcribing"}));
  }
  EXPECT_EQ(capture->configuration->sampleRate, 48'000);
  EXPECT_EQ(capture->configuration->channelCount, 2);
  // Keeps the sound this process makes itself out of the recording.
  EXPECT_TRUE(capture->configuration->excludesCurrentProcessAudio);
}

TEST_F(Listening, NoSpeechReportsTheCapturedDurationAtTheBuffersOwnRate) {
  struct Case {
    int64_t frames;
    double rate;
    double seconds;
    std::string reply;
  };
  // The captured length is frames divided by the buffer's own rate: 470,400 / 48,000 = 9.8 and
  // 441,000 / 44,100 = 10.0. Dividing the second by 48,000 would give 9.2. The length asked for is
  // cut to whole seconds, so 9.9 reads "9s".
  for (const Case& c : std::vector<Case>{
           {470'400, 48'000, 9.9, "Listened for 9s and captured 9.8s of audio, but found no speech in it."},
           {441'000, 44'100, 10, "Listened for 10s and captured 10.0s of audio, but found no speech in it."}}) {
    capture->buffers = ScriptedAudioCapture::Buffers{c.frames, c.rate};
    // A transcript of nothing but white space counts as no speech.
    speech->transcript = " \n\t";
    EXPECT_EQ(listen(c.seconds), c.reply);
  }
}

TEST_F(Listening, CaptureFailuresEachHaveTheirReply) {
  EXPECT_EQ(listen(3), kNothingCaptured);

  capture->startError = "The user declined TCCs";
  EXPECT_EQ(listen(3),
            "System audio capture failed: The user declined TCCs. This needs Screen Recording permission for the app "
            "that started this server, in System Settings, then Privacy & Security.");
  // Cleared so that the next case meets its own failure and not this one.
  capture->startError.reset();

  // A stop with an error, and nothing written: the error is the reason.
  capture->buffers = ScriptedAudioCapture::Buffers{48'000};
  capture->stopError = "Stream interrupted";
  EXPECT_TRUE(listen(3).starts_with("System audio capture failed: Stream interrupted. This needs"));
  capture->stopError.reset();

  // The file cannot be created on the first buffer.
  std::string reply = listenToSystemAudio(3, std::nullopt, {}, folder.file("missing")).text;
  // The recording was to go into a subfolder that was never created. The system's error text takes
  // the place of the reason, and the permission advice follows it as for the other capture
  // failures.
  EXPECT_EQ(reply, "System audio capture failed: No such file or directory. This needs Screen Recording permission for "
                   "the app that started this server, in System Settings, then Privacy & Security.");

  auto headless = SimulatedDesktop::fromSceneText(R"({"displays": []})", clock).value();
  headless->setSystemAudioCapture(capture);
  // Takes the place of the fixture's desktop until the test ends, so this case has to come last.
  // The capture still has its buffers; the missing display alone decides the reply.
  ScopedPlatform noScreen(headless);
  EXPECT_EQ(listen(3), "No display is available to attach an audio capture to.");
}

TEST_F(Listening, CancellationEndsTheRecordingAndLeavesNoFile) {
  capture->buffers = ScriptedAudioCapture::Buffers{96'000};
  capture->deliversAtStart = true;
  std::stop_source stop;
  // Requested before the call, so the recording must notice a stop that is already set and not
  // wait out its 10 seconds.
  stop.request_stop();
  const auto start = clock->now();
  EXPECT_EQ(listen(10, std::nullopt, stop.get_token()), "Listening was cancelled.");
  EXPECT_LT(clock->secondsSince(start), 1);
}

TEST_F(Listening, TranscriptionWaitsAreBoundedAndItsFailuresExplained) {
  capture->buffers = ScriptedAudioCapture::Buffers{48'000};

  speech->status = SpeechAuthorizationStatus::notDetermined;
  auto start = clock->now();
  EXPECT_EQ(listen(1), "Cannot transcribe: the request was never answered" + std::string(kPermissionAdvice));
  // One second of recording plus the 30 seconds that the permission request is given to be
  // answered.
  EXPECT_NEAR(clock->secondsSince(start), 1 + 30, 0.05);

  speech->status = SpeechAuthorizationStatus::authorized;
  // Without a transcript the recogniser never delivers a result, so the 60 second limit ends the
  // wait and the request must be cancelled once.
  speech->transcript.reset();
  start = clock->now();
  EXPECT_EQ(listen(1), "Transcription did not finish within 60s and was cancelled.");
  EXPECT_NEAR(clock->secondsSince(start), 1 + 60, 0.05);
  EXPECT_EQ(speech->cancels, 1);

  // The transcript is still unset here, so the immediate answer about the locale shows that the
  // lookup fails before any wait for a result.
  EXPECT_EQ(listen(1, "fr-FR"), "No speech recogniser exists for fr-FR. Pass a different locale, for example en-US.");
  speech->transcript = "ok";
  EXPECT_EQ(listen(1), "Transcript of 1s of system audio:\n\nok");
  // With no locale given, the recogniser is asked for en-US.
  EXPECT_EQ(speech->askedLocales.back(), "en-US");
}

TEST_F(Listening, SwitchedOffRecordsNothing) {
  // Undoes what the fixture's constructor switched on.
  updateActiveConfig([](ServerConfig& config) { config.policy.audioEnabled = false; });
  capture->buffers = ScriptedAudioCapture::Buffers{48'000};
  EXPECT_EQ(listen(3),
            "Audio capture is switched off. It is opt-in because it records everything this Mac plays, including "
            "calls and other people's voices. To enable it, restart the server with QORVEL_AUDIO=1 or set "
            "capabilities.audio to true in ~/.nurlo/config.json.");
  // The refusal comes before the capture is even configured, and no caption announces a recording.
  EXPECT_FALSE(capture->configuration);
  EXPECT_TRUE(newCaptions().empty());
}

TEST(TranscriptionError, MessagesForEveryFailure) {
  using Kind = TranscriptionError::Kind;
  using Status = SpeechAuthorizationStatus;
  struct Case {
    TranscriptionError error;
    std::string message;
  };
  const std::string advice = kPermissionAdvice;
  // The third field is the locale for onDeviceUnsupported and the reason for failed. The status
  // matters for notAuthorised, where authorized falls back to the general "permission is not
  // granted"; the other kinds carry it without showing it. A limit of 59.9 seconds is cut to
  // "59s".
  for (const Case& c : std::vector<Case>{
           {{Kind::notAuthorised, Status::denied, "", 0}, "Cannot transcribe: permission was denied" + advice},
           {{Kind::notAuthorised, Status::restricted, "", 0},
            "Cannot transcribe: this Mac restricts speech recognition" + advice},
           {{Kind::notAuthorised, Status::authorized, "", 0}, "Cannot transcribe: permission is not granted" + advice},
           {{Kind::onDeviceUnsupported, Status::notDetermined, "de-DE", 0},
            "On-device recognition is not installed for de-DE, and this tool will not fall back to Apple's servers, "
            "because that would upload the captured audio."},
           {{Kind::failed, Status::notDetermined, "bad file", 0}, "Transcription failed: bad file"},
           {{Kind::timedOut, Status::notDetermined, "", 59.9}, "Transcription did not finish within 59s and was cancelled."},
           {{Kind::unavailable, Status::notDetermined, "", 0},
            "The speech recogniser is temporarily unavailable. Try again in a moment."}})
    EXPECT_EQ(c.error.message(), c.message);
}

}  // namespace
}  // namespace nurlo::testing
