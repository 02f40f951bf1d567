// A text recogniser that answers fixed observations and remembers the
// languages it was asked for, for tests that need exact values.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/text_recognition.h"

namespace nurlo::testing {

class CannedRecognizer final : public TextRecognition {
 public:
  explicit CannedRecognizer(std::expected<std::vector<RecognizedLine>, std::string> answer)
      : answer_(std::move(answer)) {}

  std::expected<std::vector<RecognizedLine>, std::string> recognizeText(
      const Image&, const std::vector<std::string>& languages) override {
    std::lock_guard lock(mutex_);
    asked_.push_back(languages);
    return answer_;
  }

  std::vector<std::vector<std::string>> asked() const {
    std::lock_guard lock(mutex_);
    return asked_;
  }

 private:
  mutable std::mutex mutex_;
  std::expected<std::vector<RecognizedLine>, std::string> answer_;
  std::vector<std::vector<std::string>> asked_;
};

}  // namespace nurlo::testing
