// The app's defaults file (~/.nurlo/defaults.json) as another program, an
// older build or a damaged disk may leave it: reading a key never fails, a
// key set reads back, and setting one keeps every other value the store
// could read. A file that can't be read (nested too deeply, no JSON object,
// or larger than the 1 MiB the store reads) reads as empty, and a set moves
// it aside whole and starts over.
//
// The whole input is the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "app/user_defaults.h"
#include "fuzz_environment.h"
#include "support/file_io.h"
#include "support/json_reader.h"

using namespace nurlo;
using nlohmann::json;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzing::prepareEnvironment();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  static const std::string home = std::getenv("HOME");
  UserDefaults defaults(home);
  fuzzing::require(FileIO::writeAtomically(defaults.path(), bytes), "the file cannot be written");

  constexpr size_t kLargestRead = 1024 * 1024;
  auto readable = JsonReader::read(bytes);
  if (!bytes.empty() && (bytes.size() > kLargestRead || !readable || !readable->is_object())) {
    fuzzing::require(!defaults.string("qorvel.ollamaModel") && !defaults.boolean("qorvel.onboardingDone"),
                     "a file that can't be read was read");
    fuzzing::require(defaults.setBoolean("qorvel.onboardingDone", true), "a file that can't be read was not set over");
    fuzzing::require(defaults.boolean("qorvel.onboardingDone"), "a Boolean set does not read back");
    size_t aside = 0;
    for (const auto& entry : std::filesystem::directory_iterator(home + "/.nurlo")) {
      if (!entry.path().filename().string().starts_with("defaults.json.corrupt-")) continue;
      ++aside;
      fuzzing::require(FileIO::read(entry.path()) == bytes, "a file that can't be read was not kept whole");
      std::filesystem::remove(entry.path());
    }
    fuzzing::require(aside == 1, "a file that can't be read was not moved aside once");
    return 0;
  }
  const json before = json::parse(bytes, nullptr, false);
  const std::optional<std::string> model = defaults.string("qorvel.ollamaModel");
  if (before.is_object() && before.contains("qorvel.ollamaModel") && before["qorvel.ollamaModel"].is_string()) {
    fuzzing::require(model == before["qorvel.ollamaModel"].get<std::string>(), "a stored text reads otherwise");
  }
  (void)defaults.boolean("qorvel.onboardingDone");

  fuzzing::require(defaults.setString("qorvel.ollamaModel", "llama3.2:3b"), "a text could not be set");
  fuzzing::require(defaults.setBoolean("qorvel.onboardingDone", true), "a Boolean could not be set");
  fuzzing::require(defaults.string("qorvel.ollamaModel") == "llama3.2:3b", "a text set does not read back");
  fuzzing::require(defaults.boolean("qorvel.onboardingDone"), "a Boolean set does not read back");

  // Every other value is kept as the store read it.
  json expected = before.is_object() ? before : json::object();
  expected["qorvel.ollamaModel"] = "llama3.2:3b";
  expected["qorvel.onboardingDone"] = true;
  const json after = json::parse(FileIO::read(defaults.path()).value_or(""), nullptr, false);
  fuzzing::require(after == json::parse(expected.dump()), "setting a key changed another");
  return 0;
}
