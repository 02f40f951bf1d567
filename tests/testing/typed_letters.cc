/*
 * Counts the key-down events in the log, one JSON object per line, whose text equals the letter. A
 * malformed line parses to a discarded value and adds nothing, and a log that cannot be opened
 * gives 0.
 */
#include "testing/typed_letters.h"

#include <fstream>

#include <nlohmann/json.hpp>

namespace nurlo::testing {

size_t typedLetters(const std::string& eventLog, const std::string& letter) {
  size_t typed = 0;
  std::ifstream events(eventLog);
  for (std::string line; std::getline(events, line);) {
    const nlohmann::json event = nlohmann::json::parse(line, nullptr, false);
    typed += event.is_object() && event.value("type", "") == "key" && event.value("down", false) &&
             event.value("text", "") == letter;
  }
  return typed;
}

}  // namespace nurlo::testing
