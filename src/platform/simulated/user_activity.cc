/*
 * Turns a scene's description of a person at the desktop into timed actions. load() records how
 * long ago each kind of event last happened and turns each input entry into a schedule holding its
 * next action. takeDue() then hands out the actions that have come due, moves repeating schedules
 * forward and drops finished ones. A malformed entry throws instead of being skipped.
 */
#include "platform/simulated/user_activity.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "platform/simulated/scene_numbers.h"

namespace nurlo {
namespace {

using nlohmann::json;

// Starting value for event types the scene says nothing about: they last happened an hour before
// time zero.
constexpr double kAwaySeconds = 3600;
// A repeating action stops after this many occurrences whatever `until` says,
// so a scene cannot make the desktop spin.
constexpr int kMostRepeats = 100'000;

std::optional<UserEventType> eventTypeNamed(const std::string& name) {
  if (name == "keyDown") return UserEventType::keyDown;
  if (name == "flagsChanged") return UserEventType::flagsChanged;
  if (name == "leftMouseDown") return UserEventType::leftMouseDown;
  if (name == "rightMouseDown") return UserEventType::rightMouseDown;
  if (name == "scrollWheel") return UserEventType::scrollWheel;
  return std::nullopt;
}

// Accepts a ready-made number or a list of names, which are combined: ["cmd", "shift"] sets both
// bits. An empty list gives 0.
uint64_t flagsFrom(const json& value) {
  if (value.is_number_unsigned() || value.is_number_integer()) return value.get<uint64_t>();
  uint64_t flags = 0;
  for (const auto& name : value) {
    const std::string text = name.get<std::string>();
    if (text == "command" || text == "cmd") flags |= ModifierFlag::command;
    else if (text == "shift") flags |= ModifierFlag::shift;
    else if (text == "option" || text == "alt") flags |= ModifierFlag::option;
    else if (text == "control" || text == "ctrl") flags |= ModifierFlag::control;
    else throw std::invalid_argument("unknown modifier \"" + text + "\" in userInput");
  }
  return flags;
}

}  // namespace

UserActivity::UserActivity() { last_.fill(-kAwaySeconds); }

void UserActivity::load(const json& scene) {
  if (scene.contains("userIdle")) {
    for (const auto& [name, seconds] : scene["userIdle"].items()) {
      auto type = eventTypeNamed(name);
      if (!type) throw std::invalid_argument("unknown event type \"" + name + "\" in userIdle");
      // Idle seconds become a time before zero: an idle of 5 is noted as an event at -5.
      noteEvent(*type, -seconds.get<double>());
    }
  }
  for (const auto& entry : scene.value("userInput", json::array())) {
    Schedule schedule;
    UserAction& action = schedule.action;
    // "at" wins over "from", and with neither the action is due at 0.
    action.seconds = entry.contains("at") ? entry["at"].get<double>() : entry.value("from", 0.0);
    // The first key found decides the kind, so an entry with both key and click is a key press.
    if (entry.contains("key")) {
      action.kind = UserAction::Kind::key;
      action.keyCode = static_cast<uint16_t>(SceneNumbers::whole(entry["key"], "key", 0, UINT16_MAX));
      action.flags = flagsFrom(entry.value("flags", json::array()));
    } else if (entry.contains("click")) {
      action.kind = UserAction::Kind::click;
      action.at = {entry["click"].at(0).get<double>(), entry["click"].at(1).get<double>()};
    } else if (entry.contains("scroll")) {
      action.kind = UserAction::Kind::scroll;
      action.dy = entry["scroll"].get<double>();
    } else {
      throw std::invalid_argument("a userInput entry needs key, click or scroll");
    }
    schedule.every = entry.value("every", 0.0);
    // Defaults to the first time, so an entry with "every" but no "until" happens just once.
    schedule.until = entry.value("until", action.seconds);
    if (schedule.every < 0) throw std::invalid_argument("userInput every must not be negative");
    schedules_.push_back(schedule);
  }
}

// Each call catches up on everything since the last one. With from 1, every 2 and until 6, a call
// at 4 returns the actions at 1 and 3, and a call at 5 returns the last, since 7 is past 6.
std::vector<UserAction> UserActivity::takeDue(double now) {
  std::vector<UserAction> due;
  for (auto& schedule : schedules_) {
    int repeats = 0;
    while (schedule.action.seconds <= now && repeats++ < kMostRepeats) {
      due.push_back(schedule.action);
      if (schedule.every <= 0 || schedule.action.seconds + schedule.every > schedule.until) {
        // Infinity marks a finished schedule. It is erased after the loop, because erasing here
        // would upset the iteration over schedules_.
        schedule.action.seconds = std::numeric_limits<double>::infinity();
        break;
      }
      schedule.action.seconds += schedule.every;
    }
  }
  std::erase_if(schedules_, [](const Schedule& s) { return s.action.seconds == std::numeric_limits<double>::infinity(); });
  // Actions were collected schedule by schedule, so they need merging by time. The stable sort
  // keeps scene order for equal times.
  std::ranges::stable_sort(due, {}, &UserAction::seconds);
  return due;
}

}  // namespace nurlo
