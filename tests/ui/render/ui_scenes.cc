/*
 * Builds the application's screens in a known state so that they can be drawn or tested. all()
 * lists the scenes, variantsOf() works out the combinations of status, size, texts and scheme for
 * one, and its build function returns a Staged that owns the widgets and points subject at the one
 * to draw. Beneath them a PreviewService serves sample data, lengthened on request, and holds back
 * some of it until callsArrive(). Scenes call settle() after each change, because queued work must
 * finish before the widgets are looked up or drawn. A QApplication must exist first, and subject
 * lives no longer than its Staged.
 */
#include "ui/render/ui_scenes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>

#include "support/main_queue.h"
#include "testing/manual_animation_clock.h"
#include "ui/mock/mock_agent_service.h"
#include "ui/mock/preview_samples.h"
#include "ui/mock/random_uuid.h"
#include "ui/widgets/account_screen.h"
#include "ui/widgets/app_ui.h"
#include "ui/widgets/appearance.h"
#include "ui/widgets/confirmation_card.h"
#include "ui/widgets/deck_backdrop.h"
#include "ui/widgets/deck_window.h"
#include "ui/widgets/gallery_screen.h"
#include "ui/widgets/onboarding_view.h"
#include "ui/widgets/qt_alert_presenter.h"
#include "ui/widgets/qt_design.h"

namespace nurlo::ui::scenes {

namespace {

using kit::AgentStatus;

// Replaces client names in the long variants to show how layouts cope with a name wider than
// usual.
const std::string kLongClient = "Claude Desktop (Work profile, research assistant for the finance team)";

const std::string kUnbreakableName =
    "Northwind_Traders_2026_Annual_Review_Board_Pack_Appendix_C_Figures_and_Tables_FINAL_v12.pdf";

// 120 characters, as a real project path can be.
std::string longPath() {
  return PreviewSamples::home() +
         "/Documents/Clients/Northwind Traders/2026 Annual Review/Board Pack/notes/review/appendix-c-figures.pdf";
}

std::string longSummary(const std::string& verb) {
  std::string text = verb + " " + longPath() + " — ";
  while (text.size() < 300) text += "kept the original, checked the copy byte for byte and wrote the checksum beside it; ";
  // Cuts to 300 bytes, not characters: the dash above takes three of them. The loop has made the
  // text at least that long, so the result is exactly 300, often ending in the middle of a word.
  return text.substr(0, 300);
}

// The preview service with the long texts of real use: a burst of three
// file calls with long summaries from one client, a client with a long
// name, and the chat holding a conversation when asked for.
class PreviewService final : public MockAgentService {
 public:
  PreviewService(AgentStatus status, Texts texts, bool conversation)
      : MockAgentService(status), long_(texts == Texts::long_), conversation_(conversation) {}

  // The base class's list is copied and renamed on each read, so its own samples stay as they
  // were.
  std::vector<kit::SessionSnapshot> sessions() const override {
    auto list = MockAgentService::sessions();
    if (long_)
      for (auto& session : list) session.client.name = kLongClient;
    return list;
  }
  std::vector<kit::MCPClient> clients() const override {
    auto list = MockAgentService::clients();
    if (long_)
      for (auto& client : list)
        if (client.id == "claude-desktop") client.name = kLongClient;
    return list;
  }
  // The long burst arrives once the window shows, as a client's calls do.
  void callsArrive() {
    // Set before notifying, because observers may read the service again at once, and both
    // activity() and pendingConfirmations() depend on this flag.
    arrived_ = true;
    notifyChanged();
  }

  std::vector<kit::ActivityEntry> activity() const override {
    auto list = MockAgentService::activity();
    if (!long_ || !arrived_) return list;
    // Built on the first read and then shared by every PreviewService in the process. Ids are
    // random and times come from the clock, so building it again would give different entries on
    // each read.
    static const std::vector<kit::ActivityEntry> burst = [&list] {
      std::vector<kit::ActivityEntry> calls;
      // A minute after the newest call shown, so the three stay one burst.
      auto now = std::chrono::system_clock::now();
      // Ends at the later of the current time and one minute after the newest entry. With a sample
      // at 12:00 and the clock at 11:58, now becomes 12:01.
      for (const auto& entry : list) now = std::max(now, entry.at + std::chrono::minutes(1));
      // Newest first: a move whose summary is longer than the panel is
      // wide and shorter than the two lines a row shows, two writes of
      // one line, and a call whose summary is cut at two lines.
      const std::pair<const char*, std::string> calls_[] = {
          {"files_move", "Moved " + PreviewSamples::home() + "/b.txt to " + longPath() + "."},
          {"files_write", "Wrote 2 bytes to " + PreviewSamples::home() + "/b.txt."},
          {"files_write", "Wrote 2 bytes to " + PreviewSamples::home() + "/a.txt."},
          {"files_write", longSummary("Wrote")},
      };
      int i = 0;
      for (const auto& [tool, summary] : calls_) {
        kit::ActivityEntry entry;
        entry.id = randomUuid();
        // The four calls land 5, 6, 7 and 8 seconds before now, which keeps the table's
        // newest-first order. Even the oldest is 52 seconds or more after the newest sample.
        entry.at = now - std::chrono::seconds(5 + i++);
        entry.kind = kit::ActivityKind::fileOperation;
        entry.tool = tool;
        entry.summary = summary;
        entry.client = kLongClient;
        calls.push_back(std::move(entry));
      }
      return calls;
    }();
    // The list runs newest first, so the burst goes in front.
    list.insert(list.begin(), burst.begin(), burst.end());
    return list;
  }
  // The request a worker asks once the window shows, as the application's
  // sheet presents it.
  void ask(kit::ConfirmationRequest request) { asking_ = std::move(request); }
  // Returns a reference, so the answer has to live in a member. shown_ is rewritten on each call,
  // and a reference from an earlier call then sees the new contents. Until callsArrive() a request
  // set by ask() is hidden behind an empty list; with none set, the base class's list is served.
  const std::vector<kit::ConfirmationRequest>& pendingConfirmations() const override {
    if (!asking_) return MockAgentService::pendingConfirmations();
    shown_ = arrived_ ? std::vector<kit::ConfirmationRequest>{*asking_} : std::vector<kit::ConfirmationRequest>{};
    return shown_;
  }

  // The conversation is made on the first read and kept, since its random ids would otherwise
  // change from read to read. Without a conversation messages_ stays empty and is returned as it
  // is.
  const std::vector<kit::OnDeviceChatMessage>& onDeviceMessages() const override {
    if (!conversation_ || !messages_.empty()) return messages_;
    std::string reply =
        "Mail is open and a new note is ready in Notes. I named it “Groceries” and put today’s date in the "
        "first line, so you can start typing.";
    if (long_) reply += " " + longSummary("I also looked at");
    messages_ = {{randomUuid(), kit::OnDeviceChatMessage::Role::user, "Open Mail, then start a note for groceries."},
                 {randomUuid(), kit::OnDeviceChatMessage::Role::assistant, reply}};
    return messages_;
  }

 private:
  bool long_;
  bool conversation_;
  bool arrived_ = false;
  std::optional<kit::ConfirmationRequest> asking_;
  mutable std::vector<kit::ConfirmationRequest> shown_;  // what pendingConfirmations() last gave
  mutable std::vector<kit::OnDeviceChatMessage> messages_;  // the conversation, once asked for
};

// Works on its own copy, so the sample passed in is unchanged.
kit::ConfirmationRequest lengthened(kit::ConfirmationRequest request) {
  request.client.name = kLongClient;
  // A name with no place to break it, as downloads and exports often have.
  request.target = PreviewSamples::home() + "/Downloads/" + kUnbreakableName;
  // Replaced only where there is one, so a request without a permanent scope does not gain one.
  if (request.permanentScope) request.permanentScope = "moving files in " + longPath();
  request.why += " The folder " + longPath() + " is read only for this session.";
  // A preview of code is left alone; any other gets a long line on top and keeps its own text
  // below.
  if (request.preview && !request.isCode) request.preview = longPath() + "   412 KB\n" + *request.preview;
  return request;
}

// A screen of the More sheet on its own, in a dialog made as the main
// window makes its sheets: on the deck's backdrop, 640 × 520.
struct Framed final : Staged {
  // The base class has applied the scheme by the time content() is called, so the screen is built
  // under the right palette.
  Framed(ColorScheme scheme, const std::function<QWidget*()>& content) : Staged(scheme) {
    window = std::make_unique<QDialog>();
    DeckBackdrop::underlay(window.get());
    auto* column = new QVBoxLayout(window.get());
    column->setContentsMargins(32, 32, 32, 32);
    column->addWidget(content());
    window->resize(640, 520);
    window->show();
    settle();
    subject = window.get();
  }
  // Destroys the window, and with it the screen, while the service the screen was built on is
  // still alive.
  ~Framed() override { window.reset(); }

  std::unique_ptr<PreviewService> service;
  std::unique_ptr<QDialog> window;
};

// The main window as the application makes it, on one tab, at the
// variant's size.
struct Window final : Staged {
  Window(const Variant& variant, SidebarItem item, bool conversation = false,
         std::optional<kit::ConfirmationRequest> asking = std::nullopt)
      : Staged(variant.scheme),
        service(std::make_unique<PreviewService>(variant.status, variant.texts, conversation)),
        selection(item) {
    // Has to come before the window is shown, but the request stays hidden until callsArrive()
    // below.
    if (asking) service->ask(std::move(*asking));
    // The window reads and changes the tab through these two functions, which capture this. A
    // Window must therefore stay at one address, which holding it in a unique_ptr ensures.
    window = new DeckWindow(*service, {[this] { return selection; }, [this](SidebarItem next) { selection = next; }},
                            &clock);
    host.reset(AppUI::makeMainWindow(window));
    host->resize(variant.window);
    host->show();
    // Settling before and after callsArrive() lets the window first show the plain samples and
    // then take the new calls and the request as a live change, as it would in use.
    settle();
    service->callsArrive();
    settle();
    subject = host.get();
  }
  // The host goes first, while the service, clock and selection that its content was given still
  // exist.
  ~Window() override { host.reset(); }

  // Gives null when no button has that object name. The scenes click the result without checking,
  // so renaming a button in the widgets means renaming it here.
  QAbstractButton* button(const QString& name) const { return host->findChild<QAbstractButton*>(name); }

  std::unique_ptr<PreviewService> service;
  testing::ManualAnimationClock clock;
  SidebarItem selection;
  std::unique_ptr<QMainWindow> host;
  // Kept to reach the sheets; this struct deletes host, not this pointer.
  DeckWindow* window = nullptr;
};

std::unique_ptr<Staged> tab(const Variant& variant, SidebarItem item) {
  return std::make_unique<Window>(variant, item);
}

std::unique_ptr<Staged> flowDetail(const Variant& variant) {
  auto staged = std::make_unique<Window>(variant, SidebarItem::flows);
  // The first flow chosen, its first step that has arguments opened.
  if (auto* select = staged->host->findChild<QAbstractButton*>("selectFlow")) select->click();
  // The recipe lines are looked up below, after the click on the flow has taken effect.
  settle();
  for (auto* recipe : staged->host->findChildren<QAbstractButton*>("recipeLine")) {
    // A line does not tell whether its step has arguments, so the lines are clicked in turn until
    // the argument fields are visible, and that step stays open. If none shows them, the scene is
    // drawn as the last click left it.
    recipe->click();
    settle();
    if (staged->host->findChild<QWidget*>("argumentFields") &&
        staged->host->findChild<QWidget*>("argumentFields")->isVisible())
      break;
  }
  settle();
  return staged;
}

std::unique_ptr<Staged> chat(const Variant& variant, bool conversation) {
  auto staged = std::make_unique<Window>(variant, SidebarItem::home, conversation);
  staged->button("chat")->click();
  settle();
  return staged;
}

// A sheet over the main window: what the window's sheet shows, at its size.
std::unique_ptr<Staged> moreSheet(const Variant& variant) {
  auto staged = std::make_unique<Window>(variant, SidebarItem::home);
  staged->button("overflow")->click();
  settle();
  // Only the sheet is drawn, but it was opened from the main window, which staged keeps alive
  // along with it.
  staged->subject = staged->window->moreSheet();
  return staged;
}

template <typename Screen>
std::unique_ptr<Staged> sheet(const Variant& variant) {
  auto service = std::make_unique<PreviewService>(variant.status, variant.texts, false);
  // Called before the screen exists, so the screen starts out with the full data and needs no
  // later notice.
  service->callsArrive();
  auto staged = std::make_unique<Framed>(variant.scheme, [&service] { return new Screen(*service); });
  // Moves ownership, not the object: the service keeps its address, so the reference the screen
  // received stays valid.
  staged->service = std::move(service);
  return staged;
}

// A worker's request as the main window's confirmation sheet presents it.
std::unique_ptr<Staged> card(const Variant& variant, const kit::ConfirmationRequest& sample) {
  // The conditional yields a copy in both cases, which is then moved into the window's service.
  auto request = variant.texts == Texts::long_ ? lengthened(sample) : sample;
  auto staged = std::make_unique<Window>(variant, SidebarItem::home, false, std::move(request));
  // Read after the constructor has returned, because the request arrives there and the sheet is
  // presented in answer to it.
  staged->subject = staged->window->confirmationSheet();
  return staged;
}

struct Onboarding final : Staged {
  Onboarding(const Variant& variant, int step) : Staged(variant.scheme) {
    auto* view = new OnboardingView(PreviewSamples::permissionFixture(), {}, {}, [] {});
    window.reset(AppUI::makeOnboardingWindow(view));
    // Steps count from 1, so step 3 takes two clicks. They happen before the window is shown, and
    // step 1 takes none.
    for (int i = 1; i < step; ++i) view->mainButton()->click();
    window->show();
    settle();
    subject = window.get();
  }
  ~Onboarding() override { window.reset(); }
  std::unique_ptr<QMainWindow> window;
};

std::unique_ptr<Staged> onboarding(const Variant& variant, int step) {
  return std::make_unique<Onboarding>(variant, step);
}

// The alert a client's Connect ends with, as the application opens it.
struct AlertBox final : Staged {
  explicit AlertBox(const Variant& variant) : Staged(variant.scheme) {
    AlertPresenter::Alert alert;
    alert.title = "Connection ready";
    alert.message = "Cursor: config updated.";
    box.reset(QtAlertPresenter::makeBox(alert));
    // The unique_ptr owns the box. If Qt also deleted it on closing, it would be freed twice.
    box->setAttribute(Qt::WA_DeleteOnClose, false);
    box->show();
    settle();
    subject = box.get();
  }
  ~AlertBox() override { box.reset(); }
  std::unique_ptr<QMessageBox> box;
};

}  // namespace

// previous_ is initialised before the body runs, so it holds the palette from before the scheme
// was applied.
Staged::Staged(ColorScheme scheme) : previous_(QApplication::palette()) { applyAppearance(scheme); }

// Runs after the derived struct has destroyed its window, so the next scene starts from the
// earlier palette. Nothing but the palette is put back.
Staged::~Staged() { QApplication::setPalette(previous_); }

// Makes the part of a file name after the scene's name. With both flags, ready, dark, 960 × 640
// and long texts give "ready-dark-960x640-long"; with neither flag and the preview texts, light
// gives just "light".
QString Variant::suffix(bool withWindow, bool withStatus) const {
  QString text = withStatus ? qstr(kit::toString(status)) + "-" : QString();
  text += scheme == ColorScheme::dark ? "dark" : "light";
  if (withWindow) text += QString("-%1x%2").arg(window.width()).arg(window.height());
  if (texts == Texts::long_) text += "-long";
  return text;
}

// Built on the first call and kept, so references to the scenes stay valid. The two flags tell
// whether a scene differs by window size and by status. Names go into file names, so two scenes
// with the same one would overwrite each other's pictures.
const std::vector<Scene>& all() {
  static const std::vector<Scene> list = [] {
    std::vector<Scene> scenes = {
        {"live", true, true, [](const Variant& v) { return tab(v, SidebarItem::home); }},
        {"activity", true, true, [](const Variant& v) { return tab(v, SidebarItem::activity); }},
        {"flows", true, true, [](const Variant& v) { return tab(v, SidebarItem::flows); }},
        {"flows-detail", true, true, flowDetail},
        {"access", true, true, [](const Variant& v) { return tab(v, SidebarItem::access); }},
        {"tools", true, true, [](const Variant& v) { return tab(v, SidebarItem::automations); }},
        {"clients", true, true, [](const Variant& v) { return tab(v, SidebarItem::settings); }},
        {"chat-empty", true, true, [](const Variant& v) { return chat(v, false); }},
        {"chat-conversation", true, true, [](const Variant& v) { return chat(v, true); }},
        {"more-sheet", false, false, moreSheet},
        {"account-sheet", false, false, sheet<AccountScreen>},
        {"gallery-sheet", false, false, sheet<GalleryScreen>},
        {"card-shell", false, false, [](const Variant& v) { return card(v, PreviewSamples::shellRequest()); }},
        {"card-trash", false, false, [](const Variant& v) { return card(v, PreviewSamples::fileRequest()); }},
        {"card-trash-held", false, false,
         [](const Variant& v) {
           auto held = PreviewSamples::fileRequest();
           // Changed on a copy, so the card-trash scene above keeps the sample's own setting.
           held.requiresHold = true;
           return card(v, held);
         }},
        {"card-cleanup", false, false, [](const Variant& v) { return card(v, PreviewSamples::cleanupRequest()); }},
        {"alert-connect", false, false, [](const Variant& v) { return std::make_unique<AlertBox>(v); }},
    };
    for (int step = 1; step <= 8; ++step) {
      // The step is captured by value, since the function is called long after the loop variable
      // is gone.
      scenes.push_back({"onboarding-" + std::to_string(step), false, false,
                        [step](const Variant& v) { return onboarding(v, step); }});
    }
    return scenes;
  }();
  return list;
}

std::vector<QSize> windowSizes() {
  // The order matters: variantsOf() uses the first size for scenes that are not drawn by size.
  return {{960, 640}, {DeckWindow::minimumWidth, DeckWindow::minimumHeight}};
}

std::vector<AgentStatus> statuses() {
  return {AgentStatus::offline, AgentStatus::ready,   AgentStatus::observing,
          AgentStatus::acting,  AgentStatus::waiting, AgentStatus::paused,
          AgentStatus::confirmationRequired, AgentStatus::blocked, AgentStatus::verifying,
          AgentStatus::failed,  AgentStatus::emergencyStopped};
}

std::vector<Variant> variantsOf(const Scene& scene, const std::vector<AgentStatus>& wanted) {
  std::vector<Variant> variants;
  // A scene that looks the same in every status is drawn once, as in ready,
  // so several renderers given one status each draw it once between them.
  std::vector<AgentStatus> shown = wanted;
  // With acting and paused wanted, such a scene gets no variants at all; with ready and acting it
  // gets those for ready alone.
  if (!scene.byStatus) {
    const bool readyWanted = std::ranges::find(wanted, AgentStatus::ready) != wanted.end();
    shown = readyWanted ? std::vector<AgentStatus>{AgentStatus::ready} : std::vector<AgentStatus>{};
  }
  const std::vector<QSize> sizes = scene.bySize ? windowSizes() : std::vector<QSize>{windowSizes().front()};
  // Each status and size gives four variants, two texts by two schemes. For ready and acting that
  // makes 2 × 2 × 4 = 16 for a scene drawn by size and status, and 4 for one drawn by neither.
  for (auto status : shown)
    for (auto size : sizes)
      for (auto texts : {Texts::preview, Texts::long_})
        for (auto scheme : {ColorScheme::light, ColorScheme::dark}) variants.push_back({status, scheme, size, texts});
  return variants;
}

// Runs what is waiting until the widgets have caught up. Queued work can post events and events
// can queue more work, hence several rounds. Three is a fixed limit, so a longer chain would need
// another call.
void settle() {
  for (int i = 0; i < 3; ++i) {
    MainQueue::drain();
    QApplication::processEvents();
    // processEvents() leaves deferred deletions alone, so they are sent here; otherwise widgets
    // dropped with deleteLater() could still be found by findChild().
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

}  // namespace nurlo::ui::scenes
