/*
 * Runs OnDeviceAssistant through whole exchanges with a scripted model and a scripted bridge. A
 * sent text becomes a prompt, the scripted step calls the assistant's tools, these go through
 * MacActions to the bridge, and the reply comes back over the main queue into the transcript.
 * Steps have to be scripted before the text is sent. Each prompt takes one step, whichever session
 * it comes from, so a retry or re-prompt uses up a further step. Recorded prompts and calls add up
 * over a test, which is why later checks expect running totals.
 */
#include "assistant/on_device_assistant.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "assistant/mac_actions.h"
#include "assistant/scripted_language_model.h"
#include "assistant/scripted_tool_caller.h"
#include "platform/simulated/simulated_desktop.h"
#include "support/main_queue.h"

namespace nurlo {
namespace {

using kit::OnDeviceChatMessage;
using ::testing::ElementsAre;
using testing::ScriptedLanguageModel;
using testing::ScriptedToolCaller;
using Role = OnDeviceChatMessage::Role;

// Compared word for word with the prompt sent, where it stands before the user's own text with a
// blank line between. A change to the assistant's wording has to be made here too.
const std::string kPushbackLead =
    "The user says you did not actually do it. Use tools now. Open the app, click the control with click, and "
    "only then reply with what the tool returned.";
// Sent as the whole prompt, without the user's request, since the session already holds that.
const std::string kRePrompt =
    "You have not finished. Do not claim success. Call click, open_app, or open_url. Reply only after a tool "
    "result.";

class OnDeviceAssistantTest : public ::testing::Test {
 protected:
  // Runs the main queue until the exchange has posted its reply.
  void settle() {
    // Bounds the wait, so an exchange that never ends fails the assertion below and does not hang
    // the run.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    MainQueue::drain();
    while (assistant.busy() && std::chrono::steady_clock::now() < deadline) {
      // The model answers on another thread, so the test gives it time between drains; the reply
      // takes effect only when this thread drains the queue.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      MainQueue::drain();
    }
    // The loop ends as soon as busy() turns false, so one more drain runs whatever is still
    // queued.
    MainQueue::drain();
    // A fatal assertion returns from this helper alone; exchange() and the test that called it
    // carry on.
    ASSERT_FALSE(assistant.busy());
  }
  void exchange(const std::string& text) {
    assistant.send(text);
    settle();
  }
  // Leaves out the message ids, so that a conversation can be compared with literal pairs.
  std::vector<std::pair<Role, std::string>> transcript() const {
    std::vector<std::pair<Role, std::string>> lines;
    for (const auto& message : assistant.messages()) lines.emplace_back(message.role, message.text);
    return lines;
  }
  // The tool call matters as much as the text: a reply to "Open Notes" with no tool used would
  // count as unfinished, and the re-prompt would take another step from the script.
  static ScriptedLanguageModel::Step openedNotes() {
    return ScriptedLanguageModel::reply("Notes is open.", {{"open_app", {{"name", "Notes"}}}});
  }

  // The order of these members matters. Each is built from ones above it, and destruction runs the
  // other way, so the assistant goes before the model, actions and bridge it was given.
  std::shared_ptr<SimulatedDesktop> desktop = SimulatedDesktop::makeDefault();
  ScriptedToolCaller bridge;
  MacActions actions{bridge, *desktop};
  ScriptedLanguageModel model;
  OnDeviceAssistant assistant{model, actions};
};

TEST_F(OnDeviceAssistantTest, SendsTheTrimmedRequestAndAppendsTheModelsReply) {
  // Nothing is left after trimming, so no message is added and no exchange starts.
  assistant.send("   ");
  EXPECT_TRUE(assistant.messages().empty());
  EXPECT_FALSE(assistant.busy());

  model.script(openedNotes());
  exchange("  Open Notes \n");
  EXPECT_THAT(transcript(), ElementsAre(std::pair{Role::user, "Open Notes"}, std::pair{Role::assistant, "Notes is open."}));
  EXPECT_THAT(model.prompts(), ElementsAre(::testing::Field(&ScriptedLanguageModel::Prompt::text, "Open Notes")));
  EXPECT_THAT(bridge.callTexts(), ElementsAre(R"(App {"name":"Notes"})"));
  EXPECT_NE(assistant.messages()[0].id, assistant.messages()[1].id);
}

TEST_F(OnDeviceAssistantTest, TheSessionHasTheInstructionsAndTheSevenToolsInOrder) {
  // The model records the instructions and tool names when a session is made, so an exchange has
  // to run before they can be read.
  model.script(openedNotes());
  exchange("Open Notes");
  // Pins the length and the line breaks, not the wording: an edit that changes the length has to
  // update this number, while one of equal length goes unnoticed.
  EXPECT_EQ(model.instructions().size(), 335u);
  EXPECT_EQ(std::ranges::count(model.instructions(), '\n'), 2);
  EXPECT_THAT(model.toolNames(),
              ElementsAre("open_app", "open_url", "search_web", "click", "read_screen", "write_note", "type_text"));
}

TEST_F(OnDeviceAssistantTest, ASendWhileBusyIsDropped) {
  auto held = openedNotes();
  // Keeps the model waiting inside its answer, so the assistant is certain to be busy when the
  // second text is sent.
  held.waitForRelease = true;
  model.script(held);
  assistant.send("Open Notes");
  EXPECT_TRUE(assistant.busy());
  assistant.send("Open Safari");
  model.release();
  settle();
  EXPECT_THAT(transcript(), ElementsAre(std::pair{Role::user, "Open Notes"}, std::pair{Role::assistant, "Notes is open."}));
  // One prompt shows that the second text was dropped and not kept for later.
  EXPECT_EQ(model.prompts().size(), 1u);
}

TEST_F(OnDeviceAssistantTest, NothingIsSentWhileTheModelIsUnavailable) {
  model.setAvailability(LanguageModelAvailability::modelNotReady);
  // No refreshAvailability() here: the change reaches the assistant through the observer it
  // registered, and draining runs what that left on the main queue.
  MainQueue::drain();
  EXPECT_FALSE(assistant.available());
  EXPECT_EQ(assistant.statusLine(), "Apple Intelligence is still downloading.");
  assistant.send("Open Notes");
  EXPECT_TRUE(assistant.messages().empty());
  EXPECT_TRUE(model.prompts().empty());
}

TEST_F(OnDeviceAssistantTest, AvailabilityBecomesAStatusLine) {
  struct Case {
    LanguageModelAvailability availability;
    bool available;
    std::string status;
  } cases[] = {
      {LanguageModelAvailability::deviceNotEligible, false, "This Mac does not support Apple Intelligence."},
      // Nothing is set up until the app starts with an endpoint to ask.
      {LanguageModelAvailability::notEnabled, false,
       "Set NURLO_ASSISTANT_ENDPOINT to a local model server, then start Nurlo again."},
      {LanguageModelAvailability::modelNotReady, false, "Apple Intelligence is still downloading."},
      {LanguageModelAvailability::unavailable, false, "Apple Intelligence is not available."},
      {LanguageModelAvailability::available, true, ""},
  };
  for (const auto& c : cases) {
    model.setAvailability(c.availability);
    // Asks for the state directly, so each row can be checked without draining the main queue.
    assistant.refreshAvailability();
    EXPECT_EQ(assistant.available(), c.available);
    EXPECT_EQ(assistant.statusLine(), c.status);
  }
}

TEST_F(OnDeviceAssistantTest, ABlankReplyBecomesTheFixedApology) {
  // A blank reply counts as unfinished even though a tool ran, so it is re-prompted twice. That
  // takes all three steps, and the apology appears because the last reply is blank too.
  model.script(ScriptedLanguageModel::reply(" \n ", {{"open_app", {{"name", "Notes"}}}}));
  model.script(ScriptedLanguageModel::reply(""));
  model.script(ScriptedLanguageModel::reply("\n"));
  exchange("Open Notes");
  EXPECT_EQ(transcript().back().second,
            "I could not finish that on the Mac. Try again, or confirm if a prompt appears.");
}

TEST_F(OnDeviceAssistantTest, AFailedGenerationIsTriedOnceMoreInAFreshSession) {
  model.script(ScriptedLanguageModel::failure("The model server could not be reached."));
  model.script(openedNotes());
  exchange("Open Notes");
  // The first error leaves no trace in the conversation; the user sees the second session's reply
  // alone.
  EXPECT_THAT(transcript(), ElementsAre(std::pair{Role::user, "Open Notes"}, std::pair{Role::assistant, "Notes is open."}));
  auto prompts = model.prompts();
  ASSERT_EQ(prompts.size(), 2u);
  EXPECT_NE(prompts[0].session, prompts[1].session);

  // When both tries fail, the second error is the one explained: "model busy" is dropped and
  // "Context window Exceeded" gives the message about room.
  model.script(ScriptedLanguageModel::failure("model busy"));
  model.script(ScriptedLanguageModel::failure("Context window Exceeded"));
  exchange("Open Notes");
  // Two messages for each exchange: a failed one also adds the user's text and an assistant
  // message, here the explanation.
  EXPECT_THAT(transcript(), ::testing::SizeIs(4));
  EXPECT_EQ(transcript().back().second, "The on-device model ran out of room. Try that again.");
}

TEST_F(OnDeviceAssistantTest, APushbackContinuesTheSessionWithTheLeadSentenceInFront) {
  // Checks the copy above for a slip in the literal; the comparison with prompts[1] checks the
  // assistant's own text.
  EXPECT_EQ(kPushbackLead.size(), 149u);
  model.script(openedNotes());
  model.script(openedNotes());
  model.script(ScriptedLanguageModel::reply("Safari is open.", {{"open_app", {{"name", "Safari"}}}}));
  exchange("Open Notes");
  exchange("you didn't do it");
  exchange("Open Safari");
  auto prompts = model.prompts();
  ASSERT_EQ(prompts.size(), 3u);
  EXPECT_EQ(prompts[1].text, kPushbackLead + "\n\nyou didn't do it");
  // The pushback refers to what was just done, so it stays in that session. The ordinary request
  // after it starts a new one.
  EXPECT_EQ(prompts[1].session, prompts[0].session);
  EXPECT_EQ(prompts[2].text, "Open Safari");
  EXPECT_NE(prompts[2].session, prompts[1].session);
}

TEST_F(OnDeviceAssistantTest, AFailedPushbackIsRetriedFreshStillWithTheLeadSentence) {
  model.script(openedNotes());
  // Hits the pushback in the first exchange's session. The retry moves to a new session but
  // repeats the same prompt, lead sentence included.
  model.script(ScriptedLanguageModel::failure("lost"));
  model.script(openedNotes());
  exchange("Open Notes");
  exchange("you didn't do it");
  auto prompts = model.prompts();
  ASSERT_EQ(prompts.size(), 3u);
  EXPECT_EQ(prompts[2].text, kPushbackLead + "\n\nyou didn't do it");
  EXPECT_NE(prompts[2].session, prompts[0].session);
}

TEST_F(OnDeviceAssistantTest, AClaimWithoutAToolIsRepromptedAtMostTwice) {
  // The number in each reply tells them apart: 0 answers the request, 1 and 2 answer the
  // re-prompts. The "(2)" expected below shows that the last claim is shown once the re-prompts
  // are spent.
  for (int i = 0; i < 3; ++i) model.script(ScriptedLanguageModel::reply("I have opened Safari. (" + std::to_string(i) + ")"));
  exchange("Open Safari");
  auto prompts = model.prompts();
  ASSERT_EQ(prompts.size(), 3u);
  EXPECT_EQ(prompts[1].text, kRePrompt);
  EXPECT_EQ(prompts[2].text, kRePrompt);
  EXPECT_EQ(prompts[2].session, prompts[0].session);
  EXPECT_EQ(transcript().back().second, "I have opened Safari. (2)");

  // A re-prompt answered with a tool call ends the loop; a failing one keeps
  // the last reply.
  model.script(ScriptedLanguageModel::reply("I have opened Safari."));
  // The count of re-prompts starts again with each exchange, so the total of prompts goes from
  // three to five. The spaces around the reply reach the transcript untouched.
  model.script(ScriptedLanguageModel::reply("  Safari is open.  ", {{"open_app", {{"name", "Safari"}}}}));
  exchange("Open Safari");
  EXPECT_EQ(model.prompts().size(), 5u);
  EXPECT_EQ(transcript().back().second, "  Safari is open.  ");

  model.script(ScriptedLanguageModel::reply("I have opened Safari."));
  // A failed re-prompt is not tried again in a fresh session as a failed first prompt is: the
  // total rises by just two, to seven, and the earlier claim stands.
  model.script(ScriptedLanguageModel::failure("lost"));
  exchange("Open Safari");
  EXPECT_EQ(model.prompts().size(), 7u);
  EXPECT_EQ(transcript().back().second, "I have opened Safari.");
}

TEST_F(OnDeviceAssistantTest, CallsAfterAReadOfTheScreenSaySoUntilAFreshSessionAndEveryExchangeEnds) {
  const std::pair<std::string, nlohmann::json> readScreen{"read_screen", {{"app", ""}}};
  const std::pair<std::string, nlohmann::json> typeIt{"type_text", {{"text", "ls"}, {"submit", true}}};
  struct Case {
    const char* request;
    std::vector<std::pair<std::string, nlohmann::json>> calls;
    // The rows share one assistant, so their order is part of the test. The fourth types after
    // outside text because it continues the third row's session, which read the screen; the fifth
    // starts a fresh session and loses the mark.
    bool typedAfterOutsideText;
  } cases[] = {
      {"What does my screen say?", {readScreen, typeIt}, true},
      {"Type ls and press Return", {typeIt}, false},
      {"Read my screen", {readScreen}, false},
      // A pushback goes on in the session that read the screen.
      {"you didn't do it", {typeIt}, true},
      {"Type ls again", {typeIt}, false},
  };
  int exchanges = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    // The bridge's list covers the earlier rows too, so this is the index of the first call made
    // by the current one.
    size_t before = bridge.calls().size();
    model.script(ScriptedLanguageModel::reply("Typed ls.", c.calls));
    exchange(c.request);
    // One end for each exchange, counted over the whole table, whether or not the screen was read.
    EXPECT_EQ(bridge.exchangesEnded(), ++exchanges);
    auto calls = bridge.calls();
    for (size_t i = before; i < calls.size(); ++i) {
      // The type_text tool arrives at the bridge under the name Type; the other calls of a row are
      // passed over here.
      if (calls[i].tool == "Type") {
        EXPECT_EQ(calls[i].afterOutsideText, c.typedAfterOutsideText);
      }
    }
    if (c.calls.front().first == "read_screen" && std::string(c.request) != "you didn't do it") {
      // The read itself comes before anything is read.
      ASSERT_GT(calls.size(), before);
      EXPECT_FALSE(calls[before].afterOutsideText);
    }
  }
}

TEST(OnDeviceAssistantExplain, ErrorsAreExplainedByTheirWords) {
  struct Case {
    // Looked through for certain words without regard to case. A description with none of them is
    // shown in full, in parentheses after the general message.
    std::string description;
    std::string shown;
  } cases[] = {
      {"Context Exceeded", "The on-device model ran out of room. Try that again."},
      {"Generation failed with error -1.", "The on-device model ran out of room. Try that again."},
      {"Blocked by a Guardrail", "Apple Intelligence blocked that request."},
      {"Unsafe content", "Apple Intelligence blocked that request."},
      {std::string(OnDeviceAssistant::kUnavailableError),
       "Apple Intelligence hit an error. Try again. (Apple Intelligence is not available on this Mac.)"},
      // The local model's words for replies too long to read name their size
      // and ask for a shorter answer, after the words every such error has.
      {"The model's replies to one request came to more than the 1 MiB the assistant reads of them. Ask for a "
       "shorter answer.",
       "Apple Intelligence hit an error. Try again. (The model's replies to one request came to more than the 1 MiB "
       "the assistant reads of them. Ask for a shorter answer.)"},
  };
  for (const auto& c : cases) EXPECT_EQ(OnDeviceAssistant::explain(c.description), c.shown);
}

}  // namespace
}  // namespace nurlo
