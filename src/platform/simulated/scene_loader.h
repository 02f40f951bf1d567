// Reads a desktop scene (JSON) into the simulated desktop's state.
#pragma once

#include <cstddef>
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/script_runner.h"
#include "platform/simulated/capture_switches.h"
#include "platform/simulated/desktop_model.h"
#include "platform/simulated/simulated_system_audio.h"
#include "platform/speech_recognition.h"
#include "platform/simulated/user_activity.h"

namespace nurlo::SceneLoader {

// A canned answer of the recording script runner: scripts containing the text get it.
struct ScriptResponse {
  std::string contains;
  ScriptOutcome outcome;
  bool timedOut = false;  // the script runs past any time-out and is killed
};

struct Scene {
  DesktopModel model;
  std::vector<ScriptResponse> scripts;
  UserActivity user;
  // A tool's path on a Mac to the executable standing for it here.
  std::map<std::string, std::string> commandLineTools;
  CaptureSwitches capture;
  SceneSound sound;
  SpeechAuthorizationStatus speechPermission = SpeechAuthorizationStatus::authorized;
};

// How deep a scene's arrays and objects may nest: an element and its
// children take two levels, and building them, and every copy and writer of
// their values, recurses once per level.
inline constexpr std::size_t kDeepestNesting = 256;

// The error names what was wrong with the scene; a scene nested deeper than
// kDeepestNesting is refused before it is parsed.
std::expected<Scene, std::string> parse(std::string_view text);
std::expected<Scene, std::string> load(const std::string& path);

// A small desktop: Finder, a text editor with a document window, and a Dock.
std::string_view defaultSceneText();

}  // namespace nurlo::SceneLoader
