/*
 * Runs the chat with the language model, one exchange at a time. send() records the request and
 * starts a worker thread, where complete() gets a reply from generate() and posts it back to the
 * main queue. The messages, the busy flag and the observers sit in a State without a lock, so they
 * are to be used on the main queue's thread only. The session belongs to the worker, and joining
 * the previous thread before the next starts keeps two exchanges from using it together. Replies
 * are checked against the tool names MacActions recorded while the model answered.
 */
#include "assistant/on_device_assistant.h"

#include <random>

#include "assistant/assistant_tools.h"
#include "assistant/mac_actions.h"
#include "assistant/reply_checks.h"
#include "support/main_queue.h"
#include "support/thread_annotations.h"
#include "support/unicode_text.h"

namespace nurlo {

using kit::OnDeviceChatMessage;

namespace {

const std::string kInstructions =
    "You control this Mac with tools. Never say you clicked, stopped, or opened something unless a tool returned "
    "it.\n"
    "Questions like \"what can you do\" get a short answer in chat. Do not write a note or open an app for that.\n"
    "click presses a named button in an app. open_url opens a named site. write_note only when asked, with facts "
    "you read.";

const std::string kPushbackLead =
    "The user says you did not actually do it. Use tools now. Open the app, click the control with click, and "
    "only then reply with what the tool returned.";

const std::string kRePrompt =
    "You have not finished. Do not claim success. Call click, open_app, or open_url. Reply only after a tool "
    "result.";

const std::string kBlankReply = "I could not finish that on the Mac. Try again, or confirm if a prompt appears.";

// With the first prompt, one generate() asks the model at most three times.
constexpr int kRePrompts = 2;

kit::Uuid randomUuid() {
  // The generator is shared by all callers, hence the lock. Each 64-bit draw fills eight bytes of
  // the id, lowest byte first.
  static Mutex mutex;
  static std::mt19937_64 generator GUARDED_BY(mutex){std::random_device{}()};
  MutexLock lock(mutex);
  kit::Uuid id;
  for (size_t i = 0; i < id.bytes.size(); i += 8) {
    uint64_t bits = generator();
    for (size_t j = 0; j < 8; ++j) id.bytes[i + j] = static_cast<uint8_t>(bits >> (8 * j));
  }
  // Marks the id as a random (version 4) UUID: the high half of byte 6 becomes 4 and the top two
  // bits of byte 8 become 10, so 0xFF turns into 0x4F and 0xBF.
  id.bytes[6] = static_cast<uint8_t>((id.bytes[6] & 0x0F) | 0x40);
  id.bytes[8] = static_cast<uint8_t>((id.bytes[8] & 0x3F) | 0x80);
  return id;
}

bool containsAny(const std::string& text, std::initializer_list<std::string_view> parts) {
  for (std::string_view part : parts) {
    if (text.find(part) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

// Held by a shared pointer so that blocks waiting in the main queue can keep a weak one and notice
// that the assistant is gone.
struct OnDeviceAssistant::State {
  bool available = false;
  std::string statusLine;
  std::vector<OnDeviceChatMessage> messages;
  bool busy = false;
  kit::ObserverList observers;
};

OnDeviceAssistant::OnDeviceAssistant(LanguageModel& model, MacActions& actions)
    : model_(model), actions_(actions), tools_(AssistantTools::make(actions)), state_(std::make_shared<State>()) {
  refreshAvailability();
  // The change is handled on the main queue, where State may be touched. The block tests the weak
  // pointer before it uses `this`, which holds as long as the assistant is destroyed on that same
  // thread.
  model_.onAvailabilityChange([weak = std::weak_ptr<State>(state_), this] {
    MainQueue::post([weak, this] {
      if (weak.lock()) refreshAvailability();
    });
  });
}

OnDeviceAssistant::~OnDeviceAssistant() {
  // The callback goes first, so no new refresh is asked for. The worker uses the session, the
  // tools and `actions_`, so it has to be stopped and joined before the members are destroyed.
  model_.onAvailabilityChange(nullptr);
  if (exchange_.joinable()) {
    exchange_.request_stop();
    exchange_.join();
  }
}

bool OnDeviceAssistant::available() const { return state_->available; }
std::string OnDeviceAssistant::statusLine() const { return state_->statusLine; }
const std::vector<OnDeviceChatMessage>& OnDeviceAssistant::messages() const { return state_->messages; }
bool OnDeviceAssistant::busy() const { return state_->busy; }

kit::ObserverList::Token OnDeviceAssistant::subscribe(kit::ObserverList::Observer observer) {
  return state_->observers.subscribe(std::move(observer));
}

void OnDeviceAssistant::unsubscribe(kit::ObserverList::Token token) { state_->observers.unsubscribe(token); }

void OnDeviceAssistant::refreshAvailability() {
  bool available = false;
  std::string status;
  switch (model_.availability()) {
    case LanguageModelAvailability::available:
      available = true;
      break;
    case LanguageModelAvailability::deviceNotEligible:
      status = "This Mac does not support Apple Intelligence.";
      break;
    case LanguageModelAvailability::notEnabled:
      // No settings pane turns the model on here: the app asks the server
      // its environment names as it starts, or none.
      status = "Set NURLO_ASSISTANT_ENDPOINT to a local model server, then start Nurlo again.";
      break;
    case LanguageModelAvailability::modelNotReady:
      status = "Apple Intelligence is still downloading.";
      break;
    case LanguageModelAvailability::unavailable:
      status = "Apple Intelligence is not available.";
      break;
  }
  State& state = *state_;
  // Observers are told only when something differs, so repeated refreshes with the same result
  // stay silent.
  if (state.available == available && state.statusLine == status) return;
  state.available = available;
  state.statusLine = std::move(status);
  state.observers.notify();
}

void OnDeviceAssistant::send(std::string_view text) {
  std::string request = UnicodeText::trimmed(text);
  State& state = *state_;
  // Blank text, an unavailable model or a running exchange drops the request without a message.
  // `busy` is what keeps the join below from waiting for a whole exchange.
  if (request.empty() || !state.available || state.busy) return;
  state.messages.push_back({randomUuid(), OnDeviceChatMessage::Role::user, request});
  state.busy = true;
  state.observers.notify();
  // The previous exchange has posted its reply; it only has to end.
  if (exchange_.joinable()) exchange_.join();
  exchange_ = std::jthread([this, request](std::stop_token stop) { complete(request, stop); });
}

void OnDeviceAssistant::complete(const std::string& text, std::stop_token stop) {
  // A pushback goes on in the model's last session, whose transcript still
  // holds whatever it read from outside.
  actions_.beginExchange(session_ && ReplyChecks::isPushback(text));
  // One bound for all of it: the try, its re-prompts and the second try
  // share the model's time, so the chat is never left working for a
  // multiple of it.
  const LanguageModelExchange exchange(stop, std::chrono::steady_clock::now());
  auto reply = generate(text, exchange);
  // generate() keeps the session for a pushback, so it has to be dropped here, or the second try
  // would go on in the one that failed. A requested stop gets no second try.
  if (!reply && !stop.stop_requested()) {
    // The first error is never shown: a fresh session gets one more try.
    session_.reset();
    reply = generate(text, exchange);
  }
  // Reached after success, failure and stop alike, so whatever was granted for the session ends
  // with the exchange.
  actions_.endExchange();
  std::string answer = reply ? *reply : explain(reply.error());
  // The block holds no `this`; if the assistant is gone by the time it runs, the reply is dropped.
  // The answer is added and `busy` cleared before the one notification, so observers see both
  // together.
  MainQueue::post([weak = std::weak_ptr<State>(state_), answer = std::move(answer)] {
    auto state = weak.lock();
    if (!state) return;
    state->messages.push_back({randomUuid(), OnDeviceChatMessage::Role::assistant, answer});
    state->busy = false;
    state->observers.notify();
  });
}

// The pointer is borrowed: `session_` owns the session, and a reset of it leaves the pointer
// dangling. An existing session is returned without asking about availability again.
std::expected<LanguageModelSession*, std::string> OnDeviceAssistant::makeSession() {
  if (session_) return session_.get();
  if (model_.availability() != LanguageModelAvailability::available) {
    return std::unexpected(std::string(kUnavailableError));
  }
  session_ = model_.makeSession(kInstructions, tools_);
  return session_.get();
}

std::expected<std::string, std::string> OnDeviceAssistant::generate(const std::string& text,
                                                                    const LanguageModelExchange& exchange) {
  bool pushback = ReplyChecks::isPushback(text);
  // A pushback continues the session, so the model sees what it claimed.
  if (!pushback) session_.reset();
  auto session = makeSession();
  if (!session) return std::unexpected(session.error());
  actions_.clearToolsUsed();
  std::string prompt = pushback ? kPushbackLead + "\n\n" + text : text;
  // Taken before the model is asked, so that toolsUsedSince() gives the names of the tools called
  // for this answer alone.
  size_t mark = actions_.toolsUsedCount();
  auto response = (*session)->respond(prompt, exchange);
  if (!response) return std::unexpected(response.error());
  std::string reply = *response;
  std::vector<std::string> tools = actions_.toolsUsedSince(mark);
  for (int i = 0; i < kRePrompts; ++i) {
    // Reply and tool names are replaced as a pair in each round, so a claim is judged by the tools
    // run for that very reply and not by earlier ones.
    if (!ReplyChecks::looksUnfinished(text, reply, tools)) break;
    mark = actions_.toolsUsedCount();
    auto again = (*session)->respond(kRePrompt, exchange);
    // A failed re-prompt isn't an error of the exchange: the earlier reply stands, and the session
    // is dropped so that a later pushback starts a new one.
    if (!again) {
      session_.reset();
      break;
    }
    reply = *again;
    tools = actions_.toolsUsedSince(mark);
  }
  if (UnicodeText::trimmed(reply).empty()) return kBlankReply;
  return reply;
}

std::string OnDeviceAssistant::explain(const std::string& description) {
  std::string lowered = UnicodeText::lowercased(description);
  // The parts are lower case to match the lowered text, and the first group that fits wins:
  // "Context window exceeded" is answered as running out of room. Anything unmatched is shown with
  // its description in brackets.
  if (containsAny(lowered, {"context", "exceeded", "error -1"})) {
    return "The on-device model ran out of room. Try that again.";
  }
  if (containsAny(lowered, {"guardrail", "unsafe"})) return "Apple Intelligence blocked that request.";
  return "Apple Intelligence hit an error. Try again. (" + description + ")";
}

}  // namespace nurlo
