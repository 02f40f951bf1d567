// One message of the chat: its bubble on the writer's side, and, under it
// when the text is long, where the part shown lies in the whole and the way
// to the parts before and after it. The assistant reads a reply of up to
// 1 MiB, and Qt lays one unbroken word out in time that grows with the
// square of its length, so a message is never laid out whole: the bubble
// holds one part (`PreviewParts`) at a time, wrapped inside words wider than
// it, and the chat's Copy takes the whole text.
#pragma once

#include <QWidget>
#include <string>

#include "ui/components/preview_parts.h"
#include "ui/design/deck_theme.h"

class QPushButton;

namespace nurlo::ui {

class TintLabel;

class ChatMessageView : public QWidget {
 public:
  enum class Writer { user, assistant };

  ChatMessageView(Writer writer, std::string text, const DeckTheme& theme, QWidget* parent = nullptr);

  // The text of the bubble: the user's own, or the assistant's.
  QWidget* bubble() const;
  size_t shownPart() const { return shown_; }

 private:
  class Bubble;

  void showPart(size_t index);

  PreviewParts parts_;
  size_t shown_ = 0;
  Bubble* bubble_ = nullptr;
  TintLabel* where_ = nullptr;
  QPushButton* earlier_ = nullptr;
  QPushButton* later_ = nullptr;
};

}  // namespace nurlo::ui
