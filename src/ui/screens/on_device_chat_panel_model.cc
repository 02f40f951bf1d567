#include "ui/screens/on_device_chat_panel_model.h"

#include "kit/agent_service.h"
#include "support/unicode_text.h"

namespace nurlo::ui {

using kit::OnDeviceChatMessage;

OnDeviceChatPanelModel::OnDeviceChatPanelModel(kit::AgentService& service, Host host)
    : service_(service), host_(std::move(host)), self_(std::make_shared<OnDeviceChatPanelModel*>(this)) {}

OnDeviceChatPanelModel::~OnDeviceChatPanelModel() = default;

void OnDeviceChatPanelModel::changed() const {
  if (host_.onChange) host_.onChange();
}

std::string OnDeviceChatPanelModel::caption() const {
  if (service_.onDeviceBusy()) return "Working";
  if (!service_.onDeviceAssistantAvailable()) return service_.onDeviceAssistantStatus();
  size_t count = service_.onDeviceMessages().size();
  if (count == 0) return "Stays on this computer";
  return std::to_string(count) + " messages";
}

bool OnDeviceChatPanelModel::showsCopy() const { return service_.onDeviceAssistantAvailable(); }

std::string OnDeviceChatPanelModel::copyTitle() const { return copied_ ? "Copied" : "Copy"; }

bool OnDeviceChatPanelModel::copyEnabled() const { return !service_.onDeviceMessages().empty(); }

bool OnDeviceChatPanelModel::showsClose() const { return static_cast<bool>(host_.onClose); }

std::optional<OnDeviceChatPanelModel::EmptyState> OnDeviceChatPanelModel::emptyState() const {
  if (!service_.onDeviceMessages().empty() || service_.onDeviceBusy()) return std::nullopt;
  if (!service_.onDeviceAssistantAvailable()) return EmptyState{service_.onDeviceAssistantStatus(), std::nullopt};
  return EmptyState{"Tell this Mac what to do.", "Open Mail, take a screenshot, write a note."};
}

std::vector<OnDeviceChatPanelModel::Row> OnDeviceChatPanelModel::rows() const {
  std::vector<Row> rows;
  for (const auto& message : service_.onDeviceMessages()) rows.push_back(messageRow(message));
  if (auto working = workingRow()) rows.push_back(std::move(*working));
  return rows;
}

OnDeviceChatPanelModel::Row OnDeviceChatPanelModel::messageRow(const OnDeviceChatMessage& message) {
  Row::Kind kind = message.role == OnDeviceChatMessage::Role::user ? Row::Kind::user : Row::Kind::assistant;
  return {kind, message.id.text(), message.text};
}

std::optional<OnDeviceChatPanelModel::Row> OnDeviceChatPanelModel::workingRow() const {
  if (!service_.onDeviceBusy()) return std::nullopt;
  return Row{Row::Kind::working, "busy", kWorking};
}

bool OnDeviceChatPanelModel::showsComposer() const { return service_.onDeviceAssistantAvailable(); }

void OnDeviceChatPanelModel::setDraft(std::string text) {
  if (text == draft_) return;
  draft_ = std::move(text);
  changed();
}

bool OnDeviceChatPanelModel::sendEnabled() const {
  return !service_.onDeviceBusy() && !UnicodeText::trimmed(draft_).empty();
}

void OnDeviceChatPanelModel::send() {
  // Not gated on busy: the assistant itself drops what arrives while busy.
  std::string text = UnicodeText::trimmed(draft_);
  if (text.empty()) return;
  draft_.clear();
  changed();
  service_.sendOnDeviceAssistant(text);
}

std::string OnDeviceChatPanelModel::transcript(const std::vector<OnDeviceChatMessage>& messages) {
  std::string text;
  for (const auto& message : messages) {
    if (!text.empty()) text += "\n\n";
    text += message.role == OnDeviceChatMessage::Role::user ? "You: " : "Mac: ";
    text += message.text;
  }
  return text;
}

void OnDeviceChatPanelModel::copyTranscript() {
  if (host_.putOnClipboard) host_.putOnClipboard(transcript(service_.onDeviceMessages()));
  copied_ = true;
  changed();
  // Each copy schedules its own reset: a second copy does not extend the first.
  if (!host_.schedule) return;
  host_.schedule(kCopiedFor, [weak = std::weak_ptr<OnDeviceChatPanelModel*>(self_)] {
    auto self = weak.lock();
    if (!self) return;
    (*self)->copied_ = false;
    (*self)->changed();
  });
}

void OnDeviceChatPanelModel::openSettings() { service_.configureClient("apple-intelligence"); }

void OnDeviceChatPanelModel::close() {
  if (host_.onClose) host_.onClose();
}

}  // namespace nurlo::ui
