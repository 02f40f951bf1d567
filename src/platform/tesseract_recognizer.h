// Text recognition with Tesseract: the recogniser behind the seam wherever
// the system has none of its own (the simulated desktop included), so what
// is read comes from the pixels. Language codes such as "en-US" or "de" map
// to the installed Tesseract languages; unknown ones are skipped, and with
// none left English is used.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/text_recognition.h"

namespace nurlo {

class TesseractRecognizer final : public TextRecognition {
 public:
  TesseractRecognizer();
  ~TesseractRecognizer() override;

  std::expected<std::vector<RecognizedLine>, std::string> recognizeText(
      const Image& image, const std::vector<std::string>& languages) override;

  // The Tesseract languages ("eng+deu") the codes map to, given the
  // installed ones.
  static std::string tesseractLanguages(const std::vector<std::string>& codes, const std::set<std::string>& installed);

 private:
  struct Engine;
  std::unique_ptr<Engine> engine_;
};

}  // namespace nurlo
