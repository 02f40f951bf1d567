// The simulated desktop's sound as a recording hears it, on virtual time:
// the scene's sound converted to what the capture asked for, and the
// scripted ways a capture goes wrong.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "capabilities/system_audio_recording.h"
#include "platform/simulated/simulated_desktop.h"
#include "platform/simulated/virtual_clock.h"
#include "testing/temp_dir.h"

namespace nurlo::testing {
namespace {

using Kind = AudioCaptureError::Kind;

constexpr const char* kSpeech =
    "/usr/share/pocketsphinx/test/data/librivox/sense_and_sensibility_01_austen_64kb-0880.wav";

TEST(SimulatedSystemAudio, PlaysTheScenesSoundOrFailsAsScripted) {
  struct Case {
    nlohmann::json systemAudio;
    std::optional<Kind> failure;
    std::string description;
  };
  const std::vector<Case> cases = {
      {{{"sound", kSpeech}}, std::nullopt, ""},
      {nlohmann::json::object(), Kind::nothingCaptured, ""},
      {{{"sound", kSpeech}, {"startError", "The display is asleep"}}, Kind::streamFailed, "The display is asleep"},
      {{{"sound", kSpeech}, {"stopError", "The stream was interrupted"}}, Kind::streamFailed,
       "The stream was interrupted"},
  };
  for (const Case& c : cases) {
    auto clock = std::make_shared<VirtualClock>();
    auto desktop = SimulatedDesktop::fromSceneText(nlohmann::json{{"systemAudio", c.systemAudio}}.dump(), clock).value();
    ScopedPlatform scope(desktop);
    TempDir folder;
    auto recording = recordSystemAudio(1.5, folder.file("take.caf"));
    if (!c.failure) {
      // The 16 kHz mono recording arrives at 48 kHz, one and a half seconds of it.
      ASSERT_TRUE(recording) << recording.error().description;
      EXPECT_EQ(recording->frames, 72'000);
      EXPECT_EQ(recording->sampleRate, 48'000);
    } else {
      ASSERT_FALSE(recording) << c.systemAudio.dump();
      EXPECT_EQ(recording.error().kind, *c.failure) << c.systemAudio.dump();
      EXPECT_EQ(recording.error().description, c.description);
    }
  }
}

TEST(SimulatedSystemAudio, SceneKeysAreChecked) {
  EXPECT_FALSE(SimulatedDesktop::fromSceneText(R"({"systemAudio": "loud"})"));
  EXPECT_FALSE(SimulatedDesktop::fromSceneText(R"({"speechPermission": "maybe"})"));
  auto desktop = SimulatedDesktop::fromSceneText(R"({"speechPermission": "restricted"})").value();
  EXPECT_EQ(desktop->speechRecognition().authorizationStatus(), SpeechAuthorizationStatus::restricted);
  EXPECT_TRUE(desktop->speechRecognition().recognizer("en_US"));
  EXPECT_FALSE(desktop->speechRecognition().recognizer("de-DE"));
}

}  // namespace
}  // namespace nurlo::testing
