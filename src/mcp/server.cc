#include "mcp/server.h"

#include <algorithm>
#include <thread>

#include <fmt/format.h>

#include "support/escaped_failure.h"
#include "support/json_text.h"
#include "support/worker_pool.h"

namespace nurlo::mcp {
namespace {

JsonRpc::Error invalidParams() { return JsonRpc::Error{JsonRpc::kInvalidParams, "Invalid params", std::nullopt}; }

// The member as text: none when absent, an invalid-params error when it is
// there but not a string.
std::optional<std::string> optionalText(const Value& object, const char* name) {
  auto member = object.find(name);
  if (member == object.end() || member->is_null()) return std::nullopt;
  if (!member->is_string()) throw invalidParams();
  return member->get<std::string>();
}

// Runs a handler and turns whatever it throws into the JSON-RPC answer.
Value answerOf(const Value& id, const std::function<Value()>& handler) {
  try {
    return JsonRpc::result(id, handler());
  } catch (const JsonRpc::Error& failure) {
    return JsonRpc::error(id, failure.code, failure.message, failure.data);
  } catch (...) {
    return JsonRpc::error(id, JsonRpc::kInternalError, EscapedFailure::describe(std::current_exception()));
  }
}

// The answer to a request whose result is wire text already, members in the
// order the value form writes them.
std::variant<Value, WireAnswer> serializedAnswerOf(const Value& id,
                                                   const std::function<void(std::string& result)>& handler) {
  try {
    // Room for a short result up front: most answers need no second allocation.
    std::string answer;
    answer.reserve(256);
    answer += R"({"id":)";
    answer += JsonText::wire(id);
    answer += R"(,"jsonrpc":"2.0","result":)";
    handler(answer);
    answer += '}';
    return WireAnswer{std::move(answer), id};
  } catch (const JsonRpc::Error& failure) {
    return JsonRpc::error(id, failure.code, failure.message, failure.data);
  } catch (...) {
    return JsonRpc::error(id, JsonRpc::kInternalError, EscapedFailure::describe(std::current_exception()));
  }
}

// The answer as wire text, with the id it answers beside it.
WireAnswer wireAnswerOf(std::variant<Value, WireAnswer>&& answer) {
  if (auto* wire = std::get_if<WireAnswer>(&answer)) return std::move(*wire);
  const Value& value = std::get<Value>(answer);
  return {JsonText::wire(value), value.value("id", Value())};
}

std::string wireOf(std::variant<Value, WireAnswer>&& answer) {
  if (auto* wire = std::get_if<WireAnswer>(&answer)) return std::move(wire->text);
  return JsonText::wire(std::get<Value>(answer));
}

// An error answer written as text around its error member's text: a batch
// may hold millions of them.
WireAnswer errorAnswer(const std::string& error, const Value& id) {
  std::string answer = R"({"error":)";
  answer.reserve(error.size() + 64);
  answer += error;
  answer += R"(,"id":)";
  answer += JsonText::wire(id);
  answer += R"(,"jsonrpc":"2.0"})";
  return {std::move(answer), id};
}

std::string errorText(int code, std::string_view message) {
  return JsonText::wire(JsonRpc::error(nullptr, code, message)["error"]);
}

// Which bound a batch has passed: that of its own answers, or that of the
// answers its connection's batches hold together.
enum class Bound { own, held };

// The refusal of a batch's request past a bound.
WireAnswer batchRefusal(Bound bound, const Value& id) {
  static const std::string own = errorText(JsonRpc::kBatchBound, JsonRpc::kBatchRefusal);
  static const std::string held = errorText(JsonRpc::kServerBusy, JsonRpc::kHeldBatchesRefusal);
  return errorAnswer(bound == Bound::own ? own : held, id);
}

// The refusal of a call past those a batch may begin.
WireAnswer callsRefusal(const Value& id) {
  static const std::string error = errorText(JsonRpc::kBatchBound, JsonRpc::kBatchCallsRefusal);
  return errorAnswer(error, id);
}

// The answer to a member that is no request, notification or response.
WireAnswer invalidRequest(const JsonRpc::Message& read) {
  static const std::string error = errorText(JsonRpc::kInvalidRequest, "Invalid Request");
  static const std::string unreadable = errorText(JsonRpc::kInvalidRequest, JsonRpc::kUnreadableValueRefusal);
  return errorAnswer(read.holdsUnreadable ? unreadable : error, read.id);
}

// The answer to a request of a batch that ran but comes once a bound has
// been passed.
WireAnswer leftOutAnswer(Bound bound, const Value& id) {
  static const std::string own = errorText(JsonRpc::kAnswerLeftOut, JsonRpc::kBatchLeftOut);
  static const std::string held = errorText(JsonRpc::kAnswerLeftOut, JsonRpc::kHeldBatchesLeftOut);
  return errorAnswer(bound == Bound::own ? own : held, id);
}

// The one error that answers the members of a batch left past the bounds.
Value restRefusal(Bound bound, size_t requests, size_t invalid) {
  if (bound == Bound::own) {
    return JsonRpc::error(nullptr, JsonRpc::kBatchBound,
                          fmt::format(fmt::runtime(JsonRpc::kBatchRestRefusal), requests, invalid));
  }
  return JsonRpc::error(nullptr, JsonRpc::kServerBusy,
                        fmt::format(fmt::runtime(JsonRpc::kHeldBatchesRestRefusal), requests, invalid));
}

// A batch's answers, written into one array as each comes.
struct Batch {
  enum class Stage {
    open,      // its requests run
    refusing,  // its answers have passed their bound: each request is refused
    closed,    // its refusals have too, or nobody is left to take them: members are left unanswered
  };
  struct Standing {
    Stage stage;
    Bound bound;  // the one passed, unless open
  };
  Batch(size_t members, std::shared_ptr<std::atomic<size_t>> heldTogether)
      : remaining(members), heldTogether(std::move(heldTogether)) {}
  ~Batch() { releaseHeld(); }

  Standing standing() EXCLUDES(mutex) {
    MutexLock lock(mutex);
    if (letGo) return {Stage::closed, Bound::own};
    if (closedBy) return {Stage::closed, *closedBy};
    const size_t together = heldTogether->load();
    if (answers.size() > JsonRpc::kLongestBatchAnswer + JsonRpc::kLongestBatchRefusals) {
      closedBy = Bound::own;
    } else if (together > JsonRpc::kLongestHeldBatches + JsonRpc::kLongestBatchRefusals) {
      closedBy = Bound::held;
    }
    if (closedBy) return {Stage::closed, *closedBy};
    if (answers.size() > JsonRpc::kLongestBatchAnswer) return {Stage::refusing, Bound::own};
    if (together > JsonRpc::kLongestHeldBatches) return {Stage::refusing, Bound::held};
    return {Stage::open, Bound::own};
  }
  // Whether a further call may begin; counted when it may.
  bool beginCall() EXCLUDES(mutex) {
    MutexLock lock(mutex);
    if (calls == JsonRpc::kMostBatchCalls) return false;
    ++calls;
    return true;
  }
  // Members left to the closing error, of which `requests` are requests and
  // `invalid` invalid; all but one are counted done here, that one to be
  // answered with nothing.
  void leaveUnanswered(size_t members, size_t requests, size_t invalid) EXCLUDES(mutex) {
    MutexLock lock(mutex);
    restRequests += requests;
    restInvalid += invalid;
    remaining -= members - 1;
  }
  // Counts an answer's bytes among those the connection's batches hold.
  void holdMore(size_t bytes) REQUIRES(mutex) {
    held += bytes;
    heldTogether->fetch_add(bytes);
  }
  void releaseHeld() {
    if (held > 0) heldTogether->fetch_sub(std::exchange(held, 0));
  }
  // Nobody is left to take its answer: what it holds goes now, and nothing more is kept.
  void letAnswersGo() EXCLUDES(mutex) {
    // Freed once the lock is let go.
    std::string dropped;
    std::shared_ptr<AnswerHold> released;
    MutexLock lock(mutex);
    letGo = true;
    dropped.swap(answers);
    released.swap(hold);
    releaseHeld();
  }

  Mutex mutex;
  size_t remaining GUARDED_BY(mutex);
  std::string answers GUARDED_BY(mutex);
  size_t restRequests GUARDED_BY(mutex) = 0;
  size_t restInvalid GUARDED_BY(mutex) = 0;
  size_t calls GUARDED_BY(mutex) = 0;
  bool letGo GUARDED_BY(mutex) = false;
  std::optional<Bound> closedBy GUARDED_BY(mutex);
  std::shared_ptr<AnswerHold> hold GUARDED_BY(mutex);
  // What of `answers` counts among the connection's held batch answers;
  // touched under `mutex`, or once nothing else holds the batch.
  size_t held = 0;
  const std::shared_ptr<std::atomic<size_t>> heldTogether;
};

Value valueOf(std::variant<Value, WireAnswer>&& answer) {
  if (auto* value = std::get_if<Value>(&answer)) return std::move(*value);
  return Value::parse(std::get<WireAnswer>(answer).text);
}

}  // namespace

std::shared_ptr<Server> Server::make(Implementation info, std::string instructions, Capabilities capabilities,
                                     Configuration configuration) {
  return std::shared_ptr<Server>(
      new Server(std::move(info), std::move(instructions), capabilities, configuration));
}

Server::Server(Implementation info, std::string instructions, Capabilities capabilities, Configuration configuration)
    : info_(std::move(info)),
      instructions_(std::move(instructions)),
      capabilities_(capabilities),
      configuration_(configuration) {}

void Server::registerHandler(std::string method, Handler handler, bool concurrent) {
  routes_[std::move(method)] = Route{std::move(handler), {}, concurrent};
}

void Server::registerSerializedHandler(std::string method, SerializedHandler handler, bool concurrent) {
  routes_[std::move(method)] = Route{{}, std::move(handler), concurrent};
}

void Server::registerCancellableHandler(std::string method, CancellableHandler handler) {
  routes_[std::move(method)] = Route{{}, {}, true, std::move(handler)};
}

void Server::setInitializeHook(InitializeHook hook) { initializeHook_ = std::move(hook); }

void Server::cancel(const Value& params) {
  if (!params.is_object()) return;
  auto requestId = params.find("requestId");
  if (requestId == params.end() || !(requestId->is_string() || requestId->is_number())) return;
  std::stop_source stop(std::nostopstate);
  {
    MutexLock lock(inFlightMutex_);
    auto found = cancellations_.find(requestId->dump());
    if (found == cancellations_.end()) return;
    stop = found->second.stop;
  }
  stop.request_stop();
  std::optional<Call> dropped;
  {
    MutexLock lock(callsMutex_);
    auto waiting = std::ranges::find_if(waitingCalls_, [&](const Call& call) { return call.stop == stop; });
    if (waiting != waitingCalls_.end()) {
      dropped = std::move(*waiting);
      waitingCalls_.erase(waiting);
    }
  }
  if (dropped) runNotBegun(std::move(*dropped));
}

Value Server::capabilitiesJson() const {
  Value capabilities = Value::object();
  if (capabilities_.tools) capabilities["tools"] = {{"listChanged", capabilities_.toolsListChanged}};
  if (capabilities_.resources) {
    capabilities["resources"] = {{"subscribe", capabilities_.resourcesSubscribe},
                                 {"listChanged", capabilities_.resourcesListChanged}};
  }
  return capabilities;
}

Value Server::initializeResult(const Value& params) {
  if (!params.is_object()) throw invalidParams();
  std::string requested = optionalText(params, "protocolVersion").value_or("");
  ClientInfo client;
  if (auto info = params.find("clientInfo"); info != params.end() && !info->is_null()) {
    if (!info->is_object()) throw invalidParams();
    client.name = optionalText(*info, "name").value_or("");
    client.version = optionalText(*info, "version").value_or("");
  }
  Value clientCapabilities = Value::object();
  if (auto capabilities = params.find("capabilities"); capabilities != params.end() && !capabilities->is_null()) {
    if (!capabilities->is_object()) throw invalidParams();
    clientCapabilities = *capabilities;
  }
  Handshake expected = Handshake::none;
  if (!handshake_.compare_exchange_strong(expected, Handshake::underway)) {
    throw JsonRpc::Error{JsonRpc::kInvalidRequest, "Server already initialized", std::nullopt};
  }
  try {
    if (initializeHook_) initializeHook_(client, clientCapabilities);
  } catch (...) {
    handshake_ = Handshake::none;
    throw;
  }
  handshake_ = Handshake::done;
  Value result = {
      {"protocolVersion", isSupportedProtocolVersion(requested) ? requested : std::string(kLatestProtocolVersion)},
      {"capabilities", capabilitiesJson()},
      {"serverInfo", info_},
  };
  if (!instructions_.empty()) result["instructions"] = instructions_;
  return result;
}

void Server::handleText(std::string_view text, const Reply& reply) {
  auto message = JsonRpc::parse(text);
  if (!message) {
    reply(JsonRpc::error(JsonRpc::refusedId(text, message.error()), message.error().code, message.error().message));
    return;
  }
  handle(std::move(*message), reply);
}

void Server::handle(Value message, const Reply& reply) {
  dispatch(std::move(message), [reply](std::optional<Outgoing> answer) {
    if (answer) reply(valueOf(std::move(*answer)));
  });
}

void Server::handleWire(Value message, const WireReply& reply, std::shared_ptr<WaitAllowance> waits) {
  dispatch(
      std::move(message),
      [reply](std::optional<Outgoing> answer) {
        // Empty when nothing is to be answered: every request in it was cancelled.
        reply(answer ? wireOf(std::move(*answer)) : std::string());
      },
      nullptr, waits);
}

void Server::dispatch(Value message, const Answer& reply, const HandOn* handOn,
                      const std::shared_ptr<WaitAllowance>& waits) {
  if (!message.is_array()) {
    handleOne(JsonRpc::read(std::move(message)), reply, handOn, waits);
    return;
  }
  if (message.empty()) {
    reply(JsonRpc::error(nullptr, JsonRpc::kInvalidRequest, "Invalid Request"));
    return;
  }
  // A batch is answered with one array once every member has been handled,
  // each answer written into it as it comes and counted: once the array
  // passes the bound, no further request of the batch is begun, and once
  // its refusals have taken their room too, the members left are answered
  // together by one error at its end. The same holds for the answers the
  // connection's batches hold together until their last member is answered.
  // Over a connection that counts them, its answers count as ones its client
  // has not taken yet.
  auto batch = std::make_shared<Batch>(message.size(), heldBatchAnswers_);
  const Answer collect = [batch, reply](std::optional<Outgoing> answer) {
    // Written out before the lock is taken: a value's text takes a while.
    // Calls running at once may all answer past the bound, each as long as
    // a call may answer: one that comes once the answers have passed it is
    // kept to the line that says it ran, under the id carried beside it.
    constexpr size_t kShort = 1024;
    std::optional<WireAnswer> written;
    if (answer) written = wireAnswerOf(std::move(*answer));
    std::string leftOut;  // the text a line stands for, freed once the lock is let go
    std::string answers;
    size_t restRequests = 0, restInvalid = 0;
    Bound closedBy = Bound::own;
    std::shared_ptr<AnswerHold> hold;
    bool last = false;
    size_t kept = 0;
    {
      MutexLock lock(batch->mutex);
      if (written && !batch->letGo) {
        if (written->text.size() > kShort) {
          std::optional<Bound> passed;
          if (batch->answers.size() > JsonRpc::kLongestBatchAnswer) {
            passed = Bound::own;
          } else if (batch->heldTogether->load() > JsonRpc::kLongestHeldBatches) {
            passed = Bound::held;
          }
          if (passed) {
            leftOut.swap(written->text);
            written->text = leftOutAnswer(*passed, written->id).text;
          }
        }
        batch->answers += batch->answers.empty() ? '[' : ',';
        batch->answers += written->text;
        kept = written->text.size() + 1;
        batch->holdMore(kept);
      }
      last = --batch->remaining == 0;
      if (last) {
        answers = std::move(batch->answers);
        if (!batch->letGo) {
          restRequests = batch->restRequests;
          restInvalid = batch->restInvalid;
          closedBy = batch->closedBy.value_or(Bound::own);
        }
        hold = std::move(batch->hold);
        batch->releaseHeld();
      } else if (kept > 0) {
        hold = batch->hold;
      }
    }
    if (!last) {
      // Counted outside the lock: a connection closed to make room tells
      // its batch to let go, and that may be this one.
      if (hold && !hold->grow(kept)) batch->letAnswersGo();
      return;
    }
    // Handed on, they count as the connection's own from here.
    hold.reset();
    if (restRequests + restInvalid > 0) {
      answers += answers.empty() ? '[' : ',';
      answers += JsonText::wire(restRefusal(closedBy, restRequests, restInvalid));
    }
    if (answers.empty()) {
      reply(std::nullopt);
      return;
    }
    answers += ']';
    reply(WireAnswer{std::move(answers), Value()});
  };
  if (waits) {
    auto hold = waits->holdAnswers([weak = std::weak_ptr(batch)] {
      if (auto held = weak.lock()) held->letAnswersGo();
    });
    MutexLock lock(batch->mutex);
    batch->hold = std::move(hold);
  }
  const BatchRefusal refuse = [batch, collect](const Value& id, BatchMember member) {
    if (member == BatchMember::call) {
      if (batch->beginCall()) return false;
      collect(callsRefusal(id));
      return true;
    }
    const auto [stage, bound] = batch->standing();
    switch (stage) {
      case Batch::Stage::open:
        return false;
      case Batch::Stage::refusing:
        if (member != BatchMember::request) return false;
        collect(batchRefusal(bound, id));
        return true;
      case Batch::Stage::closed:
        batch->leaveUnanswered(1, member == BatchMember::request, member == BatchMember::invalid);
        collect(std::nullopt);
        return true;
    }
    return false;
  };
  for (size_t member = 0; member < message.size(); ++member) {
    // The rest is only told apart, not handled: a message of millions of
    // members costs little more than its parse.
    if (batch->standing().stage == Batch::Stage::closed) {
      size_t requests = 0, invalid = 0;
      for (size_t rest = member; rest < message.size(); ++rest) {
        // Anything but an object naming a method, a result or an error is
        // invalid at a glance; such an object gives up what it holds as it
        // is read, with nothing copied.
        Value& left = message[rest];
        const bool glance = !left.is_object() ||
                            (!left.contains("method") && !left.contains("result") && !left.contains("error"));
        const auto kind = glance ? JsonRpc::Kind::invalid : JsonRpc::read(std::move(left)).kind;
        switch (kind) {
          case JsonRpc::Kind::request:
            ++requests;
            break;
          case JsonRpc::Kind::invalid:
            ++invalid;
            break;
          case JsonRpc::Kind::notification:
          case JsonRpc::Kind::response:
            break;
        }
      }
      batch->leaveUnanswered(message.size() - member, requests, invalid);
      collect(std::nullopt);
      return;
    }
    handleOne(JsonRpc::read(std::move(message[member])), collect, nullptr, waits, refuse);
  }
}

void Server::handleOne(JsonRpc::Message read, const Answer& done, const HandOn* handOn,
                       const std::shared_ptr<WaitAllowance>& waits, const BatchRefusal& refuseInBatch) {
  switch (read.kind) {
    case JsonRpc::Kind::invalid:
      if (refuseInBatch && refuseInBatch(read.id, BatchMember::invalid)) return;
      done(invalidRequest(read));
      return;
    case JsonRpc::Kind::response:
      done(std::nullopt);
      return;
    case JsonRpc::Kind::notification:
      // Notifications need no answer; a cancellation stops its request.
      if (read.method == "notifications/cancelled") cancel(read.params);
      done(std::nullopt);
      return;
    case JsonRpc::Kind::request:
      break;
  }
  const Value& id = read.id;
  const std::string& method = read.method;
  // A batch whose answers have passed their bound begins none of its further
  // requests; a call that waits for a thread is looked at again as it begins.
  if (refuseInBatch && refuseInBatch(id, BatchMember::request)) return;

  if (method == "initialize") {
    done(answerOf(id, [&] { return initializeResult(read.params); }));
    return;
  }
  if (method == "ping") {
    // Written as text: no value is built only to be written.
    done(serializedAnswerOf(id, [](std::string& result) { result += "{}"; }));
    return;
  }
  if (configuration_.strict && !initialized()) {
    done(JsonRpc::error(id, JsonRpc::kInvalidRequest, "Server not initialized"));
    return;
  }
  auto route = routes_.find(method);
  if (route == routes_.end()) {
    done(JsonRpc::error(id, JsonRpc::kMethodNotFound, "Method not found: " + method));
    return;
  }
  // The route's answer to the params, whatever the handler throws.
  auto respond = [](const Route& route, const Value& id, Value& params, CallStop stop = {}) -> Outgoing {
    if (route.cancellable) {
      return serializedAnswerOf(id, [&](std::string& result) { route.cancellable(params, result, stop); });
    }
    if (route.serialized) {
      return serializedAnswerOf(id, [&](std::string& result) { route.serialized(params, result); });
    }
    return answerOf(id, [&] { return route.handler(params); });
  };
  if (!route->second.concurrent) {
    done(respond(route->second, id, read.params));
    return;
  }
  // A call costs what it costs whatever becomes of its answer.
  if (refuseInBatch && refuseInBatch(id, BatchMember::call)) return;
  // A cancellable request is known by its id until it is answered; a second
  // request with the same id in flight takes the name over.
  std::optional<std::string> cancelKey;
  std::stop_source stopSource(std::nostopstate);
  if (route->second.cancellable) {
    cancelKey = id.dump();
    stopSource = std::stop_source();
  }
  // Whether the server stopped the call for want of a place to wait.
  auto stoppedByServer = std::make_shared<bool>(false);
  // Whether it was stopped because nobody was left to take its answer.
  auto stoppedGone = std::make_shared<std::atomic<Gone>>(Gone::no);
  {
    MutexLock lock(inFlightMutex_);
    ++inFlight_;
    if (cancelKey) cancellations_.insert_or_assign(*cancelKey, Cancellation{stopSource, stoppedGone});
  }
  auto finished = [self = shared_from_this(), cancelKey, stopSource] {
    bool completed;
    {
      MutexLock lock(self->inFlightMutex_);
      if (cancelKey) {
        auto found = self->cancellations_.find(*cancelKey);
        if (found != self->cancellations_.end() && found->second.stop == stopSource) {
          self->cancellations_.erase(found);
        }
      }
      completed = --self->inFlight_ == 0 && !self->reading_;
    }
    // Only the end of everything is waited for: no waiter is woken per call.
    if (completed) self->inFlightDone_.notify_all();
  };
  // Answers the call and counts it done, whatever happens.
  auto answer = [respond, stopSource, refuseInBatch, stoppedByServer, stoppedGone, left = clientLeft_.get_token(),
                 ended = sessionEnded_.get_token(),
                 waits](const Route& route, const Value& id, Value& params, const Answer& done, const auto& finished) {
    try {
      if (!refuseInBatch || !refuseInBatch(id, BatchMember::request)) {
        // Looked at on the call's own thread once it has run: a stop after
        // this changes nothing of its answer, and one before it is answered
        // with how far the call got.
        auto byServer = [stoppedByServer, stoppedGone]() -> std::optional<std::string> {
          Gone why = Gone::no;
          if (stoppedGone->compare_exchange_strong(why, Gone::answered)) return std::nullopt;
          if (why == Gone::answered) return std::nullopt;
          *stoppedByServer = true;
          return std::string(goneWords(why));
        };
        // Looked at only by a call that will not begin. A stop already
        // requested says by whom it was (the server says why first); one
        // not yet is the server's once its client has gone.
        auto beforeItBegan = [stopSource, stoppedGone, waits, ended]() -> std::optional<std::string> {
          Gone why = stoppedGone->load();
          if (why == Gone::no && !stopSource.stop_requested()) {
            const Gone now = waits && waits->hasLeft() ? Gone::client
                             : ended.stop_requested() ? Gone::session
                                                      : Gone::no;
            if (now != Gone::no && stoppedGone->compare_exchange_strong(why, now)) why = now;
          }
          if (why == Gone::no || why == Gone::answered) return std::nullopt;
          return std::string(notRunReason(why));
        };
        Outgoing outgoing =
            respond(route, id, params, CallStop{stopSource.get_token(), left, byServer, beforeItBegan});
        if (const Gone why = stoppedGone->load(); why != Gone::no && why != Gone::answered && !*stoppedByServer) {
          // Its client may still read (it shut only its sending side).
          done(goneAnswer(id, why));
        } else {
          // A request the client cancelled is not answered at all; one the
          // server stopped is answered how far it got.
          const bool cancelled = stopSource.stop_requested() && !*stoppedByServer;
          done(cancelled ? std::nullopt : std::optional<Outgoing>(std::move(outgoing)));
        }
      }
    } catch (...) {
      EscapedFailure::report("a request's thread");
    }
    finished();
  };
  // The reader answers the call itself: the call skips a hand-off to a
  // thread of its own, and a long one still holds up no later message. Not
  // while its client is behind: the call then waits for it to catch up.
  if (!bounded() && handOn && !(transport_ && transport_->behind()) && (*handOn)()) {
    answer(route->second, id, read.params, done, finished);
    return;
  }
  const WorkerPool::Lane lane =
      configuration_.laneOf ? configuration_.laneOf(method, read.params) : WorkerPool::Lane::any;
  Call call{[answer, route = route->second, id, done, finished](Value& params) {
              answer(route, id, params, done, finished);
            },
            std::move(read.params),
            {},
            // No thread to run it on (the process is out of threads): answer now.
            [id, done, finished] {
              finished();
              EscapedFailure::report("starting a request's thread");
              done(JsonRpc::error(id, JsonRpc::kInternalError, EscapedFailure::describe(std::current_exception())));
            },
            stopSource,
            [id, done, finished, stoppedGone] {
              const Gone why = stoppedGone->load();
              done(why == Gone::no || why == Gone::answered ? std::nullopt
                                                             : std::optional<Outgoing>(goneAnswer(id, why)));
              finished();
            },
            waits,
            {},
            lane,
            stoppedByServer,
            stoppedGone};
  if (!bounded()) {
    startCall(std::move(call));
    return;
  }
  enter(std::move(call), [id, done, finished](const std::string& busy) {
    finished();
    done(JsonRpc::error(id, JsonRpc::kServerBusy, busy));
  });
}

void Server::enter(Call call, const std::function<void(const std::string&)>& refuse, bool mayAwaitClient) {
  std::string busy;
  switch (admit(call, busy)) {
    case Admission::run:
      startCall(std::move(call));
      return;
    case Admission::queued:
      return;
    case Admission::unplaced:
      if (mayAwaitClient) {
        // Refused while whose call it is was being found out: it is admitted
        // again as its client's once that is known.
        auto held = std::make_shared<Call>(std::move(call));
        auto waits = held->waits;
        if (waits->whenClientKnown([self = shared_from_this(), held, refuse] {
              self->enter(std::move(*held), refuse, false);
            })) {
          return;
        }
        // Known meanwhile.
        enter(std::move(*held), refuse, false);
        return;
      }
      [[fallthrough]];
    case Admission::refused:
      refuse(busy);
      return;
  }
}

Server::Admission Server::admit(Call& call, std::string& busy) {
  MutexLock lock(callsMutex_);
  // Calls start in the order they came: none passes one already waiting.
  if (waitingCalls_.empty() && runningCalls_ < configuration_.maxConcurrentCalls) {
    call.client = call.waits ? call.waits->clientKey() : std::string();
    if (configuration_.shared && !configuration_.shared->startCall(call.client)) {
      busy = fmt::format("Server busy: the calls of all sessions together have taken the {} places they share, "
                         "and {}{}. Send it again once some have been answered.",
                         configuration_.shared->bounds().runningCalls, configuration_.shared->whyRefused(call.client),
                         workingCalls_ > 0 ? fmt::format(" (this session has {} at work)", workingCalls_) : "");
      // Refused while whose call it is was being found out: it may be taken
      // in as its client's once that is known.
      return call.client.empty() && call.waits ? Admission::unplaced : Admission::refused;
    }
    ++runningCalls_;
    ++workingCalls_;
    return Admission::run;
  }
  if (configuration_.maxWaitingCalls > 0 && waitingCalls_.size() >= configuration_.maxWaitingCalls) {
    busy = fmt::format("Session busy: this session already runs {} calls and {} more wait for their turn. Send "
                       "more once some have been answered.",
                       runningCalls_, waitingCalls_.size());
    return Admission::refused;
  }
  // Waiting for its turn, it holds its client's connection as a call that
  // waits does.
  auto turn = WaitTicket::take(call.waits);
  if (!turn) {
    busy = call.waits->refusal(WaitAllowance::Kind::wait);
    return Admission::unplaced;
  }
  call.queued = std::move(*turn);
  // Started by one of the connection's own calls as it ends, in its place.
  call.paramsText = call.params.dump(-1, ' ', false, Value::error_handler_t::replace);
  call.params = Value();
  if (call.waits) call.goneWatch = goneWatchOf(call.waits);
  waitingCalls_.push_back(std::move(call));
  return Admission::queued;
}

std::optional<Server::Call> Server::nextWaitingCall(const std::string& client, bool placed) {
  std::vector<Call> dropped;
  std::optional<Call> next;
  {
    MutexLock lock(callsMutex_);
    while (!waitingCalls_.empty() && !next) {
      Call call = std::move(waitingCalls_.front());
      waitingCalls_.pop_front();
      call.queued.release();
      // Its client has gone, or its session ended: it is dropped as a
      // cancelled call is, and told so should its client still read.
      const Gone why = goneFrom(call);
      if (why != Gone::no) {
        if (call.stoppedGone) call.stoppedGone->store(why);
        dropped.push_back(std::move(call));
      }
      else next = std::move(call);
    }
    if (!next) {
      if (placed) {
        if (configuration_.shared) configuration_.shared->endCall(client);
        --workingCalls_;
      }
      --runningCalls_;
    } else {
      // It goes on in the ending call's place, as its own client's.
      next->client = next->waits ? next->waits->clientKey() : std::string();
      if (configuration_.shared) {
        if (placed) {
          configuration_.shared->passCall(client, next->client);
        } else {
          // Started in the place of a call that held none: counted again,
          // as a call back from its wait is.
          configuration_.shared->resumeCall(next->client);
        }
      }
      if (!placed) ++workingCalls_;
    }
  }
  if (next) next->goneWatch.reset();
  for (auto& call : dropped) runNotBegun(std::move(call));
  return next;
}

std::shared_ptr<Server::GoneWatch> Server::goneWatchOf(const std::shared_ptr<WaitAllowance>& waits) {
  std::weak_ptr<GoneWatch>& held = goneWatches_[waits.get()];
  if (auto watch = held.lock()) return watch;
  // Its client's going is heard on whatever thread sees it (and here, under
  // this lock, should it have gone already): the watch only hands the drop
  // to the pool, so it takes no lock, and ending it never waits on one.
  auto watch = std::make_shared<GoneWatch>(waits->clientGone(), std::function<void()>([weak = weak_from_this()] {
    try {
      WorkerPool::shared().post([weak] {
        if (auto self = weak.lock()) self->dropGoneWaiting();
      });
    } catch (...) {
      // No thread to drop them on: they are dropped when a call ahead ends.
    }
  }));
  held = watch;
  // The watches of connections whose calls have all left the queue go as
  // the table grows (this one, held, stays).
  if (goneWatches_.size() > 64) std::erase_if(goneWatches_, [](const auto& entry) { return entry.second.expired(); });
  return watch;
}

void Server::dropGoneWaiting() {
  std::vector<Call> dropped;
  {
    MutexLock lock(callsMutex_);
    for (auto waiting = waitingCalls_.begin(); waiting != waitingCalls_.end();) {
      const Gone why = goneFrom(*waiting);
      if (why == Gone::no) {
        ++waiting;
        continue;
      }
      waiting->queued.release();
      if (waiting->stoppedGone) waiting->stoppedGone->store(why);
      dropped.push_back(std::move(*waiting));
      waiting = waitingCalls_.erase(waiting);
    }
  }
  for (auto& call : dropped) {
    call.goneWatch.reset();
    runNotBegun(std::move(call));
  }
}

Server::Gone Server::goneFrom(const Call& call) const {
  if (call.waits && call.waits->clientGone().stop_requested()) return Gone::client;
  // A client that no longer takes its answers (a stdio client that closed
  // its output) has gone, though the worker has yet to say so.
  if (transport_ && transport_->outputFailure()) return Gone::left;
  return sessionEnded_.stop_requested() ? Gone::session : Gone::no;
}

void Server::callStepsAside(const std::string& client) {
  MutexLock lock(callsMutex_);
  if (configuration_.shared) configuration_.shared->endCall(client);
  --workingCalls_;
}

void Server::callComesBack(const std::string& client) {
  MutexLock lock(callsMutex_);
  if (configuration_.shared) configuration_.shared->resumeCall(client);
  ++workingCalls_;
}

std::expected<Server::HeldText, std::string> Server::holdText(size_t bytes) {
  MutexLock lock(callsMutex_);
  const size_t most = configuration_.maxHeldBytes;
  if (most > 0 && heldBytes_ + bytes > most) {
    return std::unexpected(fmt::format(
        "Session busy: the messages this session has in flight hold {} bytes, and this one's {} would pass its "
        "bound of {} bytes. Send more once some have been answered.",
        heldBytes_, bytes, most));
  }
  if (configuration_.shared && !configuration_.shared->holdBytes(heldBytes_, bytes)) {
    return std::unexpected(fmt::format(
        "Session busy: the messages all sessions have in flight hold too much to take this one's {} bytes now "
        "(each session may hold its even share of {} bytes). Send more once some have been answered.",
        bytes, configuration_.shared->bounds().heldBytes));
  }
  heldBytes_ += bytes;
  return HeldText(shared_from_this(), bytes);
}

void Server::releaseText(size_t bytes) {
  MutexLock lock(callsMutex_);
  if (configuration_.shared) configuration_.shared->releaseBytes(heldBytes_, bytes);
  heldBytes_ -= std::min(bytes, heldBytes_);
}

Server::HeldText& Server::HeldText::operator=(HeldText&& other) noexcept {
  if (this != &other) {
    release();
    server_ = std::move(other.server_);
    bytes_ = std::exchange(other.bytes_, 0);
  }
  return *this;
}

void Server::HeldText::release() {
  if (!server_) return;
  server_->releaseText(bytes_);
  server_.reset();
  bytes_ = 0;
}

bool Server::busy() {
  {
    MutexLock lock(inFlightMutex_);
    if (inFlight_ > 0) return true;
  }
  MutexLock lock(callsMutex_);
  return heldBytes_ > 0;
}

void Server::startCall(Call call) {
  for (;;) {
    auto owner = call.waits ? call.waits->turnOwner() : nullptr;
    std::shared_ptr<WorkerPool::Unsettled> whose;
    if (!owner && bounded()) {
      // Its client being found out, it takes its turns as its session until
      // then, and as its client from then on, if it is still queued or at work.
      owner = ownTurns_;
      if (call.waits) whose = call.waits->unsettledTurns();
    }
    const WorkerPool::Lane lane = call.lane;
    auto pending = std::make_shared<Call>(std::move(call));
    std::optional<uint64_t> serial;
    if (!bounded()) {
      MutexLock lock(callsMutex_);
      serial = ++postedSerial_;
      posted_.emplace(*serial, pending);
    }
    try {
      // The connection's calls take their turns with other clients'.
      WorkerPool::shared().post(
          [self = shared_from_this(), pending, serial] {
            if (serial && !self->takePosted(*serial)) return;
            self->runCall(std::move(*pending));
          },
          std::move(owner), lane, std::move(whose));
      return;
    } catch (...) {
      if (!serial || takePosted(*serial)) pending->fail();
    }
    // The place the refused call held goes to the next in line.
    if (!bounded()) return;
    auto next = nextWaitingCall(pending->client);
    if (!next) return;
    call = std::move(*next);
  }
}

const char* Server::goneWords(Gone why) {
  switch (why) {
    case Gone::session:
      return JsonRpc::kStoppedForSessionEnded;
    case Gone::inputClosed:
      return JsonRpc::kStoppedForInputClosed;
    case Gone::left:
      return JsonRpc::kStoppedForClientLeft;
    case Gone::no:
    case Gone::client:
    case Gone::answered:
      break;
  }
  return JsonRpc::kStoppedForClientGone;
}

const char* Server::notRunReason(Gone why) {
  switch (why) {
    case Gone::session:
      return "this request's session ended";
    case Gone::inputClosed:
      return "this worker's client closed its input and 10 seconds passed";
    case Gone::left:
      return "this worker's client left (it no longer reads what the worker writes)";
    case Gone::no:
    case Gone::client:
    case Gone::answered:
      break;
  }
  return "this request's client shut its side of the connection (or left)";
}

Value Server::goneAnswer(const Value& id, Gone why) {
  const char* words = JsonRpc::kNotRunForClientGone;
  switch (why) {
    case Gone::session:
      words = JsonRpc::kNotRunForSessionEnded;
      break;
    case Gone::inputClosed:
      words = JsonRpc::kNotRunForInputClosed;
      break;
    case Gone::left:
      words = JsonRpc::kNotRunForClientLeft;
      break;
    case Gone::no:
    case Gone::client:
    case Gone::answered:
      break;
  }
  return JsonRpc::error(id, JsonRpc::kStoppedByServer, words);
}

bool Server::parkedWhileBehind(Call& call) {
  if (bounded() || !transport_) return false;
  MutexLock lock(callsMutex_);
  // Once its client has left, the calls held back have been taken out to be
  // recorded: one held back now would be left for nobody to record.
  if (clientLeft_.stop_requested() || !transport_->behind()) return false;
  parkedCalls_.push_back(std::move(call));
  return true;
}

void Server::resumeParked() {
  std::vector<Call> parked;
  {
    MutexLock lock(callsMutex_);
    parked.swap(parkedCalls_);
  }
  for (auto& call : parked) startCall(std::move(call));
}

std::shared_ptr<Server::Call> Server::takePosted(uint64_t serial) {
  MutexLock lock(callsMutex_);
  auto found = posted_.find(serial);
  if (found == posted_.end()) return nullptr;
  auto call = std::move(found->second);
  posted_.erase(found);
  return call;
}

void Server::runNotBegun(Call call) {
  // A request that can't be stopped (none that acts) is only answered.
  if (!call.stop.stop_possible()) {
    call.drop();
    return;
  }
  call.stop.request_stop();
  try {
    if (!call.paramsText.empty()) call.params = Value::parse(std::exchange(call.paramsText, {}));
  } catch (...) {
    call.fail();
    return;
  }
  call.run(call.params);
}

void Server::runCall(Call call) {
  // Its client has left more answers untaken than it may: it starts once the
  // client catches up.
  if (parkedWhileBehind(call)) return;
  // A call that waits gives its place among the calls at work back meanwhile,
  // and takes one among the waits of its client's requests.
  struct Steps final : WorkerPool::Steps {
    explicit Steps(Server& server) : server(server) {}
    // A call whose pauses hold a place among its client's waits stays aside
    // from the calls at work, between its pauses too, until it ends.
    void aside() override {
      if (!pausingAside) server.callStepsAside(client);
    }
    void back() override {
      if (!pausingAside) comeBack();
    }
    // A wait cancelled because its client has gone or its session ended
    // only unwinds to an answer nobody takes: it comes back without taking a
    // place among the calls at work again, so a burst of such calls ending
    // at once leaves the places for clients still here.
    void comeBack() {
      if (cancel.stop_possible() && cancel.stop_requested() &&
          ((waits && waits->clientGone().stop_requested()) || server.sessionEnded_.stop_requested())) {
        cameBackUnplaced = true;
        return;
      }
      server.callComesBack(client);
    }
    std::optional<std::string> beginLongWait(WorkerPool::Waiting::Length length) override {
      const auto kind = length == WorkerPool::Waiting::Length::question ? WaitAllowance::Kind::question
                                                                        : WaitAllowance::Kind::wait;
      if (stoppedBeforeItWaits()) return waits->refusal(kind);
      auto ticket = WaitTicket::take(waits, kind);
      // Refused before its client was known, it is taken in as that
      // client's (a question waited for that already).
      if (!ticket && kind == WaitAllowance::Kind::wait) {
        waits->awaitClient();
        ticket = WaitTicket::take(waits, kind);
      }
      if (!ticket) {
        // Its client may have gone as it came (it shut its side as it sent
        // the call): then it is refused for that, not for want of room.
        stoppedBeforeItWaits();
        return waits->refusal(kind);
      }
      longWait = std::move(*ticket);
      if (kind == WaitAllowance::Kind::wait) cancelOnceGone();
      if (kind == WaitAllowance::Kind::question) {
        // Its client leaving, or its session ending, leaves nobody to answer for.
        asker = std::stop_source();
        clientLeft.emplace(waits ? waits->clientGone() : std::stop_token(), Relay{asker});
        sessionEnded.emplace(server.sessionEnded_.get_token(), Relay{asker});
      }
      return std::nullopt;
    }
    void endLongWait() override {
      clientLeft.reset();
      sessionEnded.reset();
      longWait.release();
    }
    // Pauses that have passed a moment hold a place as a Wait does, until
    // the call ends.
    std::optional<std::string> beginPausing() override {
      auto ticket = WaitTicket::take(waits);
      if (!ticket) {
        waits->awaitClient();
        ticket = WaitTicket::take(waits);
      }
      if (!ticket) return waits->stopping();
      pausing = std::move(*ticket);
      cancelOnceGone();
      server.callStepsAside(client);
      pausingAside = true;
      return std::nullopt;
    }
    void endPausing() override {
      pausing.release();
      if (std::exchange(pausingAside, false)) comeBack();
    }
    // Stopped where it has got to, as a cancellation would stop it; the
    // call itself says how far it got and why (WorkerPool::stoppedFor()).
    void pausingRefused(std::string /*words*/) override {
      if (stoppedByServer) *stoppedByServer = true;
      cancel.request_stop();
    }
    std::stop_token askerGone() override { return asker.get_token(); }
    void acting() override {
      if (waits) waits->answerOwed();
    }
    // A call that comes to wait or ask only once its client has gone, or its
    // session has ended, never begins to: it is stopped as a call that never
    // began is, and answered so by the server, never as busy. Whether it was.
    bool stoppedBeforeItWaits() {
      if (!cancel.stop_possible() || cancel.stop_requested() || !stoppedGone) return false;
      const Gone why = waits && waits->hasLeft()                  ? Gone::client
                       : server.sessionEnded_.stop_requested() ? Gone::session
                                                                 : Gone::no;
      if (why == Gone::no) return false;
      Gone none = Gone::no;
      if (!stoppedGone->compare_exchange_strong(none, why) && none == Gone::answered) return false;
      cancel.request_stop();
      return true;
    }
    // A call that waits for a client that has gone, or whose session has
    // ended, is cancelled: no answer can reach anyone.
    void cancelOnceGone() {
      if (gaveUpOnLeave || !cancel.stop_possible()) return;
      gaveUpOnLeave.emplace(waits ? waits->clientGone() : std::stop_token(),
                            GoneRelay{cancel, stoppedGone, Gone::client});
      gaveUpOnEnd.emplace(server.sessionEnded_.get_token(), GoneRelay{cancel, stoppedGone, Gone::session});
    }
    // Stops the call as its client's cancellation would, saying why, unless
    // its client cancelled it already.
    struct GoneRelay {
      std::stop_source to;
      std::shared_ptr<std::atomic<Gone>> why;
      Gone reason;
      void operator()() noexcept {
        if (why && !to.stop_requested()) {
          Gone none = Gone::no;
          // Run already, and answered as it ran: nothing is left to stop.
          if (!why->compare_exchange_strong(none, reason) && none == Gone::answered) return;
        }
        to.request_stop();
      }
    };
    struct Relay {
      std::stop_source to;
      void operator()() noexcept { to.request_stop(); }
    };
    Server& server;
    std::shared_ptr<WaitAllowance> waits;  // the running call's
    std::string client;                    // whom its place is counted for
    std::stop_source cancel{std::nostopstate};  // the running call's cancellation
    std::shared_ptr<bool> stoppedByServer;  // the running call's
    std::shared_ptr<std::atomic<Gone>> stoppedGone;  // the running call's
    WaitTicket longWait;
    WaitTicket pausing;
    bool cameBackUnplaced = false;
    bool pausingAside = false;
    std::stop_source asker{std::nostopstate};
    std::optional<std::stop_callback<Relay>> clientLeft;
    std::optional<std::stop_callback<Relay>> sessionEnded;
    std::optional<std::stop_callback<GoneRelay>> gaveUpOnLeave;
    std::optional<std::stop_callback<GoneRelay>> gaveUpOnEnd;
  } steps(*this);
  steps.waits = call.waits;
  steps.client = call.client;
  steps.cancel = call.stop;
  steps.stoppedByServer = call.stoppedByServer;
  steps.stoppedGone = call.stoppedGone;
  std::optional<WorkerPool::JobSteps> told;
  if (bounded()) told.emplace(steps);
  bool ran = true;
  try {
    if (!call.paramsText.empty()) call.params = Value::parse(std::exchange(call.paramsText, {}));
  } catch (...) {
    ran = false;
    call.fail();
  }
  // A call whose client has gone, or whose session has ended, while it
  // waited for a thread is not begun: nobody is owed what it would do. It
  // goes to its handler cancelled, so it is recorded as never run, and a
  // client that may still read is told the server stopped it.
  if (ran && call.stop.stop_possible() && !call.stop.stop_requested()) {
    if (const Gone why = goneFrom(call); why != Gone::no) {
      if (call.stoppedGone) call.stoppedGone->store(why);
      call.stop.request_stop();
    }
  }
  if (ran) call.run(call.params);
  call = {};  // its params go before the next call's are read
  told.reset();
  if (!bounded()) return;
  // The next call keeps this one's place, and takes its own turn.
  if (auto next = nextWaitingCall(steps.client, !steps.cameBackUnplaced)) startCall(std::move(*next));
}

void Server::start(std::shared_ptr<Transport> transport, InitializeHook hook) {
  if (hook) initializeHook_ = std::move(hook);
  transport_ = std::move(transport);
  {
    MutexLock lock(inFlightMutex_);
    reading_ = true;
  }
  readerTurn_ = ReaderStandby::shared().enroll([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->startReader();
  });
  transport_->whenCaughtUp([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->resumeParked();
  });
  // Detached: the thread holds the server, not the server the thread. A
  // reader that answers the last call itself may outlive every other holder,
  // and the server must not go before it returns; and once it has handed
  // reading on, nobody is left to join it, not even an exit on a stop signal.
  std::thread([self = shared_from_this()] { self->lead(); }).detach();
}

void Server::startReader() {
  auto self = shared_from_this();
  if (WorkerPool::shared().tryPost([self] { self->lead(); })) return;
  // Every pool thread is busy with a call: reading gets a thread of its own,
  // so pings and cancellations still get through. One at a time, as it may
  // answer a call itself before it hands reading on, and never while answers
  // wait for the client to take them, as what it reads would only wait behind
  // them: otherwise it reads on the pool's next free thread, so that however
  // fast lines come, the calls at work are the pool's and a few besides.
  if (!transport_->answersWaiting()) {
    if (ownReaders_.fetch_add(1) == 0) {
      try {
        std::thread([self] {
          self->lead();
          --self->ownReaders_;
        }).detach();
        return;
      } catch (...) {
        EscapedFailure::report("starting a reader");
      }
    }
    --ownReaders_;
  }
  WorkerPool::shared().post([self] { self->lead(); });
}

void Server::lead() {
  for (;;) {
    std::optional<std::string_view> text;
    try {
      text = transport_->next();
    } catch (...) {
      // The loop ends as a read error would, and the caller rebuilds it.
      EscapedFailure::report("the stdio read loop");
    }
    if (!text) break;
    if (answerRead(*text)) return;
  }
  {
    MutexLock lock(inFlightMutex_);
    reading_ = false;
  }
  // Whoever waits for the end of the input, or of everything, hears of it.
  inFlightDone_.notify_all();
}

bool Server::answerRead(std::string_view text) {
  const std::shared_ptr<Transport>& transport = transport_;
  auto send = [&transport](const Value& reply) { transport->send(JsonText::wire(reply)); };
  // A failure while handling one message costs that message alone; if it
  // escaped before an answer went out, the peer gets an internal error
  // rather than silence.
  auto answered = std::make_shared<std::atomic<bool>>(false);
  bool handedOn = false;
  uint64_t watched = 0;  // the standby's ticket while it watches the call here
  const HandOn handOn = [&] {
    // A message already waiting would wait for the moment: a reader starts
    // on it at once. The next reader holds the server, which may outlive
    // this call's owner.
    if (!transport_->hasWaitingMessage() && readerTurn_) watched = readerTurn_->begin();
    if (watched != 0) return true;
    handedOn = WorkerPool::shared().tryPost([self = shared_from_this()] { self->lead(); });
    return handedOn;
  };
  try {
    auto message = JsonRpc::parse(text);
    if (!message) {
      answered->store(true);
      send(JsonRpc::error(JsonRpc::refusedId(text, message.error()), message.error().code, message.error().message));
      return false;
    }
    dispatch(
        std::move(*message),
        [transport, answered](std::optional<Outgoing> reply) {
          if (!reply) return;
          answered->store(true);
          transport->send(wireOf(std::move(*reply)));
        },
        &handOn);
  } catch (...) {
    EscapedFailure::report("the stdio read loop");
    if (!answered->load()) {
      try {
        send(JsonRpc::error(nullptr, JsonRpc::kInternalError, EscapedFailure::describe(std::current_exception())));
      } catch (...) {
      }
    }
  }
  if (watched != 0 && !readerTurn_->end(watched)) handedOn = true;
  return handedOn;
}

void Server::waitUntilCompleted() {
  MutexLock lock(inFlightMutex_);
  while (reading_ || inFlight_ > 0) inFlightDone_.wait(lock.forWait());
}

void Server::waitUntilInputEnded() {
  MutexLock lock(inFlightMutex_);
  while (reading_) inFlightDone_.wait(lock.forWait());
}

bool Server::waitUntilCompletedFor(std::chrono::milliseconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  MutexLock lock(inFlightMutex_);
  while (reading_ || inFlight_ > 0) {
    if (inFlightDone_.wait_until(lock.forWait(), deadline) == std::cv_status::timeout) {
      return !reading_ && inFlight_ == 0;
    }
  }
  return true;
}

size_t Server::callsInFlight() {
  MutexLock lock(inFlightMutex_);
  return inFlight_;
}

void Server::clientLeft(Leaving how) {
  const Gone why = how == Leaving::inputClosed ? Gone::inputClosed : Gone::left;
  std::vector<Cancellation> calls;
  {
    MutexLock lock(inFlightMutex_);
    for (auto& [id, call] : cancellations_) calls.push_back(call);
  }
  // Why, before anything: a call whose question the leaving keeps from
  // being put finds itself stopped by the server, not by its client.
  std::vector<std::stop_source> stopping;
  for (auto& call : calls) {
    // Cancelled by its client already, or run and answered as it ran.
    if (call.stop.stop_requested()) continue;
    Gone none = Gone::no;
    if (call.gone && !call.gone->compare_exchange_strong(none, why) && none == Gone::answered) continue;
    stopping.push_back(call.stop);
  }
  // Its questions next: a call whose question the stop ends finds it
  // withdrawn, not cancelled by its client.
  clientLeft_.request_stop();
  for (auto& stop : stopping) stop.request_stop();
  std::deque<Call> dropped;
  {
    MutexLock lock(callsMutex_);
    dropped.swap(waitingCalls_);
    for (auto& call : parkedCalls_) dropped.push_back(std::move(call));
    parkedCalls_.clear();
    for (auto& [serial, call] : posted_) dropped.push_back(std::move(*call));
    posted_.clear();
  }
  // Never run: recorded so here, not when a thread comes free (the worker
  // may be gone by then), and answered so, should the client still read.
  for (auto& call : dropped) {
    Gone none = Gone::no;
    if (call.stoppedGone) call.stoppedGone->compare_exchange_strong(none, why);
    runNotBegun(std::move(call));
  }
}

void Server::endSession() { sessionEnded_.request_stop(); }

void Server::stop() {
  if (transport_) transport_->close();
  waitUntilCompleted();
}

}  // namespace nurlo::mcp
