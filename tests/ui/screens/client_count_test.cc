// One count of clients on one screen: the title row's chip, Live's Clients
// card and the Clients tab's summary, over the same rows.
#include "ui/screens/client_count.h"

#include <gtest/gtest.h>

#include "testing/manual_animation_clock.h"
#include "ui/components/deck_title_row_model.h"
#include "ui/recording_agent_service.h"
#include "ui/recording_clipboard.h"
#include "ui/screens/clients_screen_model.h"
#include "ui/screens/deck_window_model.h"
#include "ui/screens/live_screen_model.h"

namespace nurlo::ui {
namespace {

// The id serves as the name too, and a row that isn't connected is configured but offline, which
// the Clients tab's summary counts as off.
kit::MCPClient row(const std::string& id, bool connected) {
  kit::MCPClient client{id, id, "", kit::MCPClient::ConfiguredOffline{}};
  if (connected) client.state = kit::MCPClient::Connected{};
  return client;
}

TEST(ClientCount, TheChipLiveAndTheClientsTabAgree) {
  // The assistant's row, "apple-intelligence", is left out of all three counts. In the first case
  // four rows are connected, less the assistant makes 3, and cursor and manual are the 2 off. In
  // the third the assistant is offline and still not counted, so the summary reads "1 connected"
  // and not "1 on, 1 off".
  struct Case {
    const char* name;
    std::vector<kit::MCPClient> rows;
    std::string chip;
    std::string card;
    std::string summary;
  } cases[] = {
      {"two HTTP clients, a worker and the assistant",
       {row("apple-intelligence", true), row("xvfb-http-one", true), row("xvfb-http-two", true),
        row("xvfb-worker", true), row("cursor", false), row("manual", false)},
       "3 clients", "3", "3 on \u00b7 2 off"},
      {"the assistant alone", {row("apple-intelligence", true), row("cursor", false)}, "No clients", "0",
       "None connected \u00b7 1 ready to set up"},
      {"one client, the assistant off", {row("apple-intelligence", false), row("cursor", true)}, "1 client", "1",
       "1 connected"},
      {"nothing", {}, "No clients", "0", "Nothing to connect yet"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingAgentService service;
    service.clientList = c.rows;
    EXPECT_EQ(DeckTitleRowModel::clientCountText(DeckWindowModel::connectedCount(service.clients())), c.chip);
    const auto cards = LiveScreenModel(service).infoCards();
    // Looked up by its title, so the order of Live's cards may change without breaking this test.
    // The check below comes before the iterator is used, because a missing card would give end().
    const auto card = std::ranges::find(cards, std::string("Clients"), &LiveScreenModel::InfoCard::title);
    ASSERT_NE(card, cards.end());
    EXPECT_EQ(card->value, c.card);
    RecordingClipboard clipboard;
    testing::ManualAnimationClock clock;
    EXPECT_EQ(ClientsScreenModel(service, clipboard, clock).summaryLine(), c.summary);
  }
}

}  // namespace
}  // namespace nurlo::ui
