/*
 * Lays out the clients page once, then redraws it from ClientsScreenModel through refresh(). A
 * redraw is set off by the model's onChange, by the service's announcement, after the model has
 * reconciled, and by each showing of the page. Client rows live in a map by id and are carried
 * from one redraw to the next, moving between the two sections as needed. Much of the care goes
 * into the keyboard focus, which disabling a button or moving a row would otherwise lose.
 */
#include "ui/widgets/clients_screen.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/widgets/accessible_name.h"
#include "ui/widgets/client_row.h"
#include "ui/widgets/deck_surface_frame.h"
#include "ui/widgets/qt_animation_clock.h"
#include "ui/widgets/qt_clipboard.h"
#include "ui/widgets/qt_design.h"
#include "ui/widgets/state_dot.h"
#include "ui/widgets/tint_label.h"
#include "ui/widgets/wrapping_label.h"

namespace nurlo::ui {

namespace {

// The button has no parent yet; the layout it is added to supplies one.
QPushButton* button(const std::string& title, const char* name, TextStyle style) {
  auto* button = new QPushButton(qstr(title));
  button->setObjectName(name);
  button->setAccessibleName(qstr(title));
  button->setFont(toQFont(FontSpec{style}));
  button->setAutoDefault(false);
  return button;
}

}  // namespace

// The model comes first because the handlers and rows use it. The subscription and first refresh()
// come last, since refresh() uses the child widgets without checking them for null.
ClientsScreen::ClientsScreen(kit::AgentService& service, const DeckTheme& theme, Clipboard* clipboard,
                             AnimationClock* clock, QWidget* parent)
    : QWidget(parent), service_(service), theme_(theme) {
  setObjectName("clientsScreen");
  model_ = std::make_unique<ClientsScreenModel>(service, clipboard != nullptr ? *clipboard : QtClipboard::shared(),
                                                clock != nullptr ? *clock : QtAnimationClock::shared());
  // Set before the widgets exist, so nothing may change the model until they are built.
  model_->onChange = [this] { refresh(); };

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(16);

  auto* summaryPanel = new DeckSurfaceFrame(theme, SurfaceShape::roundedRect, 18, false);
  summaryPanel->setObjectName("summary");
  auto* summaryColumn = new QVBoxLayout(summaryPanel);
  summaryColumn->setContentsMargins(16, 16, 16, 16);
  summaryColumn->setSpacing(12);
  auto* header = new QHBoxLayout;
  header->setSpacing(12);
  auto* titles = new QVBoxLayout;
  titles->setSpacing(4);
  auto* title = new TintLabel(ClientsScreenModel::kTitle, FontSpec{TextStyle::title2, FontWeight::semibold},
                              theme.textPrimary);
  title->setObjectName("title");
  titles->addWidget(title);
  summary_ = new TintLabel("", FontSpec{TextStyle::callout}, theme.textSecondary);
  summary_->setObjectName("summaryLine");
  titles->addWidget(summary_);
  header->addLayout(titles);
  header->addStretch(1);
  connectAll_ = button("Connect all", "connectAll", TextStyle::body);
  connectAll_->setDefault(true);  // the prominent form
  connectAll_->setMinimumHeight(32);
  connect(connectAll_, &QPushButton::clicked, this, [this] { model_->connectAll(); });
  header->addWidget(connectAll_, 0, Qt::AlignVCenter);
  summaryColumn->addLayout(header);

  endpoint_ = new DeckSurfaceFrame(theme, SurfaceShape::roundedRect, 12, false);
  endpoint_->setObjectName("endpoint");
  auto* endpointRow = new QHBoxLayout(endpoint_);
  endpointRow->setContentsMargins(10, 10, 10, 10);
  endpointRow->setSpacing(10);
  // This dot never changes colour; refresh() hides the whole endpoint panel instead.
  endpointRow->addWidget(new StateDot(8, theme.good), 0, Qt::AlignVCenter);
  auto* endpointTexts = new QVBoxLayout;
  endpointTexts->setSpacing(2);
  endpointTexts->addWidget(
      new TintLabel("MCP on this Mac", FontSpec{TextStyle::caption, FontWeight::semibold}, theme.textSecondary));
  address_ = new TintLabel("", FontSpec{TextStyle::callout, std::nullopt, true}, theme.textPrimary);
  address_->setObjectName("address");
  address_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  endpointTexts->addWidget(address_);
  endpointRow->addLayout(endpointTexts);
  endpointRow->addStretch(1);
  copy_ = button("Copy", "copy", TextStyle::caption);
  connect(copy_, &QPushButton::clicked, this, [this] { model_->copyEndpoint(); });
  endpointRow->addWidget(copy_, 0, Qt::AlignVCenter);
  summaryColumn->addWidget(endpoint_);
  column->addWidget(summaryPanel);

  banner_ = new DeckSurfaceFrame(theme, SurfaceShape::roundedRect, 12, false);
  banner_->setObjectName("banner");
  auto* bannerRow = new QHBoxLayout(banner_);
  bannerRow->setContentsMargins(12, 12, 12, 12);
  // It may quote a client tool's words, however long they are.
  bannerText_ = new WrappingLabel("", FontSpec{TextStyle::callout}, theme.textSecondary);
  bannerText_->setObjectName("bannerText");
  bannerRow->addWidget(bannerText_, 1);
  column->addWidget(banner_);

  auto* list = new QWidget;
  list->setObjectName("clientList");
  auto* sections = new QVBoxLayout(list);
  sections->setContentsMargins(0, 0, 0, 0);
  sections->setSpacing(16);
  // Index 0 is "On" and 1 is "Off", the order refreshList() relies on. The heading takes place 0
  // of each layout, so client rows start at 1.
  for (auto [section, title] : {std::pair{&sections_[0], "On"}, std::pair{&sections_[1], "Off"}}) {
    section->widget = new QWidget;
    section->widget->setObjectName(QStringLiteral("section") + title);
    section->rows = new QVBoxLayout(section->widget);
    section->rows->setContentsMargins(0, 0, 0, 0);
    section->rows->setSpacing(10);
    auto* heading = new TintLabel(title, FontSpec{TextStyle::headline}, theme.textPrimary);
    heading->setObjectName("sectionTitle");
    section->rows->addWidget(heading);
    sections->addWidget(section->widget);
  }
  noClients_ = new TintLabel(ClientsScreenModel::kNoClients, FontSpec{TextStyle::callout}, theme.textSecondary);
  noClients_->setObjectName("noClients");
  sections->addWidget(noClients_);
  column->addWidget(list);

  column->addStretch(1);  // keeps everything at the top

  subscription_ = service_.subscribe([this] {
    model_->reconcile();
    refresh();
  });
  refresh();
}

// Both callbacks capture this screen. The service is not owned here and may live on, so it must
// drop its callback; the model is still alive while this body runs.
ClientsScreen::~ClientsScreen() {
  service_.unsubscribe(subscription_);
  model_->onChange = nullptr;
}

// Refreshes on its own account, so the page is current even if appear() announces no change.
void ClientsScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  model_->appear();
  refresh();
}

// "Connect all" is settled before the list, so refreshList() notes the focus after any hand-over,
// not before it.
void ClientsScreen::refresh() {
  summary_->setText(qstr(model_->summaryLine()));
  refreshConnectAll();
  endpoint_->setVisible(model_->showsEndpoint());
  address_->setText(qstr(model_->endpoint()));
  // A URL is one word; the sentence on serving no path wraps.
  address_->setWordWrap(!model_->copiesEndpoint());
  copy_->setVisible(model_->copiesEndpoint());
  copy_->setText(qstr(model_->copyTitle()));
  setAccessibleNameIfChanged(*copy_, qstr(model_->copyTitle()));
  const auto banner = model_->banner();
  banner_->setVisible(banner.has_value());
  bannerText_->setText(qstr(banner.value_or("")));

  refreshList();
}

// Disabled while the set-up it started runs, "Connect all" hands the
// keyboard on to the next control (Copy); it takes it back when enabled
// again, unless the user has since moved it on.
void ClientsScreen::refreshConnectAll() {
  // Acts only when the state flips, so refreshes during a long set-up leave the remembered focus
  // holder alone.
  const bool enabled = model_->connectAllEnabled();
  if (enabled == connectAll_->isEnabled()) return;
  QWidget* window = connectAll_->window();
  if (!enabled) {
    // Read before disabling, because Qt moves the focus off a widget as it is disabled; afterwards
    // the window's focus widget is the one that took over. The window's own focus is asked for,
    // which is kept even while another window is active.
    const bool hadFocus = window->focusWidget() == connectAll_;
    connectAll_->setEnabled(false);
    keyboardTakenBy_ = hadFocus ? std::optional(QPointer(window->focusWidget())) : std::nullopt;
    return;
  }
  connectAll_->setEnabled(true);
  // A null pointer counts too: if no control took the keyboard and none has it now, the two nulls
  // match and the button gets it back.
  if (keyboardTakenBy_ && window->focusWidget() == keyboardTakenBy_->data()) connectAll_->setFocus(Qt::OtherFocusReason);
  keyboardTakenBy_.reset();
}

// The rows are kept by client and redrawn in place, as the other lists
// are: the button the keyboard is on stays (a row's Connect, the Fix that
// takes its place), and with it the page's place, rather than the focus
// falling to "Connect all", which sets up every client.
void ClientsScreen::refreshList() {
  // A row moving between "On" and "Off" changes parents, which takes the
  // focus from it; it is given back below.
  const QPointer<QWidget> focus = QApplication::focusWidget();
  // The old rows start out as gone. Each one whose client is still listed is taken back into
  // rows_, and what remains at the end is removed.
  std::map<std::string, ClientRow*> gone = std::move(rows_);
  rows_.clear();
  const std::vector<kit::MCPClient> lists[2] = {model_->online(), model_->offline()};
  for (int which = 0; which < 2; ++which) {
    const Section& section = sections_[which];
    section.widget->setVisible(!lists[which].empty());
    int index = 1;  // under the heading
    for (const auto& client : lists[which]) {
      // rows_ is filled across both passes, so an id in both lists appears under "On" only.
      if (rows_.contains(client.id)) continue;  // a repeated id is shown once
      ClientRow* row = nullptr;
      if (auto kept = gone.find(client.id); kept != gone.end()) {
        row = kept->second;
        gone.erase(kept);
      } else {
        row = new ClientRow(*model_, theme_);
      }
      // indexOf() is -1 for a new row or one from the other section, so both are inserted. With A
      // and B at 1 and 2 and A no longer listed, B is wanted at 1 and moves ahead of A, which is
      // removed below.
      if (section.rows->indexOf(row) != index) {
        if (auto* holder = row->parentWidget(); holder != nullptr && holder->layout() != nullptr)
          holder->layout()->removeWidget(row);
        section.rows->insertWidget(index, row);
      }
      row->present(client);
      // A widget given a new parent stays hidden until it is shown.
      row->show();
      rows_.emplace(client.id, row);
      // Counts only rows placed, so a skipped repeat leaves no gap.
      ++index;
    }
  }
  // Later: the refresh may run inside a click of one of their buttons.
  for (auto& [id, row] : gone) {
    if (auto* holder = row->parentWidget(); holder != nullptr && holder->layout() != nullptr)
      holder->layout()->removeWidget(row);
    // Hidden at once, as the deletion waits for the event loop.
    row->hide();
    row->deleteLater();
  }
  noClients_->setVisible(model_->showsNoClients());
  // The pointer clears itself if the widget was deleted. A control in a removed row is no longer
  // visible and is passed over, and one outside this screen is left alone.
  if (focus && focus->isVisible() && !focus->hasFocus() && isAncestorOf(focus)) focus->setFocus(Qt::OtherFocusReason);
}

}  // namespace nurlo::ui
