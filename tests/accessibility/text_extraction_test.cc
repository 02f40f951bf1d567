/*
 * Checks how pieces of text are joined into lines by their position on screen, and what a read
 * says when it is ended early. The first test works on bare rectangles. The second reads a
 * simulated window through the shared registry and trips the shared emergency stop, so it must
 * reset that stop before its final, successful read.
 */
#include "accessibility/text_extraction.h"

#include <gtest/gtest.h>

#include "accessibility/element_registry.h"
#include "platform/simulated/simulated_desktop.h"
#include "platform/simulated/virtual_clock.h"
#include "security/emergency_stop.h"
#include "support/main_queue.h"
#include "testing/scoped_home.h"

namespace nurlo {
namespace {

// With the default width a piece ends 30 points right of its left edge, which is what the gaps in
// the cases are measured from.
TextFragment piece(std::string text, double left, double top, double width = 30) {
  return {std::move(text), {{left, top}, {width, 12}}};
}

TEST(TextExtraction, ReadingOrderRowsAndGaps) {
  struct Case {
    const char* name;
    std::vector<TextFragment> fragments;
    std::vector<std::string> lines;
  };
  // In the third case the tops are 0, 4 and 8: "c" is only 4 below "b" but 8 below "a", which
  // opened the row, so it starts a new one. In the gap cases "Hello" ends at 30, so "World" at 32
  // leaves 2 and is joined, while at 33 it leaves 3 and gets a space.
  const Case cases[] = {
      {"within 5 points", {piece("a", 0, 100), piece("b", 40, 104.9)}, {"a b"}},
      {"5 points apart", {piece("a", 0, 100), piece("b", 40, 105)}, {"a", "b"}},
      {"compared with the row's first", {piece("c", 0, 8), piece("a", 0, 0), piece("b", 40, 4)}, {"a b", "c"}},
      {"touching", {piece("World", 31, 0), piece("Hello", 0, 0)}, {"HelloWorld"}},
      {"a gap of exactly 2", {piece("Hello", 0, 0), piece("World", 32, 0)}, {"HelloWorld"}},
      {"a gap of 3", {piece("Hello", 0, 0), piece("World", 33, 0)}, {"Hello World"}},
      {"equal tops and lefts keep walk order", {piece("B", 0, 0), piece("A", 0, 0)}, {"BA"}},
  };
  for (const Case& c : cases) EXPECT_EQ(readingOrderLines(c.fragments), c.lines) << c.name;
}

// A read ended by a stop names the emergency stop only when it was the stop;
// the client's cancellation is said as that.
TEST(TextExtraction, AStoppedReadSaysWhatStoppedIt) {
  testing::ScopedHome home;
  auto desktop = SimulatedDesktop::fromSceneText(R"({"displays": [{"frame": [0, 0, 800, 600]}],
    "applications": [{"pid": 31, "bundleId": "com.example.Notes", "name": "Notes", "frontmost": true,
      "windows": [{"key": "note", "title": "Note", "frame": [0, 0, 400, 300], "children": [
        {"role": "AXStaticText", "value": "Hello", "frame": [10, 10, 100, 20]}]}]}]})",
                                                 std::make_shared<VirtualClock>())
                     .value();
  ScopedPlatform scope(desktop);
  // The shared registry may already hold elements, so the expected messages are built from the id
  // returned here.
  const int64_t id = ElementRegistry::shared().registerElement(desktop->element("note"));
  const std::string element = std::to_string(id);
  std::stop_source cancelled;
  // The token is cancelled before either round, so only the emergency stop differs between them.
  cancelled.request_stop();
  // The untripped round must come first, as the stop stays tripped until it is reset below.
  for (bool stopTripped : {false, true}) {
    if (stopTripped) EmergencyStop::shared().trip("test");
    const ReadTextPayload read = readText(id, 1000, true, cancelled.get_token());
    // When both causes hold, the emergency stop is the one named.
    EXPECT_EQ(read.text, stopTripped ? "The emergency stop ended the reading of element " + element +
                                           " before its text was ready."
                                     : "The reading of element " + element +
                                           " was cancelled before its text was ready.");
    EXPECT_EQ(read.outcome, ToolOutcome::failed);
  }
  EmergencyStop::shared().resetFromUserInterface();
  MainQueue::drain();
  EXPECT_NE(readText(id, 1000, true).text.find("Hello"), std::string::npos);
}

}  // namespace
}  // namespace nurlo
