// The open connections of one HTTP host, held within bounds: so many at once
// in all and from any one peer, and so many bytes of answers that their
// clients have not taken yet. Past a bound the idlest connection is closed to
// make room, so that clients which hold connections and never use them cannot
// lock others out; past the bound of answers not taken, those of the client
// owed most beyond its even share are closed, so that one that never reads
// what it asked for can neither drive memory up nor have another's closed.
// A connection being answered is closed to make room only when none is
// idle, and then only one of the clients that hold most, each beyond its
// even share, so that clients that keep their every connection at work
// cannot keep another's from being taken in. Closing makes room only where
// it loses nothing its client is owed: no connection whose request has begun
// to arrive and isn't read whole is idle, and none whose call has begun to
// act (its client could not tell whether it ran) is closed until that answer
// has gone out, unless its call is done and its client, holding more than its
// even share, is too slow to take it: an answer never taken would otherwise
// hold its place for good. Last of all goes a request that began to arrive
// and stopped past the speaking grace, whoever's: fragments left so would
// otherwise keep every newcomer out. So that one client's answers cannot
// take a peer's every place, the answers with no end in sight (calls that wait, event streams)
// take at most part of them, shared out among the clients at that address
// (the processes on this machine, for the loopback address; a connection
// whose process isn't known is nobody's, taking a place only while the whole
// has room). Questions to the user are counted apart, shared out among all
// clients.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "mcp/wait_allowance.h"
#include "support/client_shares.h"
#include "support/thread_annotations.h"

namespace nurlo {

class ConnectionTable : public std::enable_shared_from_this<ConnectionTable> {
  class HeldAnswers;

 public:
  struct Bounds {
    size_t connections = 2048;
    size_t perPeer = 1024;
    // Calls that wait and event streams of one peer's requests at once; a
    // client there that holds less than its even share may take more, up to
    // half as many again.
    size_t waitingPerPeer = 512;
    size_t unsentBytes = 64 * 1024 * 1024;
    // Questions to the user from all clients at once, more than a person
    // answers in a sitting; a client below its even share may ask more, up to
    // twice as many, and a client that asks none may always ask one.
    size_t questions = 64;
    // How long a connection that has sent nothing since it opened is taken
    // for one whose first request is on its way (a client sends it the
    // moment its connect returns, which a busy machine may delay), and not
    // closed as idle; how long a request begun and stopped is taken for one
    // whose rest is on its way; and how long a connection refused has to send
    // its request's head to be told why.
    std::chrono::milliseconds speakingGrace{1000};
    // An answer owed, its call done, is kept for its client while it takes
    // it at least at this pace (bytes a second, on average) once this grace
    // has passed: one taken slower holds its connection against a newcomer
    // no more than a call that only waits, when its client holds more than
    // its even share.
    std::chrono::milliseconds takingGrace{10'000};
    size_t takingPace = 64 * 1024;
  };
  // The bounds for a process that may hold `descriptors` open at once: the
  // connections take at most half of what the rest of its work leaves them,
  // one peer at most half of that, and its waits half of its own, leaving it
  // the other half for the calls at work and those answered at once.
  static Bounds boundsFor(uint64_t descriptors);

  // What has come on a connection that isn't read whole yet.
  enum class Unread : uint8_t {
    nothing,
    // Part of a request (or of the TLS handshake before it), read, and no
    // more of it since: its client is sending the rest, or has stopped.
    begun,
    // Bytes in its socket that the event loop has not taken yet: whatever
    // its client sent last is still on its way to being read.
    queued,
  };

  enum class Phase : uint8_t {
    opening,    // not one request head has arrived yet (a TLS handshake, a first line, under way)
    waiting,    // between requests, or reading one
    answering,  // a request is being answered, or its event stream is open
  };

  // One connection's place in the table, kept by the connection, which
  // reports through it. Its end leaves the table. The waits of the requests
  // it brought count against its peer's bound, as its client's, while it is
  // in the table: once it has left (closed, or its client gone) they run on
  // uncounted here, as nobody at that address is left to take their
  // answers, and it takes no more. What bounds them then is the process's
  // own allowance of waits. Its questions count until they are answered or
  // withdrawn, which its leaving asks for: nobody is left to be told.
  class Entry final : public mcp::WaitAllowance {
   public:
    Entry(std::shared_ptr<ConnectionTable> table, std::string peer, std::string client,
          std::function<void()> close, std::function<Unread()> unread, std::function<bool()> shut);
    ~Entry() override;
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;

    void setPhase(Phase phase);
    // Bytes moved either way, or an answer arrived: the connection is in use.
    void touch();
    // A call it brought has begun to change something: its answer is owed,
    // and the connection is not closed to make room until that answer has
    // gone out whole.
    void answerOwed() override;
    // The bytes of answers the client has not taken yet, all told; fewer than
    // before, it has taken some, the one sign that it reads (bytes it sends
    // are none). Past the table's bound, the connections of the client that
    // holds most beyond its even share are closed, one whose client has
    // taken nothing for longest first, until it holds again.
    void setUnsent(size_t bytes);
    // The connection has closed, or the table closed it: the answers held
    // for it are let go.
    void leave();
    // Its client has shut its sending side, or gone, while the connection
    // stays open a moment for the answer on its way: it leaves the table
    // (it keeps nobody out, and its calls that wait are stopped), but the
    // answers held for it, uncounted from now on, are kept for the
    // connection to write, and let go only once it closes (leave()).
    void clientShut();

    // Its client's process has been looked for: `process` names it when it
    // was found. What the connection holds meanwhile becomes that client's.
    void identify(std::optional<std::string> process);

    bool beginWait(Kind kind) override;
    void endWait(Kind kind) override;
    std::string refusal(Kind kind) const override;
    std::string stopping() const override;
    std::shared_ptr<const WorkerPool::Owner> turnOwner() const override;
    std::shared_ptr<WorkerPool::Unsettled> unsettledTurns() const override { return unsettled_; }
    std::string clientKey() const override;
    void awaitClient() override;
    bool whenClientKnown(std::function<void()> then) override;
    // Counted with its unsent bytes, as its client's: its client takes none
    // of them while they are held.
    std::shared_ptr<mcp::AnswerHold> holdAnswers(std::function<void()> letGo) override;
    std::stop_token clientGone() const override { return gone_.get_token(); }
    bool hasLeft() const override;

   private:
    friend class ConnectionTable;
    static constexpr size_t kGone = SIZE_MAX;

    // Once an answer owed has gone out whole and nothing is being answered,
    // nothing is owed any more.
    void settle();
    // Whether closing it would lose nothing its client is owed or has sent.
    bool losesNothing() const;
    // Whether its call is done and its client has not taken the answer owed
    // at the table's pace: the answer then no longer keeps a newcomer out.
    bool slowToTake(int64_t now) const;

    const std::shared_ptr<ConnectionTable> table_;
    const std::string peer_;
    // The rest of these under the table's lock.
    // The peer itself when nothing tells its clients apart; on the loopback
    // address, its process once known (none until then).
    std::string client_;
    // Its process is being looked for; a question, asked on a call's own
    // thread, waits for the answer first.
    bool looking_ = false;
    // Told once the look has answered.
    std::vector<std::function<void()>> onKnown_;
    // Its process isn't known (yet, or ever): it can't say it holds less
    // than its client's share, so it holds its places under no
    // client, taking one only while the whole has room. Otherwise a client
    // that can't be found could count as many clients as it has
    // connections, each below its share.
    bool claimless_ = false;
    // Shared by every connection of its client; none on the loopback
    // address when its client isn't known (its session takes turns alone).
    std::shared_ptr<const WorkerPool::Owner> turns_;
    // Admitted while its process is looked for: the calls it brings
    // meanwhile, settled as its client's once found (from any thread: made
    // as it is admitted, never changed).
    std::shared_ptr<WorkerPool::Unsettled> unsettled_;
    const std::function<void()> close_;  // from any thread
    // What has come that isn't read whole yet (from any thread, under the
    // table's lock); none: never anything.
    const std::function<Unread()> unread_;
    // Whether its client has shut its side (or closed it), read or not (from
    // any thread, under the table's lock); none: never asked.
    const std::function<bool()> shut_;
    std::stop_source gone_;              // requested once it has left
    std::atomic<int64_t> activeAt_;      // steady-clock nanoseconds
    // When its client last took some of its answers, or, owed none, was
    // owed some again.
    std::atomic<int64_t> tookAt_;
    std::atomic<Phase> phase_ = Phase::opening;
    std::atomic<size_t> unsent_ = 0;     // kGone once out of the table
    // A call of the request being answered has acted, and its answer has
    // not all gone out yet.
    std::atomic<bool> owed_ = false;
    // When the answer owed was made whole, its call done (0: not yet), and
    // what its client had taken of its answers, all told, by then.
    std::atomic<int64_t> doneAt_ = 0;
    std::atomic<uint64_t> takenAtDone_ = 0;
    std::atomic<uint64_t> taken_ = 0;  // of its answers, all told
    size_t waits_ = 0;                   // counted against its peer: none once out of the table
    size_t questions_ = 0;
    // The answers held for it before they reach it (a batch's), each hold
    // told to let go as it leaves the table, unless its client only shut its
    // side: then kept apart, still counted, until the connection closes.
    std::vector<HeldAnswers*> holds_;
    std::vector<HeldAnswers*> keptHolds_;
    size_t heldAnswers_ = 0;
  };

  // `giveBack` is told of each megabyte or more that closed connections have
  // freed (the allocator's own trimming by default).
  explicit ConnectionTable(Bounds bounds, std::function<void(size_t)> giveBack = {});

  // What is known of a new connection's other end besides its address.
  enum class Origin : uint8_t {
    // Nothing: its address is its client, unless it is a loopback address,
    // where its process isn't known and it is nobody's.
    address,
    // A process of this machine, whatever address it bound, being looked
    // for: Entry::identify() tells which.
    looking,
    // A process of this machine that can't be named (the kernel names no
    // socket at the other end, as when the client closed it before it was
    // taken in): nobody's.
    unnamed,
  };

  // A new connection from `peer` (an address's text), closed through
  // `close`, from the client `client` there (none: `origin` is all that is
  // known of it); `unread` tells, from any thread, what has come on it that
  // isn't read whole yet. At a bound, the idlest
  // connection (of that peer, at the peer's bound) is closed first, one
  // still opening before one that has been used; when none is idle, one of
  // a client over its share (see overShare), else one silent since it
  // opened a moment ago, else one whose request stopped (see stopped);
  // none is made, and the newcomer is to be refused, when none of those is
  // there. `shut` tells, from any thread, whether its client has shut its
  // side, before the connection reads that.
  std::shared_ptr<Entry> admit(std::string_view peer, std::function<void()> close,
                               std::optional<std::string> client = std::nullopt, Origin origin = Origin::address,
                               std::function<Unread()> unread = {}, std::function<bool()> shut = {})
      EXCLUDES(mutex_);

  // A connection has freed this much memory, closing or letting a buffer go.
  void freed(size_t bytes);

  size_t open() const EXCLUDES(mutex_);
  size_t unsent() const { return static_cast<size_t>(std::max<int64_t>(0, unsentTotal_.load())); }
  const Bounds& bounds() const { return bounds_; }

  // The calls that wait and event streams of a peer's requests now.
  size_t waitingFrom(std::string_view address) const EXCLUDES(mutex_);

  // The peer an address counts as: an IPv6 address by its /64 network, which
  // one host commonly holds whole; every loopback address as one, which is
  // this machine's whatever alias a client binds.
  static std::string peerOf(std::string_view address);
  static constexpr const char* kLoopback = "loopback";

 private:
  // The idlest entry, of `peer` when one is given: one that answers
  // nothing, owes nothing and has nothing unread, and, still opening, has
  // been silent past the speaking grace (otherwise its request may be on its
  // way), unless `evenJustOpened`.
  Entry* idlest(const std::string* peer, bool evenJustOpened = false) const REQUIRES(mutex_);
  // When no entry (of `peer`) is idle: of the clients that hold most of
  // them, when that is more than one, more than the newcomer's own client
  // holds and more than an even share of `bound` among the clients holding
  // some and the newcomer's (`newcomer`, or, not known, a client of its
  // own), the entry answered longest whose closing loses no answer owed.
  // Entries whose process is still being looked for are never chosen; those
  // whose process wasn't found are all one client.
  Entry* overShare(const std::string* peer, size_t bound, const std::optional<std::string>& newcomer) const
      REQUIRES(mutex_);
  // The entry (of `peer` when one is given) whose request began and stopped
  // longest ago, past the speaking grace, nothing more of it in its socket,
  // that answers nothing and owes nothing.
  Entry* stopped(const std::string* peer) const REQUIRES(mutex_);
  // Closes the idlest entry (see idlest), or, none being idle, one over its
  // client's share (see overShare), or else one silent since it opened a
  // moment ago, or else one whose request stopped (see stopped), to make
  // room; its closing is added to `closing`, to be run once the lock is let
  // go.
  bool makeRoom(const std::string* peer, size_t bound, const std::optional<std::string>& newcomer,
                std::vector<std::function<void()>>& closing) REQUIRES(mutex_);
  // What closes an entry taken out of the table, once the lock is let go.
  static std::function<void()> closingOf(Entry& entry);
  // Takes `entry` out of the table; what its answers' holders are to be
  // told (and the memory they free reported) is added to `after`, to be run
  // once the lock is let go. With `keepAnswers` (its client only shut its
  // side) they are kept apart for its connection instead.
  void remove(Entry& entry, std::vector<std::function<void()>>& after, bool keepAnswers = false) REQUIRES(mutex_);
  // Takes `entry` out of the table, if it is still there; unless
  // `keepAnswers`, what was kept for it is let go too.
  void release(Entry& entry, bool keepAnswers = false) EXCLUDES(mutex_);
  // Lets a kept hold go: it is no longer counted, and what its holder is to
  // be told is added to `after`.
  void letGoKept(HeldAnswers& hold, std::vector<std::function<void()>>& after) REQUIRES(mutex_);
  void holdUnsent() EXCLUDES(mutex_);
  bool growHeld(HeldAnswers& hold, size_t bytes) EXCLUDES(mutex_);
  void dropHeld(HeldAnswers& hold) EXCLUDES(mutex_);
  bool beginWait(Entry& entry, mcp::WaitAllowance::Kind kind) EXCLUDES(mutex_);
  // Waits until `entry`'s look has answered, or it has left (a minute at
  // most, a backstop for a look never answered).
  void awaitLook(MutexLock& lock, Entry& entry) REQUIRES(mutex_);
  bool whenKnown(Entry& entry, std::function<void()> then) EXCLUDES(mutex_);
  void endWait(Entry& entry, mcp::WaitAllowance::Kind kind) EXCLUDES(mutex_);
  // Whether `entry` has left the table: closed, or its client gone.
  bool left(const Entry& entry) const EXCLUDES(mutex_);
  // Left, or its client has shut its side though the connection has yet to read that.
  bool leftOrShut(const Entry& entry) const EXCLUDES(mutex_);
  std::string refusal(const Entry& entry, mcp::WaitAllowance::Kind kind) const EXCLUDES(mutex_);
  // Why the waits of `entry`'s address have no place for one more.
  std::string waitsTaken(const Entry& entry) const EXCLUDES(mutex_);
  void identify(Entry& entry, std::optional<std::string> process) EXCLUDES(mutex_);
  // The name `entry` holds its places by: none while claimless.
  std::string holderName(const Entry& entry) const REQUIRES(mutex_);
  std::shared_ptr<const WorkerPool::Owner> ownerOf(const Entry& entry) const EXCLUDES(mutex_);

  struct Peer {
    explicit Peer(size_t waiting) : waits(waiting, waiting + waiting / 2) {}
    size_t connections = 0;
    ClientShares waits;
  };
  Peer& peer(const std::string& name) REQUIRES(mutex_);
  // The owner the calls of `client` take their turns as.
  std::shared_ptr<const WorkerPool::Owner> turnsOf(const std::string& client) REQUIRES(mutex_);
  const Bounds bounds_;
  const std::function<void(size_t)> giveBack_;
  mutable Mutex mutex_;
  std::unordered_set<Entry*> entries_ GUARDED_BY(mutex_);
  std::map<std::string, Peer> perPeer_ GUARDED_BY(mutex_);
  std::map<std::string, std::weak_ptr<const WorkerPool::Owner>> clientTurns_ GUARDED_BY(mutex_);
  // The holds of every connection whose client only shut its side: they
  // wait for calls that run on, each on a thread, and count among the
  // answers not taken, the first to go past the bound, as nobody present is
  // owed them.
  std::vector<HeldAnswers*> kept_ GUARDED_BY(mutex_);
  ClientShares questions_ GUARDED_BY(mutex_);
  // Told each time a connection's client becomes known.
  std::condition_variable identified_;
  // Signed: a connection's change and its removal may meet in either order.
  std::atomic<int64_t> unsentTotal_ = 0;
  std::atomic<size_t> freedSinceGiveBack_ = 0;
};

}  // namespace nurlo
