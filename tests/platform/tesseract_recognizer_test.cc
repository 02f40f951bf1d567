#include "platform/tesseract_recognizer.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/simulated/simulated_desktop.h"

namespace nurlo {
namespace {

TEST(TesseractRecognizer, LanguageCodesMapToInstalledLanguages) {
  const std::set<std::string> installed = {"eng", "deu", "fra"};
  struct Case {
    std::vector<std::string> codes;
    const char* languages;
  };
  const Case cases[] = {
      {{"en-US"}, "eng"},
      {{"de", "fr-CA"}, "deu+fra"},
      {{"fr_FR", "en"}, "fra+eng"},
      {{"deu"}, "deu"},
      {{"ja", "de"}, "deu"},      // not installed: skipped
      {{"xx", "zz-ZZ"}, "eng"},   // unknown: English
      {{}, "eng"},
      {{"en", "EN-gb"}, "eng"},   // once
  };
  for (const Case& c : cases) EXPECT_EQ(TesseractRecognizer::tesseractLanguages(c.codes, installed), c.languages);
}

size_t threadsOfThisProcess() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
  return count;
}

// Tesseract's OpenMP team would add threads that spin against a busy
// machine's other work: a recognition runs on the calling thread alone, and
// still reads the text.
TEST(TesseractRecognizer, RecognisesOnTheCallingThreadAlone) {
  auto desktop = SimulatedDesktop::makeDefault();
  auto image = desktop->screenCapture().desktopImage({});
  ASSERT_TRUE(image);
  TesseractRecognizer recognizer;
  const size_t before = threadsOfThisProcess();
  auto lines = recognizer.recognizeText(*image, {"en"});
  ASSERT_TRUE(lines) << lines.error();
  EXPECT_FALSE(lines->empty());
  EXPECT_EQ(threadsOfThisProcess(), before);
}

}  // namespace
}  // namespace nurlo
