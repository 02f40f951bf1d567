/*
 * Lays out the Access tab and repaints its changing parts. The constructor builds the heading, the
 * diagram, three titled sections and the folder button once, keeps the sections' layouts, then
 * subscribes to the service and paints. refresh() empties each section down to its fixed head and
 * adds rows made from the model's current answers. Clicks go the other way, through callbacks into
 * model_. The inner widgets are created without a parent and get one when their layout is put in
 * place.
 */
#include "ui/widgets/access_screen.h"

#include <QDir>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/design/color.h"
#include "ui/widgets/permission_row.h"
#include "ui/widgets/qt_design.h"
#include "ui/widgets/deck_surface_frame.h"
#include "ui/widgets/tint_label.h"

namespace nurlo::ui {

namespace {

using Model = AccessScreenModel;

QWidget* node(const Model::DiagramNode& node) {
  auto* box = new QWidget;
  box->setObjectName("diagramNode");
  box->setAccessibleName(qstr(node.title));
  box->setMinimumWidth(72);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  const Tint tint = node.accent ? Tint(Color::agentCyanOnLight) : Tint(SystemColor::secondary);
  column->addWidget(new SymbolLabel(node.symbol, TextStyle::title2, tint), 0, Qt::AlignHCenter);
  column->addWidget(new TintLabel(node.title, FontSpec{TextStyle::caption, FontWeight::semibold}, SystemColor::primary),
                    0, Qt::AlignHCenter);
  return box;
}

QWidget* chevron() { return new SymbolLabel("chevron.right", TextStyle::body, SystemColor::tertiary); }

// The diagram and the permission boxes stand on the deck's surface, as the
// other tabs' panels do.
QWidget* diagram() {
  auto* box = new DeckSurfaceFrame(SurfaceShape::roundedRect, 14);
  box->setObjectName("diagram");
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(20, 20, 20, 20);
  row->setSpacing(16);
  row->addStretch(1);
  // The two sources stand in a fixed order with a chevron after each, so this list must hold at
  // least two entries; the targets may be any number.
  const auto& sources = Model::diagramSources();
  row->addWidget(node(sources[0]));
  row->addWidget(chevron());
  row->addWidget(node(sources[1]));
  row->addWidget(chevron());
  auto* targets = new QHBoxLayout;
  targets->setSpacing(12);
  for (const auto& each : Model::diagramTargets()) targets->addWidget(node(each));
  // Adding the layout also gives the nodes in it their parent, box; until then they have none.
  row->addLayout(targets);
  row->addStretch(1);
  return box;
}

// A titled section whose rows go into the returned layout.
QVBoxLayout* section(QVBoxLayout* column, const char* title, const char* name) {
  auto* block = new QWidget;
  block->setObjectName(name);
  auto* layout = new QVBoxLayout(block);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(12);
  layout->addWidget(new TintLabel(title, Font::cardTitle, SystemColor::primary));
  column->addWidget(block);
  return layout;
}

// Removes the rows after a section's first `keep` items.
void clearRows(QVBoxLayout* layout, int keep) {
  // takeAt(keep) moves the later items down, so the index stays the same: with 4 items and keep 1
  // it takes three times.
  while (layout->count() > keep) {
    QLayoutItem* item = layout->takeAt(keep);
    if (QWidget* widget = item->widget()) {
      // Hidden at once, since deletion waits for the event loop and the old row would otherwise
      // show beside the new ones.
      widget->hide();
      widget->deleteLater();  // the refresh may run inside one of its clicks
    }
    // takeAt() hands over the layout item, which does not own its widget, so the two are released
    // separately.
    delete item;
  }
}

QWidget* folderRow(const Model::FolderRow& rule) {
  auto* row = new QWidget;
  row->setObjectName("folderRow");
  // The folder rows share one object name; this property tells them apart.
  row->setProperty("ruleId", qstr(rule.id));
  row->setAccessibleName(qstr(rule.path));
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 6, 0, 6);
  line->setSpacing(12);
  auto* symbol = new SymbolLabel(rule.symbol, TextStyle::body, rule.symbolTint);
  symbol->setFixedWidth(22);
  line->addWidget(symbol, 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  auto* path = new TintLabel(rule.path, Font::rowTitle, SystemColor::primary);
  path->setObjectName("path");
  texts->addWidget(path);
  auto* caption = new TintLabel(rule.caption, FontSpec{TextStyle::caption}, SystemColor::secondary);
  caption->setObjectName("caption");
  caption->setWordWrap(true);
  texts->addWidget(caption);
  // The texts take the spare width, which leaves the symbol and the word "Protected" at the edges
  // and gives the caption room to wrap.
  line->addLayout(texts, 1);
  if (rule.isProtected) {
    auto* word = new TintLabel("Protected", FontSpec{TextStyle::caption, FontWeight::semibold}, SystemColor::orange);
    word->setObjectName("protected");
    line->addWidget(word, 0, Qt::AlignTop);
  }
  return row;
}

QWidget* capabilityRow(const Model::CapabilityRow& capability) {
  auto* row = new QWidget;
  row->setObjectName("capabilityRow");
  row->setAccessibleName(qstr(capability.name));
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  auto* name = new TintLabel(capability.name, Font::rowTitle, SystemColor::primary);
  line->addWidget(name);
  line->addStretch(1);
  auto* word = new TintLabel(capability.word, FontSpec{TextStyle::caption}, capability.wordTint);
  word->setObjectName("availability");
  line->addWidget(word);
  return row;
}

}  // namespace

AccessScreen::AccessScreen(kit::AgentService& service, QWidget* parent)
    : AccessScreen(service, QDir::homePath().toStdString(), parent) {}

AccessScreen::AccessScreen(kit::AgentService& service, std::string home, QWidget* parent)
    : QWidget(parent), service_(service), model_(service, std::move(home)) {
  setObjectName("accessScreen");
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* content = new QWidget;
  content->setMaximumWidth(760);
  // The content's stretch of 100 against 1 and 1 gives it nearly the whole width until it reaches
  // 760; beyond that the outer stretches share the rest and keep it centred.
  outer->addStretch(1);
  outer->addWidget(content, 100);
  outer->addStretch(1);

  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(28);

  auto* header = new QVBoxLayout;
  header->setSpacing(6);
  auto* title = new TintLabel(Model::kTitle, Font::screenHero, SystemColor::primary);
  title->setObjectName("title");
  header->addWidget(title);
  auto* subtitle = new TintLabel(Model::kSubtitle, Font::secondaryDetail, SystemColor::secondary);
  subtitle->setWordWrap(true);
  header->addWidget(subtitle);
  column->addLayout(header);
  column->addWidget(diagram());

  files_ = section(column, Model::kFilesTitle, "files");
  permissions_ = section(column, Model::kSystemTitle, "system");
  capabilities_ = section(column, Model::kCapabilitiesTitle, "capabilities");
  auto* caption = new TintLabel(Model::kCapabilitiesCaption, FontSpec{TextStyle::caption}, SystemColor::secondary);
  caption->setWordWrap(true);
  // A second fixed item after the title, which is why refresh() keeps 2 items here and 1 in the
  // other sections.
  capabilities_->addWidget(caption);

  auto* openFolder = new QPushButton(Model::kOpenConfigFolder);
  openFolder->setObjectName("openConfigFolder");
  openFolder->setAccessibleName(Model::kOpenConfigFolder);
  openFolder->setFont(toQFont(FontSpec{TextStyle::caption}));
  openFolder->setAutoDefault(false);
  connect(openFolder, &QPushButton::clicked, this, [this] { model_.openConfigFolder(); });
  column->addWidget(openFolder, 0, Qt::AlignLeading);
  column->addStretch(1);

  // Subscribed after the sections exist, because refresh() writes into their layouts. The direct
  // call after it gives the first paint without waiting for a change.
  subscription_ = service_.subscribe([this] { refresh(); });
  refresh();
}

// The callback captures this, so it must be withdrawn before the members it uses are destroyed.
AccessScreen::~AccessScreen() { service_.unsubscribe(subscription_); }

void AccessScreen::refresh() {
  clearRows(files_, 1);
  for (const auto& rule : model_.folderRows()) files_->addWidget(folderRow(rule));

  clearRows(permissions_, 1);
  for (const auto& permission : model_.permissions()) {
    auto* box = new DeckSurfaceFrame(SurfaceShape::roundedRect, 14);
    box->setObjectName("permissionBox");
    auto* padding = new QVBoxLayout(box);
    padding->setContentsMargins(12, 12, 12, 12);
    // The callbacks hold their own copy of permission: the loop variable is a reference that ends
    // with the loop, while a click comes later.
    padding->addWidget(new PermissionRow(
        permission, [this, permission] { model_.requestPermission(permission); },
        [this, permission] { model_.openSettings(permission); }));
    permissions_->addWidget(box);
  }

  clearRows(capabilities_, 2);
  for (const auto& capability : model_.capabilityRows()) capabilities_->addWidget(capabilityRow(capability));
}

}  // namespace nurlo::ui
