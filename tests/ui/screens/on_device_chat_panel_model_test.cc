/*
 * Drives the chat panel's model against a fake chat service and a host whose clipboard, timers and
 * close action are plain fields of the test fixture. The panel reads the service afresh when asked
 * for its caption, rows or buttons, so a test changes the service and asks again. Time passes only
 * through advance(), which moves a counter and runs the work the panel has scheduled; without it a
 * copied title never resets.
 */
#include "ui/screens/on_device_chat_panel_model.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/fake_chat_service.h"

namespace nurlo::ui {
namespace {

using ::testing::ElementsAre;
using testing::FakeChatService;
using Role = kit::OnDeviceChatMessage::Role;
using Row = OnDeviceChatPanelModel::Row;

class ChatPanelTest : public ::testing::Test {
 protected:
  // Runs the scheduled work that is due by then, as the main queue would.
  void advance(std::chrono::milliseconds by) {
    // Work due exactly at the new time runs too, which the 1400 ms check on the copy title relies
    // on.
    now += by;
    for (size_t i = 0; i < timers.size();) {
      if (timers[i].first <= now) {
        // The work is moved out and its entry erased before it runs, because it may schedule more
        // and so reallocate the vector. After the erase the next entry sits at the same index, so
        // the index moves on only past work not yet due.
        auto work = std::move(timers[i].second);
        timers.erase(timers.begin() + static_cast<std::ptrdiff_t>(i));
        work();
      } else {
        ++i;
      }
    }
  }
  // The callbacks capture the fixture by pointer and store each delay as an absolute due time.
  // onChange is null, so the panel has to work without it.
  OnDeviceChatPanelModel::Host host() {
    return {.putOnClipboard = [this](const std::string& text) { clipboard.push_back(text); },
            .schedule = [this](std::chrono::milliseconds delay,
                               std::function<void()> work) { timers.emplace_back(now + delay, std::move(work)); },
            .onClose = [this] { ++closes; },
            .onChange = nullptr};
  }

  FakeChatService service;
  std::vector<std::string> clipboard;
  std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> timers;
  std::chrono::milliseconds now{0};
  int closes = 0;
  // Declared last, so the service and all that the host callbacks write to are built before the
  // panel and outlive it.
  OnDeviceChatPanelModel panel{service, host()};
};

TEST_F(ChatPanelTest, CaptionFollowsBusyCountAndAvailability) {
  struct Case {
    bool available;
    bool busy;
    int messages;
    std::string caption;
  } cases[] = {
      {true, false, 0, "Stays on this computer"},
      {true, false, 1, "1 messages"},
      {true, false, 3, "3 messages"},
      {true, true, 0, "Working"},
      {false, true, 2, "Working"},
      {false, false, 2, "Turn on Apple Intelligence in System Settings."},
  };
  // The status line is set for all rows but may show only when the service is unavailable and
  // idle; busy wins over both availability and the message count.
  service.statusLine = "Turn on Apple Intelligence in System Settings.";
  for (const auto& c : cases) {
    service.available = c.available;
    service.busy = c.busy;
    service.messages.clear();
    for (int i = 0; i < c.messages; ++i) service.addMessage(Role::user, "m");
    EXPECT_EQ(panel.caption(), c.caption) << c.available << c.busy << c.messages;
  }
}

TEST_F(ChatPanelTest, EmptyStateOrTheConversationWithAWorkingRow) {
  auto empty = panel.emptyState();
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->line, "Tell this Mac what to do.");
  EXPECT_EQ(empty->hint, "Open Mail, take a screenshot, write a note.");
  EXPECT_FALSE(panel.copyEnabled());

  service.busy = true;
  EXPECT_FALSE(panel.emptyState().has_value()) << "busy shows the conversation, even without messages";
  // The working row has the fixed id "busy", while message rows carry their message's own id. It
  // comes last, after the messages added below.
  EXPECT_THAT(panel.rows(), ElementsAre(Row{Row::Kind::working, "busy", "Working\u2026"}));

  service.addMessage(Role::user, "Open Notes");
  service.addMessage(Role::assistant, "Notes is open.");
  auto rows = panel.rows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].kind, Row::Kind::user);
  EXPECT_EQ(rows[0].id, service.messages[0].id.text());
  EXPECT_EQ(rows[1].kind, Row::Kind::assistant);
  EXPECT_EQ(rows[2].kind, Row::Kind::working);
}

TEST_F(ChatPanelTest, SendHandsOverTheTrimmedDraftEvenWhileBusy) {
  // A draft of nothing but white space is neither sent nor cleared, so the text stays as typed.
  panel.setDraft(" \n\t ");
  EXPECT_FALSE(panel.sendEnabled());
  panel.send();  // Return
  EXPECT_TRUE(service.sent.empty());
  EXPECT_EQ(panel.draft(), " \n\t ");

  panel.setDraft("  Open Notes \n");
  EXPECT_TRUE(panel.sendEnabled());
  panel.send();
  EXPECT_THAT(service.sent, ElementsAre("Open Notes"));
  EXPECT_EQ(panel.draft(), "");

  // Busy disables the button, but send() itself refuses only a blank draft, so the two checks
  // differ on purpose here.
  service.busy = true;
  panel.setDraft("Open Safari");
  EXPECT_FALSE(panel.sendEnabled()) << "the Send button waits";
  panel.send();  // Return still hands it over
  EXPECT_THAT(service.sent, ElementsAre("Open Notes", "Open Safari"));
  EXPECT_EQ(panel.draft(), "");
}

TEST_F(ChatPanelTest, CopyPutsTheTranscriptOnTheClipboardAndReadsCopiedForAWhile) {
  service.addMessage(Role::user, "a");
  service.addMessage(Role::assistant, "b");
  ASSERT_TRUE(panel.copyEnabled());
  panel.copyTranscript();
  EXPECT_THAT(clipboard, ElementsAre("You: a\n\nMac: b"));
  EXPECT_EQ(panel.copyTitle(), "Copied");

  advance(std::chrono::milliseconds(1000));
  // The first copy at 0 ms sets the reset for 1400 ms. This second one at 1000 ms must not put it
  // off: the title still reads "Copied" at 1399 and "Copy" at 1400.
  panel.copyTranscript();
  advance(std::chrono::milliseconds(399));
  EXPECT_EQ(panel.copyTitle(), "Copied");
  advance(std::chrono::milliseconds(1));
  EXPECT_EQ(panel.copyTitle(), "Copy") << "1.4 s after the first copy, not the second";
  EXPECT_EQ(OnDeviceChatPanelModel::transcript({}), "");
}

TEST_F(ChatPanelTest, UnavailableOffersSettingsInsteadOfTheComposer) {
  service.available = false;
  // The service's reason replaces the usual invitation, and there is no hint, since without a
  // composer nothing could be typed.
  service.statusLine = "Apple Intelligence is still downloading.";
  EXPECT_FALSE(panel.showsCopy());
  EXPECT_FALSE(panel.showsComposer());
  auto empty = panel.emptyState();
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->line, "Apple Intelligence is still downloading.");
  EXPECT_EQ(empty->hint, std::nullopt);
  panel.openSettings();
  EXPECT_THAT(service.configured, ElementsAre("apple-intelligence"));
}

TEST_F(ChatPanelTest, CloseCallsTheHostsActionWhenThereIsOne) {
  EXPECT_TRUE(panel.showsClose());
  panel.close();
  EXPECT_EQ(closes, 1);
  // An empty host has no callbacks at all, so each one has to be checked before use. closes stays
  // at 1, from the first panel.
  OnDeviceChatPanelModel bare(service, {});
  EXPECT_FALSE(bare.showsClose());
  bare.close();
  bare.copyTranscript();  // no clipboard or timer given: nothing to reach
  EXPECT_EQ(closes, 1);

  {
    // This panel is destroyed with its reset still in the fixture's timers. Advancing by 2000 ms
    // runs that work past its 1400 ms, and it must not touch the panel that is gone.
    OnDeviceChatPanelModel gone(service, host());
    gone.copyTranscript();
  }
  advance(std::chrono::milliseconds(2000));  // its reset finds no panel
}

}  // namespace
}  // namespace nurlo::ui
