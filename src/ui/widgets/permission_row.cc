/*
 * Lays out one permission as a row, built once in the constructor: the icon, a stretching column
 * of texts, then either a green "Allowed" mark or two buttons. The model made from the permission
 * supplies the state's words and tint and decides which ending is used. The row has no way to
 * update itself, so a changed grant needs a new row. Clicks leave through the two callbacks.
 */
#include "ui/widgets/permission_row.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/components/button_look.h"
#include "ui/widgets/appearance.h"
#include "ui/widgets/qt_design.h"
#include "ui/widgets/tint_label.h"

namespace nurlo::ui {

// The permission is handed to the model without a move, because the body still reads its symbol,
// name and reason.
PermissionRow::PermissionRow(kit::SystemPermission permission, std::function<void()> request,
                             std::function<void()> openSettings, QWidget* parent)
    : QWidget(parent), model_(permission) {
  setObjectName("permissionRow");
  // One element for accessibility, labelled as a whole.
  setAccessibleName(qstr(model_.accessibleLabel));
  const FontSpec caption{TextStyle::caption};
  const FontSpec captionSemibold{TextStyle::caption, FontWeight::semibold};

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(20, 20, 20, 20);
  row->setSpacing(16);

  auto* icon = new SymbolLabel(permission.symbolName, TextStyle::title3, model_.stateTint);
  icon->setObjectName("permissionIcon");
  icon->setFixedWidth(28);
  // Held at the top, the icon stays beside the title line however many lines the texts wrap to.
  row->addWidget(icon, 0, Qt::AlignTop);

  auto* texts = new QVBoxLayout;
  texts->setSpacing(4);
  auto* titleLine = new QHBoxLayout;
  titleLine->setSpacing(12);
  titleLine->addWidget(new TintLabel(permission.name, Font::rowTitle, SystemColor::primary), 0, Qt::AlignVCenter);
  auto* state = new TintLabel(model_.stateWord, captionSemibold, model_.stateTint);
  state->setObjectName("stateWord");
  titleLine->addWidget(state, 0, Qt::AlignVCenter);
  titleLine->addWidget(new TintLabel(model_.requiredWord, caption, SystemColor::secondary), 0, Qt::AlignVCenter);
  titleLine->addStretch(1);
  texts->addLayout(titleLine);
  for (auto* label : {new TintLabel(permission.why, Font::secondaryDetail, SystemColor::secondary),
                      new TintLabel(model_.withoutLine, caption, SystemColor::secondary)}) {
    label->setWordWrap(true);
    texts->addWidget(label);
  }
  row->addLayout(texts, 1);
  row->addSpacing(12);

  // The early return leaves a row without buttons, and then neither callback is connected to
  // anything.
  if (!model_.showsButtons) {
    auto* allowed = new QHBoxLayout;
    allowed->setSpacing(4);
    const FontSpec calloutSemibold{TextStyle::callout, FontWeight::semibold};
    allowed->addWidget(new SymbolLabel("checkmark.circle.fill", TextStyle::callout, SystemColor::green));
    auto* word = new TintLabel("Allowed", calloutSemibold, SystemColor::green);
    word->setObjectName("allowed");
    allowed->addWidget(word);
    row->addLayout(allowed);
    // The alignment can be set only after addLayout, since the row looks the nested layout up
    // among its own items.
    row->setAlignment(allowed, Qt::AlignTop);
    return;
  }
  auto* buttons = new QVBoxLayout;
  buttons->setSpacing(6);
  auto* cont = new QPushButton("Continue");
  cont->setObjectName("continue");
  cont->setAccessibleName("Continue");
  cont->setDefault(true);  // the prominent style
  cont->setMinimumHeight(28);
  // The callback is captured by value, as the constructor's parameter is gone by the time of a
  // click. It may be empty, as it is by default, and calling an empty std::function throws.
  connect(cont, &QPushButton::clicked, this, [request] {
    if (request) request();
  });
  buttons->addWidget(cont, 0, Qt::AlignTrailing);
  auto* settings = new QPushButton("Open System Settings");
  settings->setObjectName("openSettings");
  settings->setAccessibleName("Open System Settings");
  settings->setFlat(true);
  settings->setFont(toQFont(caption));
  settings->setCursor(Qt::PointingHandCursor);
  settings->setEnabled(model_.settingsEnabled);
  QPalette p = settings->palette();
  p.setColor(QPalette::Active, QPalette::ButtonText, toQColor(buttonLook(ButtonStyle::link, DeckTheme(colorScheme(*this))).ink));
  // The same ink in both groups keeps the link's colour when its window is no longer the active
  // one.
  p.setColor(QPalette::Inactive, QPalette::ButtonText, p.color(QPalette::Active, QPalette::ButtonText));
  settings->setPalette(p);
  connect(settings, &QPushButton::clicked, this, [openSettings] {
    if (openSettings) openSettings();
  });
  buttons->addWidget(settings, 0, Qt::AlignTrailing);
  row->addLayout(buttons);
  row->setAlignment(buttons, Qt::AlignTop);
}

}  // namespace nurlo::ui
