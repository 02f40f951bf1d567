/*
 * Posts key events for named combinations and for free text. A combination is first resolved
 * completely into key codes and modifier flags, and only then pressed and released; text is
 * decoded from UTF-8 one scalar at a time and sent as UTF-16 in a down and up pair. Both check the
 * stop token between steps and leave no key of their own held down.
 */
#include "input/keyboard_input.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "support/ascii_text.h"

namespace nurlo::KeyboardInput {
namespace {

const std::map<std::string, uint16_t, std::less<>>& keyCodeMap() {
  static const std::map<std::string, uint16_t, std::less<>> map = {
      {"cmd", 55},    {"command", 55}, {"shift", 56}, {"option", 58}, {"alt", 58},     {"ctrl", 59},
      {"control", 59}, {"tab", 48},    {"return", 36}, {"enter", 36},  {"space", 49},   {"delete", 51},
      {"escape", 53}, {"up", 126},     {"down", 125},  {"left", 123},  {"right", 124},
      {"a", 0},  {"b", 11}, {"c", 8},  {"d", 2},  {"e", 14}, {"f", 3},  {"g", 5},  {"h", 4},  {"i", 34},
      {"j", 38}, {"k", 40}, {"l", 37}, {"m", 46}, {"n", 45}, {"o", 31}, {"p", 35}, {"q", 12}, {"r", 15},
      {"s", 1},  {"t", 17}, {"u", 32}, {"v", 9},  {"w", 13}, {"x", 7},  {"y", 16}, {"z", 6},
      {"0", 29}, {"1", 18}, {"2", 19}, {"3", 20}, {"4", 21}, {"5", 23}, {"6", 22}, {"7", 26}, {"8", 28}, {"9", 25},
  };
  return map;
}

// The next scalar of UTF-8 text; an ill-formed byte reads as U+FFFD.
char32_t nextScalar(std::string_view text, size_t& at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  // The lead byte tells the length: 0xE2 starts three bytes. A continuation byte or 0xF8 and above
  // gives 0, which is ill-formed.
  size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  if (length == 0 || at + length > text.size()) {
    ++at;
    return 0xFFFD;
  }
  // Keeps only the lead's payload bits: the mask is 0x1F for two bytes, 0x0F for three and 0x07
  // for four.
  char32_t scalar = length == 1 ? lead : lead & (0xFF >> (length + 1));
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) {
      // Only the lead is skipped, so what follows is still read: the bytes E2 41 42 give U+FFFD,
      // then "A" and "B".
      ++at;
      return 0xFFFD;
    }
    scalar = (scalar << 6) | (byte(at + i) & 0x3F);
  }
  at += length;
  return scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF) ? 0xFFFD : scalar;
}

std::u16string utf16(char32_t scalar) {
  if (scalar < 0x10000) return std::u16string(1, static_cast<char16_t>(scalar));
  // Scalars above U+FFFF need a surrogate pair: U+1F600 leaves 0xF600, which splits into 0xD83D
  // and 0xDE00.
  scalar -= 0x10000;
  return {static_cast<char16_t>(0xD800 + (scalar >> 10)), static_cast<char16_t>(0xDC00 + (scalar & 0x3FF))};
}

}  // namespace

std::optional<uint16_t> keyCode(std::string_view name) {
  const auto& map = keyCodeMap();
  auto found = map.find(AsciiText::lowercased(name));
  if (found == map.end()) return std::nullopt;
  return found->second;
}

uint64_t modifierFlag(std::string_view name) {
  const std::string key = AsciiText::lowercased(name);
  if (key == "cmd" || key == "command") return ModifierFlag::command;
  if (key == "shift") return ModifierFlag::shift;
  if (key == "option" || key == "alt") return ModifierFlag::option;
  if (key == "ctrl" || key == "control") return ModifierFlag::control;
  return 0;
}

std::string unknownKeyText(const std::vector<std::string>& names) {
  std::string list = "[";
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) list += ", ";
    list += "\"" + names[i] + "\"";
  }
  list += "]";
  return "Unknown key in " + list +
         ". Supported: letters, digits, cmd/shift/option/ctrl, tab, return, space, delete, escape, arrows.";
}

std::optional<std::string> pressShortcut(Platform& platform, const std::vector<std::string>& names,
                                         std::optional<pid_t> pid, double holdSeconds, std::stop_token stop) {
  std::vector<uint16_t> codes;
  uint64_t flags = 0;
  // All names are resolved before the first event, so an unknown one cannot leave half a
  // combination pressed. {"cmd", "c"} gives the codes 55 and 8 and the command flag, which both
  // keys then carry.
  for (const std::string& name : names) {
    auto code = keyCode(name);
    if (!code) return unknownKeyText(names);
    codes.push_back(*code);
    flags |= modifierFlag(name);
  }
  if (codes.empty()) return unknownKeyText(names);

  InputEvents& input = platform.input();
  // Counts the keys that really went down, so that a stop midway releases those and no others.
  size_t pressed = 0;
  for (uint16_t code : codes) {
    if (stop.stop_requested()) break;
    input.postKey({code, true, flags, {}}, pid);
    ++pressed;
  }
  // A combination cut short by a stop is not held but released at once.
  if (holdSeconds > 0 && pressed == codes.size()) {
    // Capped at 10 seconds, then cut down to whole microseconds.
    const double hold = std::floor(std::min(holdSeconds, kLongestHold) * 1e6) / 1e6;
    platform.clock().sleepForSeconds(hold, stop);
  }
  // Whatever went down comes up again, stopped or not.
  for (size_t i = pressed; i-- > 0;) input.postKey({codes[i], false, flags, {}}, pid);
  // An empty answer means the names were valid; a stopped combination gives it as well.
  return std::nullopt;
}

size_t typeText(Platform& platform, std::string_view text, std::optional<pid_t> pid, double charDelay,
                std::stop_token stop) {
  // A negative delay counts as 0, which skips the pause altogether.
  const double delay = std::floor(std::max(charDelay, 0.0) * 1e6) / 1e6;
  InputEvents& input = platform.input();
  size_t at = 0;
  while (at < text.size()) {
    if (stop.stop_requested()) return at;
    size_t next = at;
    const std::u16string units = utf16(nextScalar(text, next));
    // The characters travel in the event's string, with key code 0 and no flags for every scalar.
    // Down and up are posted without a stop check between them, so the pair stays whole.
    input.postKey({0, true, 0, units}, pid);
    input.postKey({0, false, 0, units}, pid);
    // Moved on before the pause, so a stop during it still counts the scalar just typed; the count
    // thus ends between scalars, never inside one.
    at = next;
    if (delay > 0 && !platform.clock().sleepForSeconds(delay, stop)) return at;
  }
  return at;
}

}  // namespace nurlo::KeyboardInput
