// A label in one of the kit's fonts whose colour is a tint: a semantic
// colour follows the appearance of the palette the label sits in, taken
// darker (lighter on dark) as far as it must to read at 4.5:1 on the deck.
#pragma once

#include <QLabel>
#include <string_view>

#include "ui/design/system_color.h"
#include "ui/design/text_style.h"

namespace nurlo::ui {

class TintLabel : public QLabel {
 public:
  TintLabel(std::string_view text, FontSpec font, Tint tint, QWidget* parent = nullptr);

  void setTint(Tint tint, double opacity = 1);
  QColor color() const;
  // The opaque colour words in `tint` take: the tint, or its nearest shade
  // that reads at 4.5:1 on every ground of the deck.
  static QColor inkFor(const Tint& tint, bool dark);

 protected:
  void changeEvent(QEvent* event) override;

 protected:
  void applyColor();

 private:
  Tint tint_;
  double opacity_ = 1;
  bool applying_ = false;

 protected:
  bool readable_ = true;
  // Taken as far as it must to mark at 3:1 on the label's own ground.
  bool markReadable_ = false;
};

// A system symbol drawn from the icon font, kept by name in the property
// "symbolName".
class SymbolLabel : public TintLabel {
 public:
  SymbolLabel(std::string_view symbolName, TextStyle size, Tint tint, QWidget* parent = nullptr);

  void setSymbol(std::string_view symbolName);
  // For a symbol that states a fact on its own (the risk on a confirmation
  // card): its tint, or its nearest shade that marks at 3:1 on the window
  // colour it stands on.
  void readAsMark();
};

}  // namespace nurlo::ui
