// The Live tab: the orb with what the agent does now, the session clock and
// Start, Pause and Stop; the banner for missing permissions; the Service,
// Clients, Access and Tools cards; and the latest calls. Paints
// LiveScreenModel over the dashboard service and redraws on every
// publication, and once a second while a session is live and the tab is on
// the screen.
#pragma once

#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kit/agent_service.h"
#include "ui/design/animation_clock.h"
#include "ui/design/deck_theme.h"
#include "ui/screens/live_screen_model.h"
#include "ui/widgets/agent_orb.h"
#include "ui/widgets/keyed_children.h"

class QPushButton;
class QVBoxLayout;

namespace nurlo::ui {

class DeckControlButton;
class OnScreenWatch;
class TintLabel;

// What the host gives the Live tab besides the service and the palette.
struct LiveTabOptions {
  // The host's tabs: Activity, Clients and Tools.
  std::function<void()> onOpenActivity;
  std::function<void()> onOpenClients;
  std::function<void()> onOpenTools;
  // The host's card of the first pending question, brought to the front.
  std::function<void()> onShowQuestion;
  AnimationClock* clock = nullptr;  // the application's when none
  AgentOrb::WallClock now;          // the system clock when none
  std::optional<bool> reduceMotion;  // the platform's setting when none
};

class LiveTab : public QWidget {
 public:
  using Options = LiveTabOptions;

  LiveTab(kit::AgentService& service, const DeckTheme& theme, Options options = {}, QWidget* parent = nullptr);
  ~LiveTab() override;

  const LiveScreenModel& model() const { return model_; }
  AgentOrb& orb() const { return *orb_; }
  bool clockIsTicking() const { return clockTick_.has_value(); }

 private:
  class InfoCardButton;
  class RecentLine;

  void refresh();
  void refreshClock();
  void rebuildRecent();
  void keepFocusAmongControls(const std::vector<std::pair<QWidget*, bool>>& stays);
  void scheduleClock();
  void open(LiveScreenModel::Destination destination) const;

  kit::AgentService& service_;
  DeckTheme theme_;
  Options options_;
  AnimationClock& clock_;
  LiveScreenModel model_;
  kit::AgentService::Token subscription_ = 0;
  std::optional<AnimationClock::Handle> clockTick_;

  AgentOrb* orb_ = nullptr;
  TintLabel* headline_ = nullptr;
  TintLabel* detail_ = nullptr;
  TintLabel* clockLabel_ = nullptr;
  DeckControlButton* showQuestion_ = nullptr;
  DeckControlButton* start_ = nullptr;
  DeckControlButton* pause_ = nullptr;
  DeckControlButton* stop_ = nullptr;
  QWidget* banner_ = nullptr;
  TintLabel* bannerText_ = nullptr;
  std::vector<InfoCardButton*> cards_;
  QWidget* recentEmpty_ = nullptr;
  std::unique_ptr<KeyedChildren<std::string, RecentLine>> recent_;
  std::unique_ptr<OnScreenWatch> onScreen_;  // last, so it goes first
};

}  // namespace nurlo::ui
