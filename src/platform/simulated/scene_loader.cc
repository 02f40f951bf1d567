/*
 * Builds a simulated desktop from JSON scene text. load() reads a file and hands its text to
 * parse(), which checks nesting and shape and then calls build(). That fills the model in order:
 * displays and settings, running applications, installed bundles, and last the front application
 * and the focus, which need the applications in place. Helpers report a bad scene by throwing;
 * parse() turns the exception into an error string, and the half-built Scene is dropped.
 */
#include "platform/simulated/scene_loader.h"

#include <cstdint>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

#include "platform/simulated/scene_numbers.h"
#include "support/json_reader.h"

namespace nurlo::SceneLoader {
namespace {

using nlohmann::json;

// Unknown words read as regular rather than being refused, unlike the "quit" and "activation"
// words below.
ActivationPolicy policyFrom(const std::string& text) {
  if (text == "accessory") return ActivationPolicy::accessory;
  if (text == "prohibited") return ActivationPolicy::prohibited;
  return ActivationPolicy::regular;
}

// A value of another type counts as absent, so a number under "name" leaves the name unset. The
// scene.value() calls elsewhere are stricter: a present value that cannot convert to the default's
// type throws.
std::optional<std::string> optionalText(const json& object, const char* key) {
  if (!object.contains(key) || !object[key].is_string()) return std::nullopt;
  return object[key].get<std::string>();
}

// Adds one running application with its windows, loose elements and menus. A request to be
// frontmost is only noted in frontCandidates, because build() activates after the whole list is in
// place.
void addApplication(DesktopModel& model, const json& scene, std::vector<pid_t>& frontCandidates) {
  SimApplication app;
  if (scene.contains("pid")) {
    app.pid = static_cast<pid_t>(SceneNumbers::whole(scene["pid"], "pid", 1, SceneNumbers::kLargestPid));
    // Automatic pids take part in this check too: if an application without a pid has been given
    // 500, a later one asking for 500 is refused.
    if (model.application(app.pid)) {
      throw std::invalid_argument("pid " + std::to_string(app.pid) + " is given to two applications");
    }
  } else {
    app.pid = model.nextPid++;
  }
  // Keeps nextPid above the pids handed out so far. With nextPid at 500, an explicit 410 leaves it
  // alone, while an explicit 600 moves it to 601.
  if (app.pid >= model.nextPid) model.nextPid = app.pid + 1;
  app.bundleIdentifier = optionalText(scene, "bundleId");
  app.name = optionalText(scene, "name");
  app.path = optionalText(scene, "path");
  app.policy = policyFrom(scene.value("policy", std::string("regular")));
  app.hidden = scene.value("hidden", false);
  // Any word but "ignore" means the events are handled; no word is refused here.
  app.ignoresPostedEvents = scene.value("postedEvents", std::string("handle")) == "ignore";
  // Only the pid is kept, not the returned reference: applications is a vector, and a reference
  // into it would dangle if it grew. The lines below look the application up again for the same
  // reason.
  const pid_t pid = model.addApplication(std::move(app)).pid;
  // These two settings live on the application's root node, not in SimApplication, so the root
  // must already exist; at() throws if it does not.
  model.nodes.at(model.application(pid)->root).unresponsive = scene.value("unresponsive", false);
  model.nodes.at(model.application(pid)->root).latency = scene.value("latency", 0.0);
  for (const auto& window : scene.value("windows", json::array())) model.buildWindow(pid, window, false);
  // Elements outside a window hang from the application's root with origin (0, 0), so their scene
  // frames are desktop coordinates: the default scene's Dock list at (400, 850) lies exactly
  // there.
  for (const auto& element : scene.value("elements", json::array()))
    model.buildElement(pid, model.application(pid)->root, element, {0, 0});
  model.buildMenuBar(pid, scene.value("menus", json::array()));
  SimulatedSystemUi::load(model, pid, scene);
  if (scene.value("frontmost", false)) frontCandidates.push_back(pid);
  if (const std::string quit = scene.value("quit", std::string("accept")); quit == "refuse") {
    model.application(pid)->refusesQuit = true;
  } else if (quit != "accept") {
    throw std::invalid_argument("quit is \"accept\" or \"refuse\"");
  }
  // Three forms are taken: "decline" sets the refusal flag, an object such as {"lag": 0.5} sets a
  // delay of 0.5 seconds, and "accept" matches no branch and keeps the defaults. An object without
  // "lag" means no delay.
  if (scene.contains("activation")) {
    SimApplication* added = model.application(pid);
    const json& activation = scene["activation"];
    if (activation.is_string() && activation.get<std::string>() == "decline") {
      added->declinesActivation = true;
    } else if (activation.is_object()) {
      added->activationLagSeconds = activation.value("lag", 0.0);
    } else if (!activation.is_string() || activation.get<std::string>() != "accept") {
      throw std::invalid_argument("activation is \"accept\", \"decline\" or {\"lag\": seconds}");
    }
  }
}

Scene build(const json& scene) {
  Scene result;
  DesktopModel& model = result.model;
  uint32_t displayId = 1;
  // The 1440 by 900 display stands in only when the key is missing; an explicit empty list gives a
  // desktop with no displays.
  for (const auto& display : scene.value("displays", json::array({json{{"frame", {0, 0, 1440, 900}}}}))) {
    Display d;
    d.id = display.contains("id") ? static_cast<uint32_t>(SceneNumbers::whole(display["id"], "display id", 1, UINT32_MAX))
                                  : displayId;
    // A display without an id takes the one after its predecessor's: ids 5, none, none become 5,
    // 6, 7.
    displayId = d.id + 1;
    d.frame = SceneNumbers::frame(display.at("frame"));
    d.backingScale = display.value("scale", 1.0);
    // Must be read before the push below: the list is empty only for the first display, which
    // makes that one the main display.
    d.main = model.displays.empty();
    model.displays.push_back(d);
  }
  model.trusted = scene.value("trusted", true);
  model.screenRecordingAllowed = scene.value("screenRecording", true);
  result.capture.screenshotManager = scene.value("screenshotManager", true);
  result.capture.shareableContentError = optionalText(scene, "shareableContentError");
  result.capture.captureError = optionalText(scene, "captureError");
  if (scene.contains("systemAudio")) {
    const json& audio = scene["systemAudio"];
    // Without this check a string or array here would pass silently, since optionalText() finds no
    // keys in it and would leave all three fields unset.
    if (!audio.is_object()) throw std::invalid_argument("systemAudio is an object");
    result.sound = {optionalText(audio, "sound"), optionalText(audio, "startError"), optionalText(audio, "stopError")};
  }
  // When the key is absent, the Scene's own default stands. A misspelt word is refused rather than
  // mapped to some status.
  if (scene.contains("speechPermission")) {
    const std::string permission = scene["speechPermission"].get<std::string>();
    if (permission == "authorized") {
      result.speechPermission = SpeechAuthorizationStatus::authorized;
    } else if (permission == "notDetermined") {
      result.speechPermission = SpeechAuthorizationStatus::notDetermined;
    } else if (permission == "denied") {
      result.speechPermission = SpeechAuthorizationStatus::denied;
    } else if (permission == "restricted") {
      result.speechPermission = SpeechAuthorizationStatus::restricted;
    } else {
      throw std::invalid_argument("speechPermission is \"authorized\", \"notDetermined\", \"denied\" or \"restricted\"");
    }
  }
  // Both coordinates are required: at() throws when the array is too short.
  if (scene.contains("pointer")) model.pointer = {scene["pointer"].at(0).get<double>(), scene["pointer"].at(1).get<double>()};

  std::vector<pid_t> frontCandidates;
  for (const auto& app : scene.value("applications", json::array())) addApplication(model, app, frontCandidates);

  for (const auto& entry : scene.value("installed", json::array())) {
    InstalledApplication app;
    app.path = entry.at("path").get<std::string>();
    app.bundleIdentifier = optionalText(entry, "bundleId");
    app.name = optionalText(entry, "name");
    app.policy = policyFrom(entry.value("policy", std::string("regular")));
    app.windows = entry.value("windows", json::array());
    app.menus = entry.value("menus", json::array());
    model.installed.push_back(std::move(app));
  }
  // A running application's own bundle counts as installed.
  std::set<std::string, std::less<>> installedPaths;
  for (const auto& installed : model.installed) installedPaths.insert(installed.path);
  for (const auto& app : model.applications) {
    // insert() reports false for a path already seen, so an entry listed under "installed" wins
    // over a running application, and two running copies add one entry. Applications without a
    // path are skipped. In the default scene the four listed bundles grow to six: Finder and
    // TextEdit are added, while the Dock has no path.
    if (!app.path || !installedPaths.insert(*app.path).second) continue;
    // The added entry carries no windows or menus; those of the running application are not copied
    // into it.
    model.installed.push_back({*app.path, app.bundleIdentifier, app.name, app.policy, json::array(), json::array()});
  }

  // The frontmost application's windows lie above everyone else's.
  if (!frontCandidates.empty()) model.activate(frontCandidates.front());
  // A second pass over the applications, made once all their elements exist. The key is looked up
  // across the whole desktop, not just within the application that names it.
  for (const auto& appScene : scene.value("applications", json::array())) {
    if (!appScene.contains("focus")) continue;
    model.focus(model.nodeWithKey(appScene["focus"].get<std::string>()));
  }

  result.user.load(scene);

  // Responses keep the scene's order. The status bounds are those of a 32-bit integer, so the cast
  // to int loses nothing.
  for (const auto& response : scene.value("scripts", json::array()))
    result.scripts.push_back({response.value("contains", std::string()),
                              {response.value("output", std::string()),
                               static_cast<int>(SceneNumbers::wholeMember(response, "status", 0, INT32_MIN, INT32_MAX))},
                              response.value("timedOut", false)});
  // Held in a named local because items() merely refers to the object it walks; a temporary could
  // be destroyed before the loop begins.
  const json tools = scene.value("commandLineTools", json::object());
  for (const auto& [platformPath, executable] : tools.items())
    result.commandLineTools[platformPath] = executable.get<std::string>();
  return result;
}

}  // namespace

// Nothing derived from std::exception escapes: JSON type errors, missing members and the loader's
// own complaints all come back as the error text.
std::expected<Scene, std::string> parse(std::string_view text) {
  auto scene = JsonReader::read(text, kDeepestNesting);
  // Handled apart from other refusals because fault() receives just the text, not the limit, and
  // so could not name the limit.
  if (!scene && scene.error() == JsonReader::Refusal::tooDeep) {
    return std::unexpected("the scene nests more than " + std::to_string(kDeepestNesting) + " levels deep");
  }
  if (!scene) return std::unexpected(JsonReader::fault(text));
  // Checked here for a clear message; the first scene.value() in build() would otherwise throw a
  // type error on an array or a number.
  if (!scene->is_object()) return std::unexpected("the scene is not a JSON object");
  try {
    return build(*scene);
  } catch (const std::exception& error) {
    return std::unexpected(std::string(error.what()));
  }
}

// Errors from parse() gain the path as a prefix, so a caller can tell which scene failed. An empty
// file is not a read failure: it reaches parse() as empty text.
std::expected<Scene, std::string> load(const std::string& path) {
  std::ifstream file(path);
  if (!file) return std::unexpected("cannot read " + path);
  std::stringstream text;
  text << file.rdbuf();
  auto scene = parse(text.str());
  if (!scene) return std::unexpected(path + ": " + scene.error());
  return scene;
}

// The view refers to a string literal, so it stays valid for the life of the program. When editing
// the scene, keep TextEdit's "focus" equal to the key of its text area, since build() finds the
// element by that key. The explicit pids 300, 400 and 410 lie below nextPid's initial 500 and so
// do not move it.
std::string_view defaultSceneText() {
  return R"json({
  "displays": [{"frame": [0, 0, 1440, 900], "scale": 2}],
  "applications": [
    {"pid": 400, "bundleId": "com.apple.finder", "name": "Finder",
     "path": "/System/Library/CoreServices/Finder.app",
     "windows": [
       {"key": "finder-window", "title": "Documents", "frame": [80, 120, 720, 440], "main": true,
        "children": [
          {"role": "AXButton", "title": "Back", "identifier": "back", "frame": [12, 36, 60, 24]},
          {"role": "AXTextField", "subrole": "AXSearchField", "placeholder": "Search", "frame": [520, 36, 180, 24]},
          {"role": "AXScrollArea", "frame": [0, 72, 720, 368], "contentHeight": 600, "children": [
            {"role": "AXStaticText", "value": "Notes.txt", "frame": [20, 84, 300, 20]},
            {"role": "AXStaticText", "value": "Report.pdf", "frame": [20, 108, 300, 20]}
          ]}
        ]}
     ],
     "menus": [{"title": "File", "items": [{"title": "New Finder Window"}, {"title": "Close Window"}]}]},
    {"pid": 410, "bundleId": "com.apple.TextEdit", "name": "TextEdit",
     "path": "/System/Applications/TextEdit.app", "frontmost": true, "focus": "editor",
     "windows": [
       {"key": "textedit-window", "title": "Untitled", "frame": [240, 80, 640, 480], "main": true,
        "children": [
          {"key": "editor", "role": "AXTextArea", "frame": [10, 40, 620, 380]},
          {"role": "AXCheckBox", "title": "Wrap lines", "value": 1, "frame": [10, 436, 120, 22],
           "onPress": [{"toggle": "AXValue"}]},
          {"role": "AXButton", "title": "Save", "identifier": "save", "frame": [540, 434, 90, 26],
           "onPress": [{"retitle": "Saved"}]}
        ]}
     ],
     "menus": [{"title": "File", "items": [{"title": "New"}, {"title": "Save"}]},
               {"title": "Edit", "items": [{"title": "Select All"}]}]},
    {"pid": 300, "bundleId": "com.apple.dock", "name": "Dock", "policy": "accessory",
     "elements": [
       {"role": "AXList", "frame": [400, 850, 640, 50], "children": [
         {"role": "AXDockItem", "title": "Finder", "frame": [410, 854, 44, 44]},
         {"role": "AXDockItem", "title": "TextEdit", "frame": [460, 854, 44, 44]}
       ]}
     ]}
  ],
  "installed": [
    {"path": "/System/Applications/Calculator.app", "bundleId": "com.apple.calculator", "name": "Calculator",
     "windows": [{"title": "Calculator", "frame": [600, 200, 232, 320], "main": true,
                  "children": [{"role": "AXStaticText", "value": "0", "frame": [12, 40, 208, 48]}]}]},
    {"path": "/Applications/Safari.app", "bundleId": "com.apple.Safari", "name": "Safari",
     "windows": [{"title": "Start Page", "frame": [60, 60, 1100, 760], "main": true}]},
    {"path": "/System/Applications/Utilities/Terminal.app", "bundleId": "com.apple.Terminal", "name": "Terminal",
     "windows": [{"title": "Terminal", "frame": [120, 140, 700, 440], "main": true}]},
    {"path": "/System/Applications/System Settings.app", "bundleId": "com.apple.systempreferences",
     "name": "System Settings", "windows": [{"title": "System Settings", "frame": [200, 100, 700, 600], "main": true}]}
  ]
})json";
}

}  // namespace nurlo::SceneLoader
