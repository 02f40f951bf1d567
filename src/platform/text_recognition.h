// Text recognition over an image: lines with their confidence and box.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "platform/geometry.h"
#include "platform/image.h"

namespace nurlo {

struct RecognizedLine {
  std::string text;
  double confidence = 0;  // 0 to 1
  // Normalized to the image (0 to 1), origin at the bottom-left corner.
  Rect boundingBox;
};

class TextRecognition {
 public:
  virtual ~TextRecognition() = default;
  // `languages` in order of preference (e.g. "en-US"); the error is a description.
  virtual std::expected<std::vector<RecognizedLine>, std::string> recognizeText(
      const Image& image, const std::vector<std::string>& languages) = 0;
};

}  // namespace nurlo
