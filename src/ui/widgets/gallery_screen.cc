/*
 * Paints the gallery as one column: a fixed head made once in the constructor, then a publish
 * control and one card per post, thrown away and rebuilt by each refresh. Both the model's
 * onChange and the service subscription lead to refresh, and clicks go to the model rather than
 * changing widgets directly. The report dialog stands outside the rebuilt part, held by report_,
 * so it stays open while the cards under it are replaced.
 */
#include "ui/widgets/gallery_screen.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "ui/screens/flows_screen_model.h"
#include "ui/widgets/deck_surface_frame.h"
#include "ui/widgets/menu_tool_button.h"
#include "ui/widgets/qt_design.h"
#include "ui/widgets/tint_label.h"

namespace nurlo::ui {

namespace {

using Model = GalleryScreenModel;

QPushButton* button(const std::string& title, const char* name, const char* accessibleName) {
  auto* button = new QPushButton(qstr(title));
  button->setObjectName(name);
  button->setAccessibleName(accessibleName);
  // Inside a dialog, a push button is auto-default unless told otherwise, and Return could then
  // press it.
  button->setAutoDefault(false);
  return button;
}

}  // namespace

GalleryScreen::GalleryScreen(kit::AgentService& service, QWidget* parent)
    : QWidget(parent), service_(service), model_(service) {
  setObjectName("galleryScreen");
  model_.onChange = [this] { refresh(); };

  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(28);
  auto* title = new TintLabel(Model::kTitle, Font::screenHero, SystemColor::primary);
  title->setObjectName("title");
  column_->addWidget(title);
  auto* intro = new TintLabel(Model::kIntro, Font::secondaryDetail, SystemColor::secondary);
  intro->setWordWrap(true);
  column_->addWidget(intro);
  error_ = new TintLabel("", Font::secondaryDetail, SystemColor::red);
  error_->setObjectName("error");
  error_->setWordWrap(true);
  column_->addWidget(error_);
  // Taken before the first refresh, which removes whatever lies at or past this index.
  fixedCount_ = column_->count();

  subscription_ = service_.subscribe([this] { refresh(); });
  refresh();
}

// The subscription and onChange both capture this, so they are cut before the members they use are
// destroyed.
GalleryScreen::~GalleryScreen() {
  service_.unsubscribe(subscription_);
  model_.onChange = nullptr;
}

void GalleryScreen::refresh() {
  const auto error = model_.errorLine();
  error_->setVisible(error.has_value());
  error_->setText(qstr(error.value_or("")));

  // Items after the taken one move down, so the index stays the same: with 3 fixed items and 5 in
  // all, two rounds take the one at index 3.
  while (column_->count() > fixedCount_) {
    QLayoutItem* item = column_->takeAt(fixedCount_);
    if (QWidget* widget = item->widget()) {
      // Deletion waits for the event loop, so without this the old widget would stay painted among
      // the new ones until then. Deleting the layout item leaves its widget alone.
      widget->hide();
      widget->deleteLater();  // the refresh may run inside one of its clicks
    }
    delete item;
  }
  if (QWidget* control = publishControl()) column_->addWidget(control, 0, Qt::AlignLeading);
  for (const auto& post : model_.posts()) column_->addWidget(card(post));

  // Refresh can run many times while a report is pending; the check on report_ keeps it to one
  // dialog.
  if (const auto& post = model_.reportPost(); post && report_ == nullptr) showReportDialog(*post);
}

QWidget* GalleryScreen::publishControl() {
  switch (model_.publishControl()) {
    case Model::PublishControl::none: return nullptr;
    case Model::PublishControl::signInHint: {
      auto* hint = new TintLabel(Model::kSignInHint, FontSpec{TextStyle::caption}, SystemColor::secondary);
      hint->setObjectName("signInHint");
      return hint;
    }
    case Model::PublishControl::menu: break;
  }
  auto* publish = new MenuToolButton;
  publish->setObjectName("publish");
  publish->setText(Model::kPublishTitle);
  publish->setAccessibleName(Model::kPublishTitle);
  auto* menu = new QMenu(publish);
  menu->setObjectName("publishMenu");
  for (const auto& flow : model_.publishable()) {
    auto* action = menu->addAction(menuText(FlowsScreenModel::shownName(flow.name())));
    // The id is copied into the handler because the flow is only a loop reference, while the
    // action may be triggered much later.
    connect(action, &QAction::triggered, this, [this, id = flow.id()] { model_.publish(id); });
  }
  publish->setMenu(menu);
  return publish;
}

QWidget* GalleryScreen::card(const kit::GalleryPost& post) {
  auto* card = new DeckSurfaceFrame(SurfaceShape::roundedRect, 14);
  card->setObjectName("postCard");
  card->setProperty("postId", qstr(post.id));
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(12, 12, 12, 12);
  column->setSpacing(6);
  // The title is the name of the flow it was published from, shown as the
  // Flows list shows that name.
  auto* title = new TintLabel(FlowsScreenModel::shownName(post.title), Font::rowTitle, SystemColor::primary);
  title->setObjectName("postTitle");
  column->addWidget(title);
  column->addWidget(new TintLabel(post.creatorName, FontSpec{TextStyle::caption}, SystemColor::secondary));
  auto* body = new TintLabel(post.body, Font::secondaryDetail, SystemColor::secondary);
  body->setWordWrap(true);
  column->addWidget(body);
  auto* buttons = new QHBoxLayout;
  auto* report = button("Report\u2026", "report", "Report");
  // The handler keeps its own copy of the post, since the reference passed to card need not last
  // until the click.
  connect(report, &QPushButton::clicked, this, [this, post] { model_.beginReport(post); });
  buttons->addWidget(report);
  auto* block = button(Model::blockTitle(post), "block", "Block creator");
  connect(block, &QPushButton::clicked, this, [this, post] { model_.block(post); });
  buttons->addWidget(block);
  buttons->addStretch(1);
  column->addLayout(buttons);
  return card;
}

void GalleryScreen::showReportDialog(const kit::GalleryPost& post) {
  auto* dialog = new QMessageBox(this);
  report_ = dialog;
  dialog->setObjectName("reportDialog");
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowModality(Qt::WindowModal);
  dialog->setText(qstr(Model::reportTitle(post)));
  dialog->setInformativeText(Model::kReportMessage);
  std::vector<std::pair<QAbstractButton*, kit::GalleryReportReason>> reasons;
  for (const auto reason : kit::galleryReportReasons())
    reasons.emplace_back(dialog->addButton(qstr(kit::label(reason)), QMessageBox::ActionRole), reason);
  dialog->addButton("Cancel", QMessageBox::RejectRole);
  connect(dialog, &QMessageBox::finished, this, [this, dialog, reasons] {
    // Cleared before the model is told, so that a refresh set off by the answer does not take the
    // closing dialog for an open one.
    report_ = nullptr;
    for (const auto& [reasonButton, reason] : reasons) {
      if (dialog->clickedButton() == reasonButton) {
        model_.report(reason);
        return;
      }
    }
    // Reached when no reason button was clicked, as with Cancel or Escape, so the pending report
    // is closed without a reason.
    model_.closeReport();
  });
  // Returns at once instead of blocking, so the answer arrives through finished, and the dialog
  // deletes itself after closing.
  dialog->open();
}

}  // namespace nurlo::ui
