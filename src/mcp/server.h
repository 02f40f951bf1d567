// The MCP server object: identity, capabilities, the initialize handshake with
// version negotiation, ping, and routing of requests to registered handlers.
// It knows nothing of how messages travel; transports feed it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "mcp/json_rpc.h"
#include "mcp/reader_standby.h"
#include "mcp/shared_call_budget.h"
#include "mcp/transport.h"
#include "mcp/types.h"
#include "mcp/wait_allowance.h"
#include "mcp/wire_answer.h"
#include "support/thread_annotations.h"
#include "support/worker_pool.h"

namespace nurlo::mcp {

class Server : public std::enable_shared_from_this<Server> {
 public:
  struct Capabilities {
    bool tools = false;
    bool toolsListChanged = false;
    bool resources = false;
    bool resourcesSubscribe = false;
    bool resourcesListChanged = false;
  };

  struct Configuration {
    // When strict, requests other than initialize and ping are refused until
    // the peer has initialized.
    bool strict = false;
    // Concurrent calls this connection may have running at once; the rest
    // wait in its own queue, so that one peer's calls cannot take every
    // thread of the shared pool. 0: no bound of its own.
    size_t maxConcurrentCalls = 0;
    // Calls that may wait in that queue: one more is answered at once that
    // the session is busy. 0: no bound.
    size_t maxWaitingCalls = 0;
    // Bytes of message text this connection's messages in flight may hold
    // (see holdText()). 0: no bound.
    size_t maxHeldBytes = 0;
    // The calls and text it shares with the process's other bounded
    // connections; none: nothing shared.
    std::shared_ptr<SharedCallBudget> shared;
    // The share of the pool's threads a request's call may hold (a long
    // walk's is bounded apart); none: any.
    std::function<WorkerPool::Lane(const std::string& method, const Value& params)> laneOf;
  };

  // The text of a message a transport has received for this connection,
  // counted against its bounds from before it is parsed until it has been
  // answered. The count goes when this does, or at release().
  class HeldText {
   public:
    HeldText() = default;
    HeldText(HeldText&& other) noexcept
        : server_(std::move(other.server_)), bytes_(std::exchange(other.bytes_, 0)) {}
    HeldText& operator=(HeldText&& other) noexcept;
    ~HeldText() { release(); }
    void release();

   private:
    friend class Server;
    HeldText(std::shared_ptr<Server> server, size_t bytes) : server_(std::move(server)), bytes_(bytes) {}
    std::shared_ptr<Server> server_;
    size_t bytes_ = 0;
  };

  // A handler answers the request's params with a result, or throws
  // JsonRpc::Error.
  using Handler = std::function<Value(const Value& params)>;
  using InitializeHook = std::function<void(const ClientInfo& client, const Value& capabilities)>;
  using Reply = std::function<void(Value reply)>;
  // A handler that appends its result as wire text, for answers that are
  // costly to build and rarely change: the text goes out as it is. The params
  // are the request's own: the handler may take what it keeps out of them.
  using SerializedHandler = std::function<void(Value& params, std::string& result)>;
  using WireReply = std::function<void(std::string wire)>;
  // What a cancellable call is told of its stop. `stop` is requested when a
  // notifications/cancelled names its request, whose answer is then never
  // sent, or when the server stops it because nobody is left to take its
  // answer. `askerGone` is requested, before that stop, once its client has
  // left: a question asked for it is answered for nobody. Once the call has
  // run, `stoppedByServer()` says why the server stopped it, when it did:
  // the call then answers how far it got, with those words; a stop that comes
  // after this look changes nothing of its answer.
  struct CallStop {
    std::stop_token stop;
    std::stop_token askerGone;
    std::function<std::optional<std::string>()> stoppedByServer;
    // For a call that will not begin: why the server stopped it (its client
    // gone, its session ended), when it did, as a reason ("this request's
    // session ended"), and the server then answers it as not run; none when
    // it was its client's own cancellation. A call not stopped whose client
    // has gone (a question's asker, as it was about to be put) is stopped so
    // by this look.
    std::function<std::optional<std::string>()> stoppedBeforeItBegan;
    // A handler that only looks for its cancellation takes the stop alone.
    operator std::stop_token() const { return stop; }  // NOLINT(google-explicit-constructor)
  };
  // A serialised handler the client may cancel (see CallStop). Such a
  // request always runs concurrently.
  using CancellableHandler = std::function<void(Value& params, std::string& result, CallStop stop)>;

  static std::shared_ptr<Server> make(Implementation info, std::string instructions, Capabilities capabilities,
                                      Configuration configuration);

  // Concurrent handlers run on the shared worker pool, so a slow tool call
  // does not hold up the requests behind it.
  void registerHandler(std::string method, Handler handler, bool concurrent = false);
  void registerSerializedHandler(std::string method, SerializedHandler handler, bool concurrent = false);
  void registerCancellableHandler(std::string method, CancellableHandler handler);

  void setInitializeHook(InitializeHook hook);

  // Handles one message's text (a message or a batch). The reply, if any,
  // reaches `reply` once, possibly from another thread.
  void handleText(std::string_view text, const Reply& reply);
  void handle(Value message, const Reply& reply);
  // As handle(), the reply as wire text: what transports send, so that a
  // serialised result is never turned back into a value. It comes even when
  // nothing is to be answered (the text is then empty), so that a transport
  // holding a connection open for the answer can close it. Its calls that
  // wait (stepped aside, or queued behind the connection's own) are bounded
  // by `waits` too, when one is given.
  void handleWire(Value message, const WireReply& reply, std::shared_ptr<WaitAllowance> waits = nullptr);

  // Holds `bytes` of a message's text for the connection before the
  // message is parsed; or, when its calls in flight hold too much already
  // (its own, or with the process's other connections), the sentence that
  // says so.
  std::expected<HeldText, std::string> holdText(size_t bytes) EXCLUDES(callsMutex_);
  // Whether a call is in flight or a message is being answered.
  bool busy() EXCLUDES(inFlightMutex_, callsMutex_);

  // Serving over a transport: start() begins the receive loop on a thread.
  // Every thread that reads or answers holds the server until it returns, so
  // its owner may let it go at any time: it goes once the last of them ends.
  void start(std::shared_ptr<Transport> transport, InitializeHook hook = {});
  // Returns once the input has ended and every request read before then has
  // been answered, so a client that sends and closes loses no reply.
  void waitUntilCompleted();
  // Returns once the input has ended, whatever is still being answered.
  void waitUntilInputEnded() EXCLUDES(inFlightMutex_);
  // As waitUntilCompleted(), for at most `patience`; whether everything was
  // answered.
  bool waitUntilCompletedFor(std::chrono::milliseconds patience) EXCLUDES(inFlightMutex_);
  // Calls in flight or waiting for a place.
  size_t callsInFlight() EXCLUDES(inFlightMutex_);
  // The client has left (a stdio client that closed both its pipes, or its
  // output, or closed its input and left calls running past their grace):
  // its questions are answered for nobody, and every call in flight is
  // stopped by the server where it has got to, answered how far it got
  // should its client still read, and the calls still waiting for a place
  // are dropped, answered that they were stopped.
  enum class Leaving : uint8_t { inputClosed, gone };
  void clientLeft(Leaving how) EXCLUDES(inFlightMutex_, callsMutex_);
  // The client's session has ended: a question its calls wait on, or are
  // about to ask, is answered for nobody. The calls themselves run on.
  void endSession();
  void stop();

  // Why an answer could not be written to the client, once one could not
  // (see Transport::outputFailure()).
  std::optional<std::string> outputFailure() const { return transport_ ? transport_->outputFailure() : std::nullopt; }

  bool initialized() const { return handshake_.load() == Handshake::done; }
  // Goes on with a connection whose peer initialized on an earlier server
  // object (a rebuilt stdio read loop): calls are answered, and a further
  // initialize is refused as on the first object.
  void continueInitialized() { handshake_ = Handshake::done; }

 private:
  Server(Implementation info, std::string instructions, Capabilities capabilities, Configuration configuration);
  // An answer on its way out: a value, or the wire text of one.
  using Outgoing = std::variant<Value, WireAnswer>;
  // Says whether the reader may run a concurrent request on its own thread:
  // reading has been handed on, or the standby watches the call.
  using HandOn = std::function<bool()>;
  // Receives the answer to a message, or none for a message that needs none
  // (a notification, a response).
  using Answer = std::function<void(std::optional<Outgoing>)>;
  // Answers a member of a batch (a request about to begin, a call about to
  // take a thread, or an invalid member) instead of handling it once the
  // batch's answers (or those its connection's batches hold together) have
  // passed their bound, or the batch has begun as many calls as it may,
  // saying whether it did.
  enum class BatchMember { invalid, request, call };
  using BatchRefusal = std::function<bool(const Value& id, BatchMember member)>;
  // With `handOn`, a lone concurrent request runs on the calling thread when
  // it allows, instead of on a thread of its own. Both take the message
  // whole: what it carries moves on to the handler. A lone message's answer
  // goes to `reply` as it is, with no wrapper made for it.
  void dispatch(Value message, const Answer& reply, const HandOn* handOn = nullptr,
                const std::shared_ptr<WaitAllowance>& waits = nullptr);
  void handleOne(JsonRpc::Message read, const Answer& done, const HandOn* handOn,
                 const std::shared_ptr<WaitAllowance>& waits, const BatchRefusal& refuseInBatch = {});
  // Reads and answers messages until the input ends, or until reading has
  // been handed on while this thread answered a request.
  void lead();
  // Answers one message read by the leader; true when reading was handed on.
  bool answerRead(std::string_view text);
  // Starts another thread reading, on the pool when it has a thread free.
  void startReader();
  Value initializeResult(const Value& params);

  // Why a call was stopped though its client did not cancel it; `answered`
  // once its handler has looked, after it ran, and answers for itself.
  enum class Gone : uint8_t { no, client, session, inputClosed, left, answered };
  static Value goneAnswer(const Value& id, Gone why);
  static const char* goneWords(Gone why);
  // Why a call stopped so was not run, to be read before "before the call began".
  static const char* notRunReason(Gone why);
  // A cancellable call in flight: its stop, and why the server stopped it.
  struct Cancellation {
    std::stop_source stop;
    std::shared_ptr<std::atomic<Gone>> gone;
  };

  // A concurrent call with its params, and its answer should no thread
  // take it (run inside the failure's catch). While it waits for a place it
  // keeps the params as text, a fraction of the value's size. A cancellable
  // call that is cancelled while it waits is dropped: taken out of the
  // queue, never run nor answered.
  using GoneWatch = std::stop_callback<std::function<void()>>;
  struct Call {
    std::function<void(Value& params)> run;
    Value params;
    std::string paramsText;
    std::function<void()> fail;
    std::stop_source stop{std::nostopstate};
    std::function<void()> drop;
    std::shared_ptr<WaitAllowance> waits;
    WaitTicket queued;  // its place among the waits while it waits for a turn
    WorkerPool::Lane lane = WorkerPool::Lane::any;
    // Set, on its own thread, once the server stops it for want of a place
    // to wait: its stop is then not its client's cancellation, and its
    // answer, which says how far it got, goes out.
    std::shared_ptr<bool> stoppedByServer;
    // Set once it is stopped because its client has gone or its session has
    // ended while it waited: it is then answered so, not as one its client
    // cancelled.
    std::shared_ptr<std::atomic<Gone>> stoppedGone;
    // Whom its place among the calls all sessions share is counted for:
    // its client as known when it took the place (empty: not known).
    std::string client;
    // While it waits for its turn: its client's going has it dropped at
    // once, not when a call ahead of it ends, which may be long after. One
    // watch serves all the queued calls of a connection (a batch may queue
    // thousands).
    std::shared_ptr<GoneWatch> goneWatch;
  };
  bool bounded() const { return configuration_.maxConcurrentCalls > 0; }
  // Whether the call's client has gone, or its session has ended.
  Gone goneFrom(const Call& call) const;
  // `unplaced`: refused, as its client's requests have no place left to wait in.
  enum class Admission { run, queued, refused, unplaced };
  // Takes one of the connection's places for the call, queues it behind the
  // connection's own, or refuses it when the queue is full or the calls of
  // all connections have taken every place, saying so in `busy`.
  Admission admit(Call& call, std::string& busy) EXCLUDES(callsMutex_);
  // Admits the call and starts it, or answers it with `refuse`; refused a
  // place to wait in while its client is being found out, it is admitted
  // again once that is known, with `mayAwaitClient`.
  void enter(Call call, const std::function<void(const std::string&)>& refuse, bool mayAwaitClient = true);
  // The next queued call, which takes over the place of one that ended; none
  // (and the place is given back) when nothing waits.
  // The call ending, counted for `client`, held its place among the calls at
  // work unless `placed` is false (it came back from a wait cancelled for a
  // client that has gone).
  std::optional<Call> nextWaitingCall(const std::string& client, bool placed = true) EXCLUDES(callsMutex_);
  // Drops the queued calls whose client has gone, each recorded and answered
  // as never run.
  void dropGoneWaiting() EXCLUDES(callsMutex_);
  // The watch of the going of the client behind `waits`, shared by its
  // queued calls, made when none of them holds one.
  std::shared_ptr<GoneWatch> goneWatchOf(const std::shared_ptr<WaitAllowance>& waits) REQUIRES(callsMutex_);
  // A call of this connection, counted for `client`, steps aside to wait, or
  // is back at work: the calls all connections share count only those at work.
  void callStepsAside(const std::string& client) EXCLUDES(callsMutex_);
  void callComesBack(const std::string& client) EXCLUDES(callsMutex_);
  // Posts the call to the pool as its client's (or, when its client isn't
  // known, this connection's), then, should no thread take it, what waits
  // behind it.
  void startCall(Call call);
  // Runs the call, then, on a bounded connection, starts what waits behind
  // it, which takes its own turn.
  void runCall(Call call);
  // A call that will never begin goes to its handler stopped, so that it is
  // recorded as never run, and answered so should its client still read.
  void runNotBegun(Call call);
  // The call posted to the pool under `serial`, unless a client's leaving
  // took it first.
  std::shared_ptr<Call> takePosted(uint64_t serial) EXCLUDES(callsMutex_);
  // Keeps the call back, unstarted, while its client is behind in taking
  // its answers (over a transport that reads on its own, such as stdio);
  // whether it did. resumeParked() starts them once it has caught up.
  bool parkedWhileBehind(Call& call) EXCLUDES(callsMutex_);
  void resumeParked() EXCLUDES(callsMutex_);
  void releaseText(size_t bytes) EXCLUDES(callsMutex_);
  // Requests the stop of the in-flight request the notification names, and
  // drops it if it still waits for a place; a request that is unknown or
  // already answered is ignored.
  void cancel(const Value& params) EXCLUDES(inFlightMutex_, callsMutex_);
  Value capabilitiesJson() const;

  struct Route {
    Handler handler;
    SerializedHandler serialized;  // instead of handler
    bool concurrent = false;
    CancellableHandler cancellable;  // instead of either; always concurrent
  };

  Implementation info_;
  std::string instructions_;
  Capabilities capabilities_;
  Configuration configuration_;
  // The owner its calls take their turns as when their client isn't known.
  const std::shared_ptr<const WorkerPool::Owner> ownTurns_ = std::make_shared<const WorkerPool::Owner>();
  std::map<std::string, Route> routes_;
  InitializeHook initializeHook_;
  // One initialize per connection: a second one would rename the client
  // after the fact.
  enum class Handshake { none, underway, done };
  std::atomic<Handshake> handshake_{Handshake::none};

  std::shared_ptr<Transport> transport_;
  std::shared_ptr<ReaderStandby::Turn> readerTurn_;
  // Readers on threads of their own, beside the pool's.
  std::atomic<size_t> ownReaders_{0};

  // Calls, cancellations and the reader's end reach these from any thread.
  Mutex callsMutex_;
  size_t runningCalls_ GUARDED_BY(callsMutex_) = 0;
  size_t workingCalls_ GUARDED_BY(callsMutex_) = 0;  // of those, the ones not stepped aside to wait
  std::deque<Call> waitingCalls_ GUARDED_BY(callsMutex_);
  // The watches the queued calls hold, by the waits they watch: a watch
  // lives while a queued call holds it, and keeps those waits alive, so a
  // live entry's key is never another connection's.
  std::map<const WaitAllowance*, std::weak_ptr<GoneWatch>> goneWatches_ GUARDED_BY(callsMutex_);
  std::vector<Call> parkedCalls_ GUARDED_BY(callsMutex_);
  // Over an unbounded connection, the calls posted to the pool that no
  // thread has taken yet: a client that leaves takes them out and records
  // them itself, since the process may end before a thread comes free.
  std::map<uint64_t, std::shared_ptr<Call>> posted_ GUARDED_BY(callsMutex_);
  uint64_t postedSerial_ GUARDED_BY(callsMutex_) = 0;
  size_t heldBytes_ GUARDED_BY(callsMutex_) = 0;

  Mutex inFlightMutex_;
  std::condition_variable inFlightDone_;
  size_t inFlight_ GUARDED_BY(inFlightMutex_) = 0;
  // The stops of the cancellable requests in flight, by their id's JSON text:
  // a cancellation reaches only requests of this server, so only its own
  // client's (over HTTP, its own session's).
  std::map<std::string, Cancellation> cancellations_ GUARDED_BY(inFlightMutex_);
  bool reading_ GUARDED_BY(inFlightMutex_) = false;  // until the input has ended
  std::stop_source sessionEnded_;
  // Requested once the client has left (clientLeft()).
  std::stop_source clientLeft_;
  // The bytes of answers the connection's batches hold until their last
  // member is answered, all batches together.
  const std::shared_ptr<std::atomic<size_t>> heldBatchAnswers_ = std::make_shared<std::atomic<size_t>>(0);
};

}  // namespace nurlo::mcp
