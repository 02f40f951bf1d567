// What the Live tab shows and does, apart from drawing: the headline and
// detail line under the orb, the session clock, the Start, Pause and Stop
// controls, the permission banner, the four cards and the recent calls. It
// keeps nothing: every answer is read afresh from the service, so a redraw
// after a publication sees the new state.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "kit/agent_service.h"
#include "ui/design/agent_status_tone.h"

namespace nurlo::ui {

class LiveScreenModel {
 public:
  using Time = std::chrono::system_clock::time_point;

  enum class ControlTint { good, warn, bad };
  // Where a card or the Recent panel leads; none for the cards that only
  // show.
  enum class Destination { none, activity, clients, tools };

  struct Control {
    std::string title;
    std::string symbol;
    ControlTint tint = ControlTint::good;
    bool prominent = false;
    bool enabled = true;
    bool operator==(const Control&) const = default;
  };

  struct InfoCard {
    std::string title;
    std::string value;
    std::string detail;
    AgentStatusTone tone = AgentStatusTone::neutral;
    Destination action = Destination::none;
    bool operator==(const InfoCard&) const = default;
  };

  struct RecentRow {
    kit::Uuid id;
    std::string symbol;
    std::string kind;  // the kind's own word, read out for the symbol
    bool bad = false;  // blocked or failed
    std::string summary;
    std::string client;
    bool operator==(const RecentRow&) const = default;
  };

  static constexpr const char* kNoActivity = "Tool calls from any client show up here.";
  static constexpr const char* kOpenSettings = "Open Settings";
  static constexpr size_t kRecentRows = 6;

  explicit LiveScreenModel(kit::AgentService& service) : service_(service) {}

  // ---- derived values
  // The hero's session, whose client the detail line names and whose clock
  // it shows: while a question is pending, the asking session when it is
  // served here and none otherwise; else one that is acting, else the first
  // open one in list order.
  std::optional<kit::SessionSnapshot> live() const;
  // Required and not granted (denied or never asked), in list order.
  std::vector<kit::SystemPermission> missingPermissions() const;
  // The clients other than the on-device assistant's own row.
  std::vector<kit::MCPClient> otherClients() const;
  std::vector<kit::MCPClient> connectedOthers() const;
  bool serviceOn() const;
  int enabledTools() const;

  // ---- the hero
  std::string headline() const;
  std::optional<std::string> detailLine() const;
  // The action label as a headline: trimmed, nothing when empty or when it
  // carries a redaction, cut to 49 characters and "…" when 53 or longer.
  static std::optional<std::string> shortAction(const std::optional<std::string>& label);
  // The live session's running time at `now`, none without a live session.
  // While the emergency stop is on, nothing acts and the clock stands at the
  // moment the service says the stop came on.
  std::optional<std::string> elapsedLabel(Time now) const;
  // Whether the clock moves: a live session and no emergency stop.
  bool clockRuns() const;
  // Whole minutes and seconds, "62:05"; minutes never carry into hours and
  // a negative time reads "0:00".
  static std::string clock(double seconds);

  // ---- the controls
  Control start() const;
  // None unless the agent is busy with a call.
  std::optional<Control> pause() const;
  Control stop() const;
  // While a question waits for the user: the way back to its card, from
  // wherever it went.
  std::optional<Control> showQuestion() const;
  void pressStart();
  void pressPause();
  void pressStop();

  // ---- the banner: "<A>, <B> still needed", none when nothing is missing
  std::optional<std::string> permissionBanner() const;
  // Opens the settings of the first missing permission.
  void openSettings();

  // ---- the cards: Service, Clients, Access, Tools
  std::vector<InfoCard> infoCards() const;

  // ---- Recent: the first six entries, in the service's order
  std::vector<RecentRow> recentRows() const;

 private:
  kit::AgentService& service_;
};

}  // namespace nurlo::ui
