#include "workflow/workflow_recorder.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <utility>
#include <nlohmann/json.hpp>

#include "accessibility/element_registry.h"
#include "config/server_config.h"
#include "mcp/json_rpc.h"
#include "platform/system_clock.h"
#include "session/session_manager.h"
#include "support/graphemes.h"
#include "support/json_reader.h"
#include "support/json_text.h"
#include "support/number_text.h"
#include "support/user_date_format.h"
#include "workflow/workflow_capture.h"
#include "workflow/workflow_step_description.h"
#include "workflow/workflow_step_secrets.h"
#include "workflow/workflow_store.h"

namespace nurlo {
namespace {

constexpr const char* kUntitled = "Untitled workflow";
static_assert(WorkflowRecorder::kMaxOpenCaptures == WorkflowStore::kKeptPending);
constexpr std::array<std::string_view, 4> kCoordinateTools = {"Click", "Move", "Drag", "Scroll"};

bool contains(const auto& list, std::string_view name) { return std::ranges::find(list, name) != list.end(); }

std::string redactionMark(size_t length) { return "[redacted " + std::to_string(length) + "]"; }

std::string redactionMark(const mcp::Value& value) {
  return redactionMark(value.is_string() ? Graphemes::count(value.get_ref<const std::string&>()) : 0);
}

// An id argument as the registry counts: integers as they are, floating
// point truncated toward zero; none for other kinds and for numbers that
// name no id at all.
std::optional<int64_t> idArgument(const mcp::Value& arguments, const char* name) {
  auto found = arguments.find(name);
  if (found == arguments.end()) return std::nullopt;
  if (found->is_number_integer()) return found->get<int64_t>();
  if (found->is_number_unsigned()) {
    const uint64_t value = found->get<uint64_t>();
    if (value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return static_cast<int64_t>(value);
  }
  if (found->is_number_float()) {
    const double value = std::trunc(found->get<double>());
    if (!std::isfinite(value) || value < -9.2e18 || value > 9.2e18) return std::nullopt;
    return static_cast<int64_t>(value);
  }
  return std::nullopt;
}

bool isNumber(const mcp::Value& arguments, const char* name) {
  auto found = arguments.find(name);
  return found != arguments.end() && found->is_number();
}

// The whole text read as a finite double, as a number literal is written: an
// optional sign, digits, a point, an exponent. The reader also takes "inf"
// and "nan" in any spelling, which stay texts: no argument sends a number
// JSON cannot carry, and a word typed as "nan" is still that word.
std::optional<double> wholeNumber(const std::string& text) {
  if (text.empty()) return std::nullopt;
  const char* first = text.data();
  const char* last = first + text.size();
  if (*first == '+') {
    ++first;
    if (first == last || *first == '-') return std::nullopt;
  }
  double value = 0;
  auto [end, error] = std::from_chars(first, last, value);
  if (error != std::errc() || end != last || !std::isfinite(value)) return std::nullopt;
  return value;
}

size_t written(std::string_view text) { return JsonText::compactStringSize(text); }

// A step as a document keeps it: its arguments in order, each value whole
// while the step stays within `stepBound` and, for a long value, while
// `room` holds it; its mark once it does not.
struct KeptStep {
  WorkflowStep step;
  bool fits = false;  // within its bound, which even its marks may pass
  size_t bytes = 0;   // its arguments and selector as written, costs included
};

template <typename Made>
KeptStep keptWithin(Made made, size_t& room, size_t stepBound) {
  // The step with every value hidden that may be, and what keeping each of
  // those whole adds to it.
  size_t stored = made.fixedBytes;
  for (const auto& [name, mark] : made.marks) stored += mark.markedBytes;
  const bool fits = stored <= stepBound;
  for (auto& [name, text] : made.step.arguments) {
    auto mark = made.marks.find(name);
    if (mark == made.marks.end()) continue;
    const size_t whole = mark->second.wholeBytes;
    const bool isLong = whole > WorkflowRecorder::kLongArgumentBytes;
    if (fits && stored - mark->second.markedBytes + whole <= stepBound && (!isLong || whole <= room)) {
      stored = stored - mark->second.markedBytes + whole;
      if (isLong) room -= whole;
    } else {
      text = std::move(mark->second.text);  // a copy would keep the value's buffer
    }
  }
  return {std::move(made.step), fits, stored};
}

WorkflowDocument newDocument(std::string name, std::chrono::system_clock::time_point at) {
  WorkflowDocument document;
  document.version = 1;
  document.id = newUUID();
  document.name = std::move(name);
  document.createdAt = at;
  return document;
}

}  // namespace

// A step as made before the recorder's lock is taken, every value whole and
// the marks of those not yet hidden ready, each counted as written, so that
// a document out of room for one puts its mark in without reading the value
// again under the lock.
struct WorkflowRecorder::MadeStep {
  struct Mark {
    std::string text;
    size_t wholeBytes = 0;   // the value's field as written
    size_t markedBytes = 0;  // the mark's
  };
  WorkflowStep step;
  std::map<std::string, Mark> marks;  // by argument name
  size_t fixedBytes = 0;              // the selector, the names and the values always hidden
};

struct WorkflowRecorder::OpenCapture {
  Mutex lock;  // taken after the recorder's
  // Steps are only added, each shared as it is with every state the
  // writer takes.
  WorkflowPendingCapture state GUARDED_BY(lock);
  size_t room GUARDED_BY(lock) = kMaxCapturedLongBytes;  // for long values
  size_t left GUARDED_BY(lock) = 0;                      // for steps
};

// An explicit recording and the session whose calls it takes.
struct WorkflowRecorder::Recording {
  WorkflowDocument document;
  std::weak_ptr<MCPSession> owner;
  size_t room = kMaxLongArgumentBytes;  // for long values
  size_t left = kMaxRecordedBytes;      // for steps
  size_t leftOut = 0;                   // calls past its bound, once full
};

namespace {

// A recording's session is gone once its client has left: another may
// then start one in its place.
bool isOpen(const std::shared_ptr<MCPSession>& session) {
  auto& sessions = SessionManager::shared();
  return session && sessions.find(session->id) == session && !sessions.snapshot(session).endedAt;
}

}  // namespace

WorkflowRecorder& WorkflowRecorder::shared() {
  static SystemClock clock;
  static WorkflowRecorder* recorder =
      new WorkflowRecorder(WorkflowStore::shared(), ElementRegistry::shared(), clock, [] {
        const std::shared_ptr<const ServerConfig> config = sharedActiveConfig();
        return Settings{config->policy.captureWorkflows, config->policy.captureIdleGap};
      });
  return *recorder;
}

WorkflowRecorder::WorkflowRecorder(WorkflowStore& store, ElementRegistry& registry, Clock& clock,
                                   SettingsSource settings)
    : store_(store), registry_(registry), clock_(clock), settings_(std::move(settings)) {}

WorkflowRecorder::~WorkflowRecorder() = default;

// ---- explicit recording ------------------------------------------------------

ToolText WorkflowRecorder::start(std::optional<std::string> name, const ToolCallContext& context) {
  std::string chosen = name.value_or(kUntitled);
  // A call that comes after its client's session was removed starts
  // nothing: its recording would belong to no client that could stop it,
  // and none could replace it.
  std::shared_ptr<MCPSession> caller = SessionManager::shared().find(context.sessionID);
  if (!caller) return ToolText::failed("This client's session has ended; nothing was recorded.");
  {
    MutexLock guard(lock_);
    if (active_) {
      std::shared_ptr<MCPSession> owner = active_->owner.lock();
      if (owner != caller && isOpen(owner)) {
        return ToolText::refused(
            "Another client is recording a workflow, and one recording runs at a time. Start again once it "
            "stops.");
      }
    }
    active_ = std::make_unique<Recording>();
    active_->document = newDocument(chosen, std::chrono::system_clock::now());
    active_->owner = caller;
    // Its own fields take their part of its file first: the name is the client's.
    const size_t header = kRecordingHeaderBytes + written(chosen);
    active_->left = kMaxRecordedBytes > header ? kMaxRecordedBytes - header : 0;
  }
  return "Recording workflow \"" + chosen +
         "\". Semantic actions will be stored as selectors rather than coordinates where possible.";
}

ToolText WorkflowRecorder::stop(const ToolCallContext& context) {
  std::shared_ptr<MCPSession> caller = SessionManager::shared().find(context.sessionID);
  std::unique_ptr<Recording> recording;
  {
    MutexLock guard(lock_);
    if (caller && active_ && active_->owner.lock() == caller) recording.swap(active_);
  }
  if (!recording) return ToolText::failed("No workflow is being recorded.");
  ToolText reply = store_.withLock([&] {
    store_.assertLocked();
    return store_.save(recording->document);
  });
  if (reply.succeeded() && recording->leftOut > 0) {
    reply.text += " It holds the calls up to " + std::to_string(kMaxRecordedBytes / (1024 * 1024)) +
                  " MiB, all that a recording keeps: the " + std::to_string(recording->leftOut) +
                  " calls after them were not recorded.";
  }
  return reply;
}

// ---- recording calls ---------------------------------------------------------

std::optional<std::string> WorkflowRecorder::record(const std::string& tool, const std::optional<mcp::Value>& arguments,
                                                    const std::string&, const ToolCallContext& context,
                                                    bool intoSecureField) {
  if (tool.starts_with("workflow_")) return std::nullopt;
  if (context.replaying) return std::nullopt;

  // A look-around call joins a capture without a step of its own: its step
  // is made only for an explicit recording, which most calls find idle.
  const bool lookaround = WorkflowCapture::isLookaround(tool);
  std::optional<MadeStep> made;
  if (!lookaround) made = make(tool, arguments, intoSecureField);
  const Settings settings = settings_();
  const Clock::TimePoint now = clock_.now();

  std::optional<std::string> captureId;
  std::shared_ptr<OpenCapture> changed;
  {
    MutexLock guard(lock_);
    // Only the calls of the session that started the recording; made under
    // the lock at need: the registry it reads takes no lock of ours.
    if (std::shared_ptr<MCPSession> owner = active_ ? active_->owner.lock() : nullptr;
        owner && owner == SessionManager::shared().find(context.sessionID)) {
      Recording& recording = *active_;
      const size_t cost = kStepCostBytes + written(tool);
      const size_t bound = recording.left > cost ? std::min(kMaxStepArgumentsBytes, recording.left - cost) : 0;
      std::optional<KeptStep> kept;
      if (recording.leftOut == 0) {
        kept = keptWithin(made ? *made : make(tool, arguments, intoSecureField), recording.room, bound);
      }
      if (kept && kept->fits && recording.left > cost) {
        recording.left -= cost + kept->bytes;
        recording.document.steps.push_back(std::move(kept->step));
      } else {
        ++recording.leftOut;
      }
    }
    if (!settings.captureWorkflows) return std::nullopt;

    const auto idle = std::chrono::duration<double>(settings.captureIdleGap);
    // A capture past its gap is closed; its session's next action opens
    // another, and its last pending file stays where it is.
    std::erase_if(captures_, [&](const auto& entry) { return now - entry.second.lastAt > idle; });
    auto mine = captures_.find(context.sessionID.value_or(std::string()));

    if (lookaround) {
      if (mine == captures_.end()) return std::nullopt;
      mine->second.lastAt = now;
      MutexLock held(mine->second.open->lock);
      return mine->second.open->state.document.id;
    }

    size_t room = kMaxCapturedLongBytes;
    size_t left = 0;
    std::optional<std::string> client;
    if (mine != captures_.end()) {
      MutexLock held(mine->second.open->lock);
      room = mine->second.open->room;
      left = mine->second.open->left;
    } else {
      // A new capture's own fields take their part of its file first.
      auto& sessions = SessionManager::shared();
      client = sessions.snapshot(sessions.session(context.sessionID)).clientName;
      const size_t header = kCaptureHeaderBytes + written(*client);
      left = kMaxCapturedBytes > header ? kMaxCapturedBytes - header : 0;
    }
    // A step costs its file more than its arguments: so many steps of
    // none fill a capture too.
    const size_t cost = kStepCostBytes + written(tool);
    const size_t bound = left > cost ? std::min(kMaxCapturedStepBytes, left - cost) : 0;
    auto [kept, fits, bytes] = keptWithin(std::move(*made), room, bound);
    if (!fits || left <= cost) {
      // A capture that is full takes no more while the calls go on; no
      // capture keeps a call whose names alone pass a step's bound.
      if (mine != captures_.end() && bound < kMaxCapturedStepBytes) mine->second.lastAt = now;
      return std::nullopt;
    }
    const size_t stored = cost + bytes;
    if (mine == captures_.end()) {
      if (captures_.size() >= kMaxOpenCaptures) {
        captures_.erase(std::ranges::min_element(captures_, {}, [](const auto& entry) { return entry.second.lastAt; }));
      }
      auto opened = std::make_shared<OpenCapture>();
      {
        MutexLock held(opened->lock);
        opened->state.document = newCandidate(kept, std::chrono::system_clock::now(), std::move(client));
      }
      mine = captures_.emplace(context.sessionID.value_or(std::string()), SessionCapture{std::move(opened), now}).first;
    }
    OpenCapture& capture = *mine->second.open;
    MutexLock held(capture.lock);
    capture.room = room;
    capture.left = left - stored;
    capture.state.steps.push_back(std::make_shared<const WorkflowStep>(std::move(kept)));
    mine->second.lastAt = now;
    captureId = capture.state.document.id;
    changed = mine->second.open;
  }
  // The writer takes the state it finds when it comes to write, one per
  // write however many actions it catches up on; the steps in it are
  // shared, not copied.
  store_.savePendingAsync(*captureId, [changed = std::move(changed)] {
    MutexLock guard(changed->lock);
    return std::optional<WorkflowPendingCapture>(changed->state);
  });
  return captureId;
}

WorkflowStep WorkflowRecorder::step(const std::string& tool, const std::optional<mcp::Value>& arguments) const {
  size_t room = SIZE_MAX;
  return keptWithin(make(tool, arguments), room, kMaxStepArgumentsBytes).step;
}

size_t WorkflowRecorder::selectorBytes(const std::optional<ElementSelector>& selector) {
  if (!selector) return 0;
  // Its key and braces take a field's cost twice over.
  size_t bytes = 2 * kFieldCostBytes + written("selector");
  for (const auto& [name, field] : {std::pair{"role", &selector->role}, std::pair{"title", &selector->title},
                                    std::pair{"identifier", &selector->identifier},
                                    std::pair{"bundleId", &selector->bundleId},
                                    std::pair{"windowTitle", &selector->windowTitle}}) {
    if (*field) bytes += kFieldCostBytes + written(name) + written(**field);
  }
  return bytes;
}

WorkflowRecorder::MadeStep WorkflowRecorder::make(const std::string& tool, const std::optional<mcp::Value>& arguments,
                                                  bool intoSecureField) const {
  MadeStep made;
  made.step.tool = tool;
  made.step.coordinateDependent = contains(kCoordinateTools, tool);
  made.step.timeout = 10;
  if (!arguments || !arguments->is_object()) return made;

  // Every argument the call had is there, and no other.
  for (const auto& [name, value] : arguments->items()) {
    made.fixedBytes += kFieldCostBytes + written(name);
    const bool id = name == "elementId" || name == "windowId";
    if ((intoSecureField && !id) || WorkflowStepSecrets::hides(name, value)) {
      std::string mark = redactionMark(value);
      made.fixedBytes += written(mark);
      made.step.arguments[name] = std::move(mark);
      continue;
    }
    std::string text = encode(value);
    std::string mark = redactionMark(Graphemes::count(text));
    const size_t markedBytes = written(mark);
    made.marks[name] = {std::move(mark), written(text), markedBytes};
    made.step.arguments[name] = std::move(text);
  }
  // The element id names the element itself; the window id is a fall-back
  // only when no element id number was given at all.
  if (isNumber(*arguments, "elementId")) {
    if (auto id = idArgument(*arguments, "elementId")) made.step.selector = registry_.selector(*id);
  } else if (isNumber(*arguments, "windowId")) {
    if (auto id = idArgument(*arguments, "windowId")) made.step.selector = registry_.selector(*id);
  }
  made.fixedBytes += selectorBytes(made.step.selector);
  return made;
}

// ---- values as text ----------------------------------------------------------

std::string WorkflowRecorder::encode(const mcp::Value& value) {
  switch (value.type()) {
    case mcp::Value::value_t::boolean:
      return value.get<bool>() ? "true" : "false";
    case mcp::Value::value_t::number_integer:
      return std::to_string(value.get<int64_t>());
    case mcp::Value::value_t::number_unsigned:
      return std::to_string(value.get<uint64_t>());
    case mcp::Value::value_t::number_float: {
      const double number = value.get<double>();
      return std::isfinite(number) ? NumberText::decimal(number) : "NaN";
    }
    case mcp::Value::value_t::string:
      return value.get<std::string>();
    case mcp::Value::value_t::array:
    case mcp::Value::value_t::object:
      try {
        return JsonText::compact(value);
      } catch (const nlohmann::json::exception&) {
        return {};  // text that is not UTF-8 cannot be written as JSON
      }
    default:
      return {};
  }
}

mcp::Value WorkflowRecorder::decode(const std::string& text) {
  if (text == "true") return true;
  if (text == "false") return false;
  if (text.starts_with("[") || text.starts_with("{")) {
    // Recorded from a client's arguments, so within a message's depth; text
    // deeper than that stays text.
    if (auto parsed = JsonReader::read(text, mcp::JsonRpc::kMaxNestingDepth)) return std::move(*parsed);
  }
  if (text.empty()) return nullptr;
  if (auto number = wholeNumber(text)) return *number;
  return text;
}

WorkflowDocument WorkflowRecorder::newCandidate(const WorkflowStep& firstStep, std::chrono::system_clock::time_point at,
                                                std::optional<std::string> capturedFrom) {
  std::string sentence = workflowStepDescription(firstStep).plain;
  // One character may hold thousands of combining marks: no more bytes
  // than as many characters of the longest kind take.
  std::string named = Graphemes::prefix(sentence, kLongestCaptureSentence, 4 * kLongestCaptureSentence);
  if (named.size() < sentence.size()) named += "\u2026";
  WorkflowDocument document = newDocument(std::move(named) + " \u2014 " + UserDateFormat::dayMonthTime(at), at);
  document.capturedFrom = std::move(capturedFrom);
  return document;
}

}  // namespace nurlo
