// What the chat panel with the on-device assistant shows and does, without
// the widgets: the header caption and buttons, the empty state or the rows
// of the conversation, the composer's draft, sending, copying the
// transcript and closing. Everything comes from the dashboard service; the
// panel keeps only the draft and a short-lived "copied" flag. Main thread.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/on_device_chat_message.h"

namespace nurlo::kit {
class AgentService;
}

namespace nurlo::ui {

class OnDeviceChatPanelModel {
 public:
  // How long the Copy button reads "Copied" after a copy.
  static constexpr std::chrono::milliseconds kCopiedFor{1400};

  struct Host {
    // Replaces the clipboard's content with plain text.
    std::function<void(const std::string&)> putOnClipboard;
    // Runs the work on the main thread after the delay.
    std::function<void(std::chrono::milliseconds, std::function<void()>)> schedule;
    // The host's close action; none shows no Close button.
    std::function<void()> onClose;
    // Told when the draft or the copied flag changed (the service tells its
    // own observers about everything else).
    std::function<void()> onChange;
  };

  struct EmptyState {
    std::string line;
    std::optional<std::string> hint;
  };

  struct Row {
    enum class Kind { user, assistant, working };
    Kind kind = Kind::working;
    std::string id;    // the message's id; "busy" for the working row
    std::string text;
    bool operator==(const Row&) const = default;
  };

  // The service must outlive the model.
  OnDeviceChatPanelModel(kit::AgentService& service, Host host);
  ~OnDeviceChatPanelModel();
  OnDeviceChatPanelModel(const OnDeviceChatPanelModel&) = delete;
  OnDeviceChatPanelModel& operator=(const OnDeviceChatPanelModel&) = delete;

  // ---- header
  static constexpr const char* kTitle = "On this Mac";
  std::string caption() const;
  // While the assistant is available: Copy; otherwise Open Settings.
  bool showsCopy() const;
  std::string copyTitle() const;
  bool copyEnabled() const;
  bool showsClose() const;

  // ---- messages: the empty state, or the rows
  std::optional<EmptyState> emptyState() const;
  std::vector<Row> rows() const;
  // One message's row, and the working row while the assistant works: a
  // redraw for a new message reads that message alone.
  static Row messageRow(const kit::OnDeviceChatMessage& message);
  static constexpr const char* kWorking = "Working\u2026";
  std::optional<Row> workingRow() const;

  // ---- composer, shown only while the assistant is available
  bool showsComposer() const;
  // What the composer's field holds at most, in UTF-16 code units (Qt's
  // line edit cuts a longer paste there), and what the composer says while
  // a draft is that long: less than was pasted is never sent without a word.
  static constexpr int kLongestDraft = 32767;
  static constexpr const char* kDraftCut = "A message holds at most 32,767 characters, so this one ends there.";
  const std::string& draft() const { return draft_; }
  void setDraft(std::string text);
  bool sendEnabled() const;

  // ---- actions
  // Return in the field and the Send button: hands the trimmed draft to the
  // service and empties the field; a blank draft stays as it is.
  void send();
  void copyTranscript();
  void openSettings();
  // The Close button and Escape.
  void close();

  // "You: …" and "Mac: …" paragraphs separated by one empty line.
  static std::string transcript(const std::vector<kit::OnDeviceChatMessage>& messages);

 private:
  void changed() const;

  kit::AgentService& service_;
  Host host_;
  std::string draft_;
  bool copied_ = false;
  // Scheduled resets hold it weakly, so none reaches a panel that is gone.
  std::shared_ptr<OnDeviceChatPanelModel*> self_;
};

}  // namespace nurlo::ui
