/*
 * Works through small files below .nurlo/runtime in the given home: a marker named after this
 * process's id, and a confirmations folder where a question is a .json file and its answer a
 * .answer file. The marker has to be there before the worker asks. The id that the polling call
 * returns is what the answering call needs to name its file.
 */
#include "testing/app_presence.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

namespace nurlo::testing {

void markAppRunning(const std::string& home, bool windows) {
  const std::filesystem::path folder = std::filesystem::path(home) / ".nurlo/runtime";
  std::filesystem::create_directories(folder);
  nlohmann::json marker = {{"pid", ::getpid()}, {"role", "app"}};
  // The key is written only for the case without windows; otherwise it is left out.
  if (!windows) marker["windows"] = false;
  std::ofstream(folder / ("server-" + std::to_string(::getpid()))) << marker.dump();
}

std::string publishedQuestion(const std::string& home) {
  const std::filesystem::path folder = std::filesystem::path(home) / ".nurlo/runtime/confirmations";
  for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
       std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(std::chrono::milliseconds(20))) {
    // With the error code, a folder that does not exist yet reads as empty instead of throwing,
    // and the loop tries again.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
      if (entry.path().extension() == ".json") return entry.path().stem().string();
    }
  }
  return "";
}

void answerQuestion(const std::string& home, const std::string& question, const std::string& choice) {
  const std::filesystem::path folder = std::filesystem::path(home) / ".nurlo/runtime/confirmations";
  // The stream closes at the end of this statement, so the rename shows a reader the whole answer
  // at once.
  std::ofstream(folder / ".answer.tmp") << nlohmann::json{{"at", "2026-01-01T00:00:00Z"}, {"choice", choice}}.dump();
  std::error_code error;
  std::filesystem::rename(folder / ".answer.tmp", folder / (question + ".answer"), error);
}

}  // namespace nurlo::testing
