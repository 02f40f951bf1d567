// What the Activity tab shows and does, apart from drawing: the filter, the
// bursts, and turning a burst into a flow. It reads the service afresh on
// every call, so a redraw after a publication sees the new state.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "kit/agent_service.h"
#include "ui/screens/timeline_burst.h"

namespace nurlo::ui {

class ActivityScreenModel {
 public:
  explicit ActivityScreenModel(kit::AgentService& service) : service_(service) {}

  std::string query;  // as typed

  // The service's entries whose summary, tool or client contains the
  // trimmed query in any case, in the service's order.
  std::vector<kit::ActivityEntry> filtered() const;
  std::vector<TimelineBurst> bursts() const;
  // The text shown instead of an empty timeline.
  std::string emptyText() const;

  // Whether the burst offers "Create flow": it did enough real work, and its
  // calls' arguments are known, as the recorder stored them in the pending
  // capture the burst belongs to. Calls outside a capture (a replay, calls
  // while capturing is off) left no arguments, and a flow made without them
  // would only ask to run calls that cannot succeed; a capture already
  // saved is a flow already made.
  bool offersFlow(const TimelineBurst& burst) const;

  // Accepts the burst's pending capture, the only flow a burst can make;
  // whether a flow was made (the store may refuse it).
  bool createFlow(const TimelineBurst& burst);

  static std::string_view resultWord(kit::ActivityEntry::Result result);
  static bool isBad(kit::ActivityEntry::Result result);
  // Neither went well nor badly: nothing happened. Shown in the secondary
  // text colour.
  static bool isQuiet(kit::ActivityEntry::Result result);

 private:
  kit::AgentService& service_;
};

}  // namespace nurlo::ui
