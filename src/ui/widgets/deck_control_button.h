// A capsule button with a symbol and a title in one tint: filled with the
// tint when prominent, tinted text on the deck's surface otherwise, in the
// colours of the kit's glass button styles (its title readable on either);
// plain glass and tertiary text while disabled. The Live tab's Start, Pause
// and Stop.
#pragma once

#include <QPushButton>
#include <string_view>

#include "ui/components/button_look.h"
#include "ui/design/deck_theme.h"

namespace nurlo::ui {

class DeckControlButton : public QPushButton {
 public:
  DeckControlButton(const DeckTheme& theme, std::string_view title, std::string_view symbol, Rgb tint,
                    bool prominent, QWidget* parent = nullptr);

  void setProminent(bool prominent);
  bool isProminent() const { return prominent_; }
  Rgb tint() const { return tint_; }
  // The fill and title colour it draws with now.
  const ButtonLook& look() const { return look_; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void restyle();

  DeckTheme theme_;
  QString symbol_;
  Rgb tint_;
  bool prominent_;
  ButtonLook look_;
};

}  // namespace nurlo::ui
