/*
 * Checks the text made from recognized lines and the locales handed to the recognizer. A canned
 * recognizer installed on the simulated desktop gives a fixed answer, so the image's content plays
 * no part. The recognizer must be installed before recognizeText is called.
 */
#include "observation/text_recognition_tool.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "platform/simulated/simulated_desktop.h"
#include "testing/canned_recognizer.h"

namespace nurlo {
namespace {

using testing::CannedRecognizer;

class TextRecognitionTool : public ::testing::Test {
 protected:
  std::shared_ptr<CannedRecognizer> install(std::expected<std::vector<RecognizedLine>, std::string> answer) {
    // The desktop and the test share the recognizer, so a test can read afterwards what it was
    // asked.
    auto recognizer = std::make_shared<CannedRecognizer>(std::move(answer));
    desktop->setTextRecognizer(recognizer);
    return recognizer;
  }

  std::shared_ptr<SimulatedDesktop> desktop = SimulatedDesktop::makeDefault();
  // Built from desktop, so it has to stay declared after it.
  ScopedPlatform scope{desktop};
  Image image{2, 2, std::vector<uint8_t>(16, 255)};
};

TEST_F(TextRecognitionTool, LinesStopPastTwentyThousandCharacters) {
  install(std::vector<RecognizedLine>{{std::string(15000, 'a'), 0.5, {{0, 0}, {1, 1}}},
                                      {std::string(6000, 'b'), 0.5, {{0, 0}, {1, 1}}},
                                      {std::string(100, 'c'), 0.5, {{0, 0}, {1, 1}}}});
  // The limit ends the list but cuts no line: 15,000 characters leave room, so the second line
  // goes in whole and brings the total past 20,000, and the third is dropped. One newline means
  // two lines.
  const std::string text = recognizeText(image, "en").text;
  EXPECT_NE(text.find(std::string(6000, 'b')), std::string::npos);
  EXPECT_EQ(text.find(std::string(100, 'c')), std::string::npos);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
}

TEST_F(TextRecognitionTool, TheLineFormatAndTheSentences) {
  // Numbers are rounded, 0.876 to 0.88 and 0.0624 to 0.062, and quotes inside a line are not
  // escaped.
  install(std::vector<RecognizedLine>{{"Say \"hi\"", 0.876, {{0.1, 0.25}, {0.5, 0.0624}}},
                                      {"Total", 1, {{0, 0}, {1, 1}}}});
  EXPECT_EQ(recognizeText(image, std::nullopt),
            "\"Say \"hi\"\" conf=0.88 box=(0.100,0.250,0.500,0.062)\n\"Total\" conf=1.00 box=(0.000,0.000,1.000,1.000)");
  install(std::vector<RecognizedLine>{});
  EXPECT_EQ(recognizeText(image, "en"), "OCR found no text in the requested region.");
  install(std::unexpected("the engine stalled"));
  EXPECT_EQ(recognizeText(image, "en"), ToolText::failed("OCR failed: the engine stalled"));
}

TEST_F(TextRecognitionTool, LocalesAreSplitTrimmedAndEmptyPiecesDropped) {
  auto recognizer = install(std::vector<RecognizedLine>{});
  recognizeText(image, "en-US, de,,  fr ");
  ASSERT_EQ(recognizer->asked().size(), 1u);
  EXPECT_EQ(recognizer->asked()[0], (std::vector<std::string>{"en-US", "de", "fr"}));
}

}  // namespace
}  // namespace nurlo
