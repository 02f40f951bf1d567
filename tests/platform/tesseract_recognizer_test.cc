#include "platform/tesseract_recognizer.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace nurlo
