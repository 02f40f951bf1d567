#include "ui/screens/deck_window_model.h"

#include <algorithm>

#include "ui/screens/client_count.h"

namespace nurlo::ui {

std::optional<kit::SystemPermission> DeckWindowModel::missingPermission(
    const std::vector<kit::SystemPermission>& permissions) {
  auto found = std::ranges::find_if(permissions, [](const kit::SystemPermission& permission) {
    return permission.isRequired && permission.state != kit::SystemPermission::State::granted;
  });
  if (found == permissions.end()) return std::nullopt;
  return *found;
}

GuardLine DeckWindowModel::guard(kit::AgentStatus status, const std::vector<kit::SystemPermission>& permissions) {
  if (status == kit::AgentStatus::emergencyStopped) return {"Emergency stop is on", AgentStatusTone::warn};
  if (auto missing = missingPermission(permissions)) return {"Grant " + missing->name, AgentStatusTone::warn};
  if (status == kit::AgentStatus::acting) return {std::string(kit::label(status)), AgentStatusTone::live};
  return {"All systems protected", AgentStatusTone::good};
}

int DeckWindowModel::connectedCount(const std::vector<kit::MCPClient>& clients) {
  return ClientCount::connected(clients);
}

DeckWindowModel::DeckWindowModel(std::vector<kit::ConfirmationRequest> pending, bool assistantAvailable)
    : lastPending_(std::move(pending)), lastAssistantAvailable_(assistantAvailable) {}

void DeckWindowModel::appear(SidebarItem selection) {
  open(selection);
  presentPending();
}

void DeckWindowModel::open(SidebarItem item) {
  if (auto tab = tabFor(item)) {
    tab_ = *tab;
  } else {
    showsMore_ = true;
  }
}

void DeckWindowModel::presentPending() {
  if (!confirmation_ && !lastPending_.empty()) confirmation_ = lastPending_.front();
}

SidebarItem DeckWindowModel::selectTab(DeckTab tab) {
  tab_ = tab;
  return sidebarItemFor(tab);
}

void DeckWindowModel::serviceChanged(const std::vector<kit::ConfirmationRequest>& pending, bool assistantAvailable) {
  if (pending != lastPending_) {
    lastPending_ = pending;
    // The request on screen stays while it is pending: one that arrives and
    // sorts before it would otherwise take its place under the pointer, and
    // the click meant for the request read would answer the other.
    const auto shown = confirmation_ ? std::ranges::find(pending, confirmation_->id, &kit::ConfirmationRequest::id)
                                     : pending.end();
    if (shown != pending.end()) {
      confirmation_ = *shown;
    } else if (pending.empty()) {
      confirmation_.reset();
    } else {
      confirmation_ = pending.front();
    }
  }
  if (lastAssistantAvailable_ && !assistantAvailable) showsChat_ = false;
  lastAssistantAvailable_ = assistantAvailable;
}

std::optional<kit::ConfirmationRequest> DeckWindowModel::takeAnswered() {
  // Cleared before the service hears the answer: a service that publishes
  // the shorter list at once must find the sheet free for the next request.
  auto presented = std::move(confirmation_);
  confirmation_.reset();
  return presented;
}

}  // namespace nurlo::ui
