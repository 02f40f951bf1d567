// The service's life: its subscriptions, its two timers and the rule that
// observers hear only of real changes.
#include "app/live_agent_service/live_agent_service.h"

#include "assistant/on_device_assistant.h"

namespace nurlo {

// Queued callbacks hold only a weak pointer to self_, so they can find out that the service is
// gone. The assistant's state and a first snapshot are taken in here, so the getters have values
// as soon as construction ends.
LiveAgentService::LiveAgentService(Dependencies dependencies)
    : deps_(std::move(dependencies)), self_(std::make_shared<LiveAgentService*>(this)) {
  configPath_ = deps_.bridge->configFilePath();
  mirrorAssistant();
  Self self = self_;
  assistantToken_ = deps_.assistant->subscribe([self] {
    if (auto service = self.lock()) (*service)->mirrorAssistant();
  });
  refresh();
  changeToken_ = deps_.bridge->subscribeToChanges([self] {
    if (auto service = self.lock()) (*service)->refresh();
  });
}

// Dropping self_ first turns callbacks that are still queued into no-ops before the subscriptions
// and timers go.
LiveAgentService::~LiveAgentService() {
  self_.reset();
  if (changeToken_) deps_.bridge->unsubscribeFromChanges(*changeToken_);
  if (assistantToken_) deps_.assistant->unsubscribe(*assistantToken_);
  monitoringTimer_.reset();
  connectionWatch_.reset();
}

void LiveAgentService::flushChanges() {
  if (!changed_) return;
  // Cleared before the observers run, so a change published during the notification is kept for
  // the next flush.
  changed_ = false;
  notifyChanged();
}

void LiveAgentService::mirrorAssistant() {
  const OnDeviceAssistant& assistant = *deps_.assistant;
  publish(onDeviceAssistantAvailable_, assistant.available());
  publish(onDeviceAssistantStatus_, assistant.statusLine());
  mirrorMessages(assistant.messages());
  publish(onDeviceBusy_, assistant.busy());
  // One notification covers all the fields mirrored above.
  flushChanges();
}

// The assistant's conversation only grows: the messages it added are
// copied, not the conversation again, so an exchange costs what it adds.
void LiveAgentService::mirrorMessages(const std::vector<kit::OnDeviceChatMessage>& messages) {
  // With 3 messages mirrored and 5 given, the id at index 2 must equal the last mirrored id; then
  // only indexes 3 and 4 are appended. A shorter list or another id replaces the whole copy. The
  // zero check keeps back() off an empty vector.
  const size_t mirrored = onDeviceMessages_.size();
  const bool grew = messages.size() >= mirrored && (mirrored == 0 || messages[mirrored - 1].id == onDeviceMessages_.back().id);
  if (!grew) {
    publish(onDeviceMessages_, messages);
    return;
  }
  if (messages.size() == mirrored) return;
  onDeviceMessages_.insert(onDeviceMessages_.end(), messages.begin() + static_cast<std::ptrdiff_t>(mirrored),
                           messages.end());
  // The insert bypasses publish(), so the change is marked by hand.
  changed_ = true;
}

void LiveAgentService::startMonitoring() {
  // Comes before the timer check, so a repeated call still refreshes at once.
  refresh();
  if (monitoringTimer_) return;
  Self self = self_;
  monitoringTimer_ = deps_.timers->start(kMonitoringInterval, [self] {
    if (auto service = self.lock()) (*service)->refresh();
  });
}

void LiveAgentService::stopMonitoring() { monitoringTimer_.reset(); }

void LiveAgentService::watchConnectionsBriefly() {
  connectionWatch_.reset();
  // Counts down from 12 at one tick a second, so a watch lasts about 12 seconds; a new one starts
  // from the full count.
  watchTicksLeft_ = kWatchTicks;
  Self self = self_;
  connectionWatch_ = deps_.timers->start(kWatchInterval, [self] {
    auto service = self.lock();
    if (!service) return;
    LiveAgentService& live = **service;
    live.refresh();
    // Kept as the last step, since it drops the timer whose callback is running.
    if (--live.watchTicksLeft_ <= 0) live.connectionWatch_.reset();
  });
}

}  // namespace nurlo
