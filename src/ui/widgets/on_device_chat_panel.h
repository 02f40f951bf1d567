// The chat overlay with the on-device assistant: header with caption and
// Copy (or Open Settings) and Close, the conversation or its empty state,
// and the composer. Paints OnDeviceChatPanelModel over the dashboard
// service; redraws whenever the service announces a change. The host sizes
// and places it.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>

#include "kit/agent_service.h"
#include "ui/design/deck_theme.h"
#include "ui/screens/on_device_chat_panel_model.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace nurlo::ui {

class AnimationClock;
class TintLabel;

class OnDeviceChatPanel : public QWidget {
 public:
  // Without `onClose` the panel has no Close button and Escape does nothing.
  OnDeviceChatPanel(kit::AgentService& service, const DeckTheme& theme, std::function<void()> onClose = {},
                    AnimationClock* clock = nullptr, QWidget* parent = nullptr);
  ~OnDeviceChatPanel() override;

  const OnDeviceChatPanelModel& model() const { return *model_; }
  // Puts the keyboard focus in the composer, or on Close without one.
  void focusComposer();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // Everything, after the service published a change.
  void refresh();
  // What the draft and the copied flag change: the composer and Copy.
  void refreshControls();
  void rebuildRows();

  kit::AgentService& service_;
  DeckTheme theme_;
  std::unique_ptr<OnDeviceChatPanelModel> model_;
  kit::AgentService::Token subscription_ = 0;

  TintLabel* caption_ = nullptr;
  QPushButton* copy_ = nullptr;
  QPushButton* openSettings_ = nullptr;
  QWidget* emptyState_ = nullptr;
  TintLabel* emptyLine_ = nullptr;
  TintLabel* emptyHint_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QVBoxLayout* rows_ = nullptr;
  QWidget* composer_ = nullptr;
  QLineEdit* field_ = nullptr;
  QPushButton* send_ = nullptr;
  TintLabel* draftCut_ = nullptr;  // said while the draft is as long as the field holds
  QWidget* messageRow(const kit::OnDeviceChatMessage& message) const;
  // Earlier messages' rows, a block at a time, while the view lies within
  // its own height of the top.
  void buildEarlier();
  // Blocks far above a view that follows the newest message, let go.
  void dropFarRows();

  // One row per message from `first_` on, in order, in blocks of kBlockRows
  // (each starting at a multiple of it), then the working row: the
  // conversation only grows, so a redraw adds the rows of new messages, and
  // laying out a new row lays out its block, and the blocks beside it as a
  // whole, not every row before it. Opening a long conversation builds the
  // rows of its last blocks only, and those before them as they are
  // scrolled to; while the view follows the newest message, at most
  // kKeptBlocks are kept. So the panel costs what it shows.
  static constexpr size_t kBlockRows = 32;
  static constexpr size_t kKeptBlocks = 4;
  size_t first_ = 0;
  std::vector<QWidget*> messageRows_;
  std::vector<QWidget*> blocks_;
  kit::Uuid lastShown_;
  QWidget* working_ = nullptr;
  bool building_ = false;
};

}  // namespace nurlo::ui
