// What the chat panel costs the main thread for one exchange as the
// conversation grows: a message of the user's and the assistant's reply,
// each published, laid out and drawn, on the offscreen platform. Prints, at
// every hundredth exchange, the main thread's processor time an exchange
// took over the last hundred, and the process's resident memory.
// With --reopen, what opening the chat again costs the main thread over a
// conversation of that many messages (2,000 unless given): the panel built,
// laid out and drawn anew, each round, with the median of the rounds and the
// resident memory the open panel adds.
// Usage: chat_bench [exchanges]
//        chat_bench --reopen [messages] [rounds]
#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/cpu_seconds.h"
#include "support/offscreen_widgets.h"
#include "support/main_queue.h"
#include "ui/mock/mock_agent_service.h"
#include "ui/mock/random_uuid.h"
#include "ui/widgets/appearance.h"
#include "ui/widgets/on_device_chat_panel.h"

namespace {

using namespace nurlo;
using namespace nurlo::ui;
using Role = kit::OnDeviceChatMessage::Role;

// The assistant: a message sent is taken, and answered when told.
class ChatService final : public MockAgentService {
 public:
  ChatService() : MockAgentService(kit::AgentStatus::ready) {}
  bool onDeviceAssistantAvailable() const override { return true; }
  const std::vector<kit::OnDeviceChatMessage>& onDeviceMessages() const override { return messages_; }
  bool onDeviceBusy() const override { return busy_; }
  void sendOnDeviceAssistant(const std::string& text) override { add(Role::user, text, true); }
  void reply(const std::string& text) { add(Role::assistant, text, false); }

 private:
  void add(Role role, const std::string& text, bool busy) {
    messages_.push_back({randomUuid(), role, text});
    busy_ = busy;
    notifyChanged();
  }
  std::vector<kit::OnDeviceChatMessage> messages_;
  bool busy_ = false;
};

// Lays out and draws what changed, as the event loop would before the next
// input.
void settle() {
  MainQueue::drain();
  QEventLoop loop;
  QTimer::singleShot(0, &loop, &QEventLoop::quit);
  loop.exec();
  QApplication::processEvents();
}

long residentKiB();

// Opens the chat over a conversation of `messages`, `rounds` times, as the
// title row's Chat does: a new panel, shown, laid out and drawn.
int reopen(int messages, int rounds) {
  ChatService service;
  for (int number = 1; number <= messages / 2; ++number) {
    service.sendOnDeviceAssistant("Open Notes and write down the number " + std::to_string(number) + ".");
    service.reply("Notes is open, and the note says " + std::to_string(number) + ".");
  }
  QWidget host;
  host.setPalette(paletteFor(ColorScheme::light));
  auto* column = new QVBoxLayout(&host);
  column->setContentsMargins(0, 0, 0, 0);
  host.resize(420, 520);
  host.show();
  settle();
  std::printf("%9s %5s %18s %12s\n", "messages", "round", "main thread (s)", "panel MB");
  std::vector<double> spent;
  for (int round = 1; round <= rounds; ++round) {
    const long before = residentKiB();
    const double began = bench::threadSeconds();
    auto* panel = new OnDeviceChatPanel(service, DeckTheme(ColorScheme::light), [] {}, nullptr, &host);
    column->addWidget(panel);
    panel->show();
    settle();
    settle();
    spent.push_back(bench::threadSeconds() - began);
    std::printf("%9d %5d %18.3f %12.1f\n", static_cast<int>(service.onDeviceMessages().size()), round,
                spent.back(), (residentKiB() - before) / 1024.0);
    std::fflush(stdout);
    delete panel;
    settle();
  }
  std::sort(spent.begin(), spent.end());
  std::printf("median %.3f s of the main thread to open the chat over %d messages\n", spent[spent.size() / 2],
              static_cast<int>(service.onDeviceMessages().size()));
  return 0;
}

long residentKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool reopening = argc > 1 && std::string(argv[1]) == "--reopen";
  const int exchanges = !reopening && argc > 1 ? std::max(100, std::atoi(argv[1])) : 1000;
  bench::choosePlatform();
  int qtArgc = 1;
  QApplication app(qtArgc, argv);
  bench::styleAsTheApplication();
  if (reopening) return reopen(argc > 2 ? std::max(2, std::atoi(argv[2])) : 2000, argc > 3 ? std::max(1, std::atoi(argv[3])) : 5);

  ChatService service;
  QWidget host;
  host.setPalette(paletteFor(ColorScheme::light));
  auto* column = new QVBoxLayout(&host);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(new OnDeviceChatPanel(service, DeckTheme(ColorScheme::light), [] {}, nullptr, &host));
  host.resize(420, 520);
  host.show();
  settle();

  std::printf("%9s %9s %16s %12s\n", "exchanges", "messages", "ms per exchange", "resident MB");
  double spent = 0;
  for (int exchange = 1; exchange <= exchanges; ++exchange) {
    const double began = bench::threadSeconds();
    service.sendOnDeviceAssistant("Open Notes and write down the number " + std::to_string(exchange) + ".");
    settle();
    service.reply("Notes is open, and the note says " + std::to_string(exchange) + ".");
    settle();
    spent += bench::threadSeconds() - began;
    if (exchange % 100 == 0) {
      std::printf("%9d %9d %16.1f %12.1f\n", exchange, 2 * exchange, spent * 10, residentKiB() / 1024.0);
      std::fflush(stdout);
      spent = 0;
    }
  }
  return 0;
}
