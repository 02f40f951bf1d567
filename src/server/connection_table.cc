#include "server/connection_table.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "support/allocator_trim.h"

namespace nurlo {
namespace {

// Descriptors the rest of the process may need besides its connections: its
// own files and pipes, the audit log, a command's pipes, a fetch's socket,
// the sanitizers' in a debug build.
constexpr uint64_t kKeptForOtherWork = 64;
constexpr size_t kMostConnections = 2048;
constexpr size_t kFewestConnections = 8;
// How long a question, or a wait refused as nobody's, waits at most for its
// connection's process to be known. Every look is answered within a bounded
// number of reads, but on a loaded machine those take seconds of the clock:
// this is only a backstop, far past that, for a look that was never answered.
constexpr std::chrono::seconds kLongestLook{60};

int64_t nowNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

ConnectionTable::Bounds ConnectionTable::boundsFor(uint64_t descriptors) {
  uint64_t spare = descriptors > kKeptForOtherWork ? descriptors - kKeptForOtherWork : 0;
  Bounds bounds;
  bounds.connections = std::clamp<size_t>(static_cast<size_t>(std::min<uint64_t>(spare / 2, kMostConnections)),
                                          kFewestConnections, kMostConnections);
  bounds.perPeer = bounds.connections / 2;
  bounds.waitingPerPeer = std::max<size_t>(1, bounds.perPeer / 2);
  return bounds;
}

std::string ConnectionTable::peerOf(std::string_view address) {
  std::string text(address.substr(0, address.find('%')));
  std::array<unsigned char, 16> bytes{};
  if (::inet_pton(AF_INET, text.c_str(), bytes.data()) == 1) return bytes[0] == 127 ? kLoopback : text;
  if (::inet_pton(AF_INET6, text.c_str(), bytes.data()) != 1) return text;
  bool mapped = std::all_of(bytes.begin(), bytes.begin() + 10, [](unsigned char b) { return b == 0; }) &&
                bytes[10] == 0xff && bytes[11] == 0xff;
  if (mapped) {
    if (bytes[12] == 127) return kLoopback;
    char v4[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, bytes.data() + 12, v4, sizeof v4);
    return v4;
  }
  const std::array<unsigned char, 16> one{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  if (bytes == one) return kLoopback;
  std::fill(bytes.begin() + 8, bytes.end(), 0);
  char v6[INET6_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET6, bytes.data(), v6, sizeof v6);
  return std::string(v6) + "/64";
}

ConnectionTable::ConnectionTable(Bounds bounds, std::function<void(size_t)> giveBack)
    : bounds_(bounds),
      giveBack_(giveBack ? std::move(giveBack) : std::function<void(size_t)>([](size_t bytes) {
        AllocatorTrim::shared().messageEnded(bytes);
      })),
      questions_(bounds.questions, 2 * bounds.questions, true) {}

ConnectionTable::Entry::Entry(std::shared_ptr<ConnectionTable> table, std::string peer, std::string client,
                              std::function<void()> close, std::function<Unread()> unread,
                              std::function<bool()> shut)
    : table_(std::move(table)),
      peer_(std::move(peer)),
      client_(std::move(client)),
      close_(std::move(close)),
      unread_(std::move(unread)),
      shut_(std::move(shut)),
      activeAt_(nowNanoseconds()),
      tookAt_(activeAt_.load()) {}

ConnectionTable::Entry::~Entry() {
  leave();
  // Never answered: what waited for it is let go (as nobody's).
  for (const auto& then : std::exchange(onKnown_, {})) then();
}

void ConnectionTable::Entry::setPhase(Phase phase) {
  phase_.store(phase);
  touch();
  settle();
  // Answered whole: from now on only its client's taking keeps it owed.
  if (phase == Phase::answering) {
    doneAt_.store(0);
  } else if (owed_.load() && doneAt_.load() == 0) {
    takenAtDone_.store(taken_.load());
    doneAt_.store(nowNanoseconds());
  }
}

void ConnectionTable::Entry::touch() { activeAt_.store(nowNanoseconds()); }

void ConnectionTable::Entry::answerOwed() { owed_.store(true); }

void ConnectionTable::Entry::settle() {
  if (phase_.load() != Phase::answering && unsent_.load() == 0) owed_.store(false);
}

bool ConnectionTable::Entry::losesNothing() const {
  return !owed_.load() && !(unread_ && unread_() != Unread::nothing);
}

bool ConnectionTable::Entry::slowToTake(int64_t now) const {
  const int64_t doneAt = doneAt_.load();
  // What it sent behind the answer waits for its client to take it, and
  // goes with it: nothing was done for it.
  if (!owed_.load() || doneAt == 0 || phase_.load() == Phase::answering) return false;
  const auto& bounds = table_->bounds_;
  const int64_t past = now - doneAt - std::chrono::duration_cast<std::chrono::nanoseconds>(bounds.takingGrace).count();
  if (past <= 0) return false;
  const double due = static_cast<double>(past) * 1e-9 * static_cast<double>(bounds.takingPace);
  return static_cast<double>(taken_.load() - takenAtDone_.load()) < due;
}

void ConnectionTable::Entry::setUnsent(size_t bytes) {
  size_t before = unsent_.load();
  do {
    if (before == kGone || before == bytes) return;
  } while (!unsent_.compare_exchange_weak(before, bytes));
  if (bytes == 0) settle();
  if (bytes < before) taken_.fetch_add(before - bytes);
  if (bytes < before || before == 0) tookAt_.store(nowNanoseconds());
  auto change = static_cast<int64_t>(bytes) - static_cast<int64_t>(before);
  if (table_->unsentTotal_.fetch_add(change) + change > static_cast<int64_t>(table_->bounds_.unsentBytes)) {
    table_->holdUnsent();
  }
}

void ConnectionTable::Entry::leave() {
  table_->release(*this);
  gone_.request_stop();
}

void ConnectionTable::Entry::clientShut() {
  table_->release(*this, true);
  gone_.request_stop();
}

bool ConnectionTable::Entry::beginWait(Kind kind) { return table_->beginWait(*this, kind); }

void ConnectionTable::Entry::endWait(Kind kind) { table_->endWait(*this, kind); }

std::string ConnectionTable::Entry::refusal(Kind kind) const { return table_->refusal(*this, kind); }

// Out of the table before it is told: the waits refuse it from then on. A
// client that shut its side as it sent its call has gone for the call as
// well, though the connection reads that only at its next look.
bool ConnectionTable::Entry::hasLeft() const { return gone_.stop_requested() || table_->leftOrShut(*this); }

std::string ConnectionTable::Entry::stopping() const {
  if (table_->left(*this)) {
    return "The server stopped this call where it had got to: this request's client shut its side of the connection "
           "(or left) before this call's pauses passed a second, so nobody was left to wait for.";
  }
  return "The server stopped this call where it had got to: " + table_->waitsTaken(*this) +
         ", and this call's pauses pass a second. Call again for what is left once some of them have been answered.";
}

void ConnectionTable::Entry::identify(std::optional<std::string> process) { table_->identify(*this, std::move(process)); }

void ConnectionTable::Entry::awaitClient() {
  MutexLock lock(table_->mutex_);
  table_->awaitLook(lock, *this);
}

bool ConnectionTable::Entry::whenClientKnown(std::function<void()> then) { return table_->whenKnown(*this, std::move(then)); }

// One holder's answers counted for an entry. Once the entry has left the
// table (`gone`), it no longer touches it.
class ConnectionTable::HeldAnswers final : public mcp::AnswerHold {
 public:
  HeldAnswers(std::shared_ptr<ConnectionTable> table, Entry* entry, std::function<void()> letGo)
      : table(std::move(table)), entry(entry), letGo(std::move(letGo)) {}
  ~HeldAnswers() override { table->dropHeld(*this); }
  bool grow(size_t bytes) override { return table->growHeld(*this, bytes); }

  const std::shared_ptr<ConnectionTable> table;
  Entry* const entry;
  const std::function<void()> letGo;
  // Under the table's lock.
  size_t bytes = 0;
  bool gone = false;
  // Gone from the table but still wanted: its client only shut its side,
  // and the connection is still there to write them.
  bool kept = false;
};

std::shared_ptr<mcp::AnswerHold> ConnectionTable::Entry::holdAnswers(std::function<void()> letGo) {
  auto hold = std::make_shared<HeldAnswers>(table_, this, std::move(letGo));
  MutexLock lock(table_->mutex_);
  if (table_->entries_.contains(this)) holds_.push_back(hold.get());
  else hold->gone = true;
  return hold;
}

bool ConnectionTable::growHeld(HeldAnswers& hold, size_t bytes) {
  bool over = false;
  {
    MutexLock lock(mutex_);
    if (hold.gone && !hold.kept) return false;
    if (!hold.gone) {
      if (hold.entry->heldAnswers_ == 0 && hold.entry->unsent_.load() == 0) {
        hold.entry->tookAt_.store(nowNanoseconds());
      }
      hold.entry->heldAnswers_ += bytes;
    }
    hold.bytes += bytes;
    const auto change = static_cast<int64_t>(bytes);
    over = unsentTotal_.fetch_add(change) + change > static_cast<int64_t>(bounds_.unsentBytes);
  }
  if (over) holdUnsent();
  MutexLock lock(mutex_);
  return !hold.gone || hold.kept;
}

void ConnectionTable::dropHeld(HeldAnswers& hold) {
  MutexLock lock(mutex_);
  if (hold.kept) {
    std::erase(hold.entry->keptHolds_, &hold);
    std::erase(kept_, &hold);
    unsentTotal_.fetch_sub(static_cast<int64_t>(hold.bytes));
    return;
  }
  if (hold.gone) return;
  std::erase(hold.entry->holds_, &hold);
  hold.entry->heldAnswers_ -= hold.bytes;
  unsentTotal_.fetch_sub(static_cast<int64_t>(hold.bytes));
}

std::shared_ptr<const WorkerPool::Owner> ConnectionTable::Entry::turnOwner() const { return table_->ownerOf(*this); }

std::string ConnectionTable::Entry::clientKey() const {
  MutexLock lock(table_->mutex_);
  return table_->holderName(*this);
}

void ConnectionTable::identify(Entry& entry, std::optional<std::string> process) {
  std::vector<std::function<void()>> told;
  std::shared_ptr<const WorkerPool::Owner> turns;
  {
    MutexLock lock(mutex_);
    if (!entry.looking_) return;
    entry.looking_ = false;
    told.swap(entry.onKnown_);
    // Once it has left, what it still holds is given back under the name
    // it was taken by.
    if (process && entry.claimless_ && entries_.contains(&entry)) {
      entry.claimless_ = false;
      auto fromPeer = perPeer_.find(entry.peer_);
      if (fromPeer != perPeer_.end()) fromPeer->second.waits.claim(*process, entry.waits_);
      questions_.claim(*process, entry.questions_);
      entry.client_ = std::move(*process);
      entry.turns_ = turnsOf(entry.client_);
      turns = entry.turns_;
    }
  }
  // What it brought while it was looked for takes its turns as its client's,
  // queued or at work, as what it brings from now on does.
  if (turns && entry.unsettled_) entry.unsettled_->settle(std::move(turns));
  identified_.notify_all();
  for (const auto& then : told) then();
}

void ConnectionTable::awaitLook(MutexLock& lock, Entry& entry) {
  identified_.wait_for(lock.forWait(), kLongestLook, [&] {
    mutex_.assertHeld();
    return !entry.looking_ || !entries_.contains(&entry);
  });
}

bool ConnectionTable::whenKnown(Entry& entry, std::function<void()> then) {
  MutexLock lock(mutex_);
  // The look answers every connection it was asked about, also one that
  // has left since.
  if (!entry.looking_) return false;
  entry.onKnown_.push_back(std::move(then));
  return true;
}

std::string ConnectionTable::holderName(const Entry& entry) const {
  return entry.claimless_ ? std::string() : entry.client_;
}

std::shared_ptr<const WorkerPool::Owner> ConnectionTable::ownerOf(const Entry& entry) const {
  MutexLock lock(mutex_);
  return entry.turns_;
}

namespace {

// "1 question", "64 questions".
std::string counted(size_t count, std::string_view one, std::string_view many) {
  return fmt::format("{} {}", count, count == 1 ? one : many);
}

// What the client holds of `shares` and why it may take no more: its even
// share taken, or, below it, the whole taken and the places beyond it that
// clients below their share may take as well. `whole` names the whole, `have`
// what clients do with a place.
std::string heldAndWhy(const ClientShares& shares, const std::string& client, std::string_view whole,
                       std::string_view have) {
  const size_t held = shares.heldBy(client);
  const size_t share = shares.shareOf(client);
  std::string text = held == 0 ? "none of them this client's" : fmt::format("{} of them this client's", held);
  if (share == 0) {
    // More clients than places: no client is owed one, so a place is taken
    // only while one is free, and a refusal means none is.
    const size_t among = shares.holders() + (held == 0 ? 1 : 0);
    return text + fmt::format(
                      "; shared evenly among {} clients, the {} {} come to less than one each, so this client may "
                      "take one only while one is free, and none is",
                      among, shares.whole(), whole);
  }
  if (held >= share)
    return text + fmt::format(", at least its even share ({}) of the {} {}", share, shares.whole(), whole);
  text += fmt::format(", less than its even share ({}) of the {} {}, but all {} are taken", share, shares.whole(),
                      whole, shares.whole());
  const size_t beyond = shares.most() - shares.whole();
  if (beyond > 0) text += fmt::format(", and so are the {} more it lets clients below their share {}", beyond, have);
  return text;
}

// Who holds the places, the connections whose process isn't known named
// apart, as they count as no client.
std::string askers(const ClientShares& shares) {
  const bool unknown = shares.heldBy(std::string()) > 0;
  if (shares.holders() == 0 && unknown) return "connections whose process isn't known";
  std::string text = counted(shares.holders(), "client", "clients");
  return unknown ? text + " and from connections whose process isn't known" : text;
}

// A connection whose process isn't known holds its places as nobody's: it
// is refused only once the whole is taken, whatever it holds.
std::string unknownWhy(const ClientShares& shares, std::string_view whole) {
  return fmt::format(
      "so all {} {} are taken; as the process at this connection's other end isn't known, it takes a place only "
      "while one is free",
      shares.whole(), whole);
}

}  // namespace

bool ConnectionTable::left(const Entry& entry) const {
  MutexLock lock(mutex_);
  return !entries_.contains(const_cast<Entry*>(&entry));
}

bool ConnectionTable::leftOrShut(const Entry& entry) const {
  MutexLock lock(mutex_);
  // Its socket is open while it is in the table.
  return !entries_.contains(const_cast<Entry*>(&entry)) || (entry.shut_ && entry.shut_());
}

std::string ConnectionTable::refusal(const Entry& entry, mcp::WaitAllowance::Kind kind) const {
  // Refused because nobody is left to take the answer, not for want of room:
  // the places taken have nothing to do with it.
  if (left(entry)) {
    return kind == mcp::WaitAllowance::Kind::question
               ? "Not asked: this request's client shut its side of the connection (or left) before the question "
                 "could be put. Nothing was asked or done."
               : "Not run: this request's client shut its side of the connection (or left) before the call could "
                 "begin to wait. Nothing was done.";
  }
  if (kind == mcp::WaitAllowance::Kind::question) {
    MutexLock lock(mutex_);
    // Named as the server's: "it asks" would read as the asking client's.
    const std::string asked =
        questions_.whole() == 1 ? "question the server asks at once" : "questions the server asks at once";
    return fmt::format(
        "The server is busy: {} from {} {} for your answer already, {}. Nothing was asked or done; "
        "call again once some of them have been answered.",
        counted(questions_.used(), "question", "questions"), askers(questions_),
        questions_.used() == 1 ? "waits" : "wait",
        entry.claimless_ ? unknownWhy(questions_, asked) : heldAndWhy(questions_, entry.client_, asked, "ask"));
  }
  return "The server is busy: " + waitsTaken(entry) +
         ". Nothing was done; call again once some of them have been answered.";
}

std::string ConnectionTable::waitsTaken(const Entry& entry) const {
  MutexLock lock(mutex_);
  auto fromPeer = perPeer_.find(entry.peer_);
  const Peer none(bounds_.waitingPerPeer);
  const ClientShares& waits = (fromPeer == perPeer_.end() ? none : fromPeer->second).waits;
  return fmt::format(
      "the clients at this address{} have {} waiting already (for time to pass, a command, the network or their "
      "turn), {}",
      entry.peer_ == kLoopback ? " (the processes on this machine)" : "",
      counted(waits.used(), "call or event stream", "calls and event streams"),
      entry.claimless_ ? unknownWhy(waits, "one address may have at once")
                       : heldAndWhy(waits, entry.client_, "one address may have at once", "have"));
}

std::shared_ptr<const WorkerPool::Owner> ConnectionTable::turnsOf(const std::string& client) {
  auto& kept = clientTurns_[client];
  auto turns = kept.lock();
  if (!turns) {
    turns = std::make_shared<const WorkerPool::Owner>();
    kept = turns;
  }
  // Clients whose connections have all gone are forgotten now and then.
  if (clientTurns_.size() > 2 * entries_.size() + 16) {
    std::erase_if(clientTurns_, [](const auto& entry) { return entry.second.expired(); });
  }
  return turns;
}

ConnectionTable::Peer& ConnectionTable::peer(const std::string& name) {
  return perPeer_.try_emplace(name, bounds_.waitingPerPeer).first->second;
}

std::shared_ptr<ConnectionTable::Entry> ConnectionTable::admit(std::string_view address, std::function<void()> close,
                                                               std::optional<std::string> client, Origin origin,
                                                               std::function<Unread()> unread,
                                                               std::function<bool()> shut) {
  // A process of this machine may bind any of its addresses, eth0's as well
  // as a loopback alias: it is one of this machine's clients whatever it binds.
  std::string peerName = origin == Origin::address ? peerOf(address) : kLoopback;
  // The clients of this machine are told apart only by what was found of
  // them: until then, or when nothing can be found, a connection is nobody's,
  // never a client of its own, or any number of them would each claim a
  // share.
  const bool known = client || peerName != kLoopback;
  std::string clientName = client ? std::move(*client) : peerName;
  auto entry = std::make_shared<Entry>(shared_from_this(), std::move(peerName), std::move(clientName), std::move(close),
                                       std::move(unread), std::move(shut));
  std::vector<std::function<void()>> closing;
  bool admitted = false;
  {
    MutexLock lock(mutex_);
    auto fromPeer = perPeer_.find(entry->peer_);
    const std::optional<std::string> newcomer = known ? std::optional(entry->client_) : std::nullopt;
    bool room = fromPeer == perPeer_.end() || fromPeer->second.connections < bounds_.perPeer ||
                makeRoom(&entry->peer_, bounds_.perPeer, newcomer, closing);
    room = room && (entries_.size() < bounds_.connections || makeRoom(nullptr, bounds_.connections, newcomer, closing));
    if (room) {
      entries_.insert(entry.get());
      ++peer(entry->peer_).connections;
      if (known) entry->turns_ = turnsOf(entry->client_);
      else entry->client_.clear();
      entry->claimless_ = !known;
      entry->looking_ = !known && origin == Origin::looking;
      if (entry->looking_) entry->unsettled_ = std::make_shared<WorkerPool::Unsettled>();
      admitted = true;
    }
  }
  for (const auto& closeOne : closing) closeOne();
  if (!admitted) {
    entry->unsent_.store(Entry::kGone);
    return nullptr;
  }
  return entry;
}

std::function<void()> ConnectionTable::closingOf(Entry& entry) {
  // Whatever becomes of the close on the connection's event loop, its
  // client is gone from now on.
  return [close = entry.close_, gone = entry.gone_]() mutable {
    gone.request_stop();
    close();
  };
}

bool ConnectionTable::makeRoom(const std::string* peer, size_t bound, const std::optional<std::string>& newcomer,
                               std::vector<std::function<void()>>& closing) {
  Entry* victim = idlest(peer);
  if (!victim) victim = overShare(peer, bound, newcomer);
  // Last, one that has sent nothing since it opened a moment ago: nothing
  // it sent is lost, and silent connections opened faster than the moment
  // passes would otherwise refuse every newcomer, each refused one holding
  // a descriptor until its time to speak runs out.
  if (!victim) victim = idlest(peer, true);
  // Then one whose request began and stopped: otherwise fragments sent and
  // left there would keep every newcomer out until they time out, and the
  // search for their processes, lagging, would leave them nobody's, out of
  // reach of any share.
  if (!victim) victim = stopped(peer);
  if (!victim) return false;
  closing.push_back(closingOf(*victim));
  remove(*victim, closing);
  return true;
}

ConnectionTable::Entry* ConnectionTable::idlest(const std::string* peer, bool evenJustOpened) const {
  const int64_t newSince =
      evenJustOpened
          ? INT64_MAX
          : nowNanoseconds() - std::chrono::duration_cast<std::chrono::nanoseconds>(bounds_.speakingGrace).count();
  Entry* found = nullptr;
  // Connections that have never brought a request go before those that
  // have, and within each the one silent longest.
  auto rank = [](const Entry& entry) {
    return std::make_tuple(entry.phase_.load() != Phase::opening, entry.activeAt_.load());
  };
  for (Entry* entry : entries_) {
    const Phase phase = entry->phase_.load();
    if (phase == Phase::answering) continue;
    if (peer && entry->peer_ != *peer) continue;
    // Silent since it opened a moment ago, its request may be on its way
    // (whoever's it is: its process may not be known yet); one that came
    // with the connect shows as unread below.
    if (phase == Phase::opening && entry->activeAt_.load() > newSince) continue;
    if (!entry->losesNothing()) continue;
    if (!found || rank(*entry) < rank(*found)) found = entry;
  }
  return found;
}

ConnectionTable::Entry* ConnectionTable::stopped(const std::string* peer) const {
  const int64_t stoppedBefore =
      nowNanoseconds() - std::chrono::duration_cast<std::chrono::nanoseconds>(bounds_.speakingGrace).count();
  Entry* found = nullptr;
  for (Entry* entry : entries_) {
    if (peer && entry->peer_ != *peer) continue;
    if (entry->phase_.load() == Phase::answering || entry->owed_.load() || !entry->unread_) continue;
    // Asked first: bytes the loop takes from now on were touched for
    // before they left the socket.
    if (entry->unread_() != Unread::begun) continue;
    const int64_t since = entry->activeAt_.load();
    if (since > stoppedBefore) continue;
    if (!found || since < found->activeAt_.load()) found = entry;
  }
  return found;
}

ConnectionTable::Entry* ConnectionTable::overShare(const std::string* peer, size_t bound,
                                                   const std::optional<std::string>& newcomer) const {
  // Clients by what they hold, and the connection of each answered longest
  // that owes no act's answer (its request not read whole, nothing was done
  // for it), or, none such, whose act's answer its client is slow to take.
  // A connection whose process is still being looked for is never closed
  // so: while the search for processes lags, it may be any newcomer's, in
  // the middle of its first request. Those whose process wasn't found are
  // one client here, nobody, as they are for the waits and the answers not
  // taken: a client that hides its process holds no more than a share.
  struct Holding {
    size_t count = 0;
    Entry* longest = nullptr;
  };
  const int64_t now = nowNanoseconds();
  // Owing nothing first, then the one answered longest.
  auto rank = [](const Entry& entry) { return std::make_tuple(entry.owed_.load(), entry.activeAt_.load()); };
  std::map<std::string, Holding> held;
  for (Entry* entry : entries_) {
    if (peer && entry->peer_ != *peer) continue;
    if (entry->looking_) continue;
    Holding& holding = held[holderName(*entry)];
    ++holding.count;
    if (entry->owed_.load() && !entry->slowToTake(now)) continue;
    if (!holding.longest || rank(*entry) < rank(*holding.longest)) holding.longest = entry;
  }
  const size_t clients = held.size() + (newcomer && held.contains(*newcomer) ? 0 : 1);
  const size_t share = bound / std::max<size_t>(1, clients);
  // The newcomer's own client is at its bound, not over another's share:
  // none holding no more than it is closed for it.
  const auto own = newcomer ? held.find(*newcomer) : held.end();
  const size_t ownCount = own == held.end() ? 0 : own->second.count;
  size_t most = 0;
  for (auto it = held.begin(); it != held.end(); ++it) {
    if (it != own) most = std::max(most, it->second.count);
  }
  if (most <= 1 || most <= share || most <= ownCount) return nullptr;
  // Every client holding the most is past its even share, however many hold
  // as much: one of theirs makes room, whichever was answered longest.
  Entry* chosen = nullptr;
  for (auto it = held.begin(); it != held.end(); ++it) {
    if (it == own || it->second.count != most || !it->second.longest) continue;
    if (!chosen || rank(*it->second.longest) < rank(*chosen)) chosen = it->second.longest;
  }
  return chosen;
}

void ConnectionTable::remove(Entry& entry, std::vector<std::function<void()>>& after, bool keepAnswers) {
  if (entries_.erase(&entry) == 0) return;
  // A call waiting for its look has nobody left to wait for.
  identified_.notify_all();
  // Nobody is left to take the answers held for it: they are let go now,
  // not once the call they wait for ends. A client that only shut its side
  // still reads: they are kept for it while its connection lasts, still
  // counted, since the calls they wait for may run on for long.
  for (HeldAnswers* hold : std::exchange(entry.holds_, {})) {
    hold->gone = true;
    if (keepAnswers) {
      hold->kept = true;
      entry.keptHolds_.push_back(hold);
      kept_.push_back(hold);
      continue;
    }
    unsentTotal_.fetch_sub(static_cast<int64_t>(hold->bytes));
    after.push_back([this, letGo = hold->letGo, bytes = hold->bytes] {
      letGo();
      freed(bytes);
    });
  }
  entry.heldAnswers_ = 0;
  // Its waits may run on, but their answers have nowhere to go: they no
  // longer keep the peer's other clients from waiting.
  auto fromPeer = perPeer_.find(entry.peer_);
  if (fromPeer != perPeer_.end()) {
    Peer& peer = fromPeer->second;
    peer.waits.give(holderName(entry), std::exchange(entry.waits_, 0));
    if (--peer.connections == 0 && peer.waits.used() == 0) perPeer_.erase(fromPeer);
  }
  size_t unsent = entry.unsent_.exchange(Entry::kGone);
  if (unsent != Entry::kGone) unsentTotal_.fetch_sub(static_cast<int64_t>(unsent));
}

void ConnectionTable::release(Entry& entry, bool keepAnswers) {
  std::vector<std::function<void()>> after;
  {
    MutexLock lock(mutex_);
    remove(entry, after, keepAnswers);
    // Its connection has closed: what was kept for it has nowhere to go.
    if (!keepAnswers) {
      for (HeldAnswers* hold : std::vector(entry.keptHolds_)) letGoKept(*hold, after);
    }
  }
  for (const auto& then : after) then();
}

void ConnectionTable::letGoKept(HeldAnswers& hold, std::vector<std::function<void()>>& after) {
  hold.kept = false;
  std::erase(hold.entry->keptHolds_, &hold);
  std::erase(kept_, &hold);
  unsentTotal_.fetch_sub(static_cast<int64_t>(hold.bytes));
  after.push_back([this, letGo = hold.letGo, bytes = hold.bytes] {
    letGo();
    freed(bytes);
  });
}

void ConnectionTable::holdUnsent() {
  std::vector<std::function<void()>> closing;
  {
    MutexLock lock(mutex_);
    // What each client is owed, held or not taken, and by which connections,
    // the one whose client took nothing longest last.
    struct Connection {
      Entry* entry;
      int64_t bytes;
      int64_t tookAt;
    };
    struct Owed {
      int64_t bytes = 0;
      std::vector<Connection> connections;
    };
    std::map<std::string, Owed> clients;
    // Those whose process is still being looked for: a client's that sent
    // the moment it connected, on a machine too busy to have found it yet,
    // is no client of the others' and may be owed less than its share. They
    // go only once no client holds more than its share.
    Owed looking;
    for (Entry* entry : entries_) {
      const size_t unsent = entry->unsent_.load();
      if (unsent == Entry::kGone || unsent + entry->heldAnswers_ == 0) continue;
      Owed& owed = entry->looking_ && entry->claimless_ ? looking : clients[holderName(*entry)];
      const auto bytes = static_cast<int64_t>(unsent + entry->heldAnswers_);
      owed.bytes += bytes;
      owed.connections.push_back({entry, bytes, entry->tookAt_.load()});
    }
    for (auto& [client, owed] : clients) std::ranges::sort(owed.connections, std::greater{}, &Connection::tookAt);
    std::ranges::sort(looking.connections, std::greater{}, &Connection::tookAt);
    const auto bound = static_cast<int64_t>(bounds_.unsentBytes);
    // What is kept for clients that shut their side goes first, the largest
    // first: nobody still connected is owed it.
    std::ranges::sort(kept_, std::less{}, &HeldAnswers::bytes);
    while (unsentTotal_.load() > bound && !kept_.empty()) letGoKept(*kept_.back(), closing);
    while (unsentTotal_.load() > bound && !(clients.empty() && looking.connections.empty())) {
      // Shared out evenly among the clients owed any, those being looked
      // for as one at least. Connections whose process isn't found are
      // nobody's: they have no share of their own and hold bytes only while
      // the whole has room.
      const int64_t named = static_cast<int64_t>(clients.size() - clients.count(std::string()) +
                                                 (looking.connections.empty() ? 0 : 1));
      const int64_t share = bound / std::max<int64_t>(named, 1);
      auto beyondShare = [&](const auto& client) { return client.second.bytes - (client.first.empty() ? 0 : share); };
      auto most = std::ranges::max_element(clients, [&](const auto& a, const auto& b) {
        const int64_t aBeyond = beyondShare(a), bBeyond = beyondShare(b);
        if (aBeyond != bBeyond) return aBeyond < bBeyond;
        // As far beyond: the one whose client took nothing for longer.
        return a.second.connections.back().tookAt > b.second.connections.back().tookAt;
      });
      const bool fromLooking =
          !looking.connections.empty() && (most == clients.end() || beyondShare(*most) <= 0);
      Owed& from = fromLooking ? looking : most->second;
      const Connection stalest = from.connections.back();
      from.connections.pop_back();
      from.bytes -= stalest.bytes;
      if (!fromLooking && from.connections.empty()) clients.erase(most);
      closing.push_back(closingOf(*stalest.entry));
      remove(*stalest.entry, closing);
    }
  }
  for (const auto& closeOne : closing) closeOne();
}

bool ConnectionTable::beginWait(Entry& entry, mcp::WaitAllowance::Kind kind) {
  MutexLock lock(mutex_);
  // Its client has gone: nobody is left to take the answer.
  if (!entries_.contains(&entry)) return false;
  if (kind == mcp::WaitAllowance::Kind::question) {
    // A question waits for a person; it may wait the moment it takes to
    // know whose it is, so that it counts as that client's.
    awaitLook(lock, entry);
    if (!entries_.contains(&entry)) return false;
    if (!questions_.take(holderName(entry))) return false;
    ++entry.questions_;
    return true;
  }
  if (!peer(entry.peer_).waits.take(holderName(entry))) return false;
  ++entry.waits_;
  return true;
}

void ConnectionTable::endWait(Entry& entry, mcp::WaitAllowance::Kind kind) {
  MutexLock lock(mutex_);
  if (kind == mcp::WaitAllowance::Kind::question) {
    if (entry.questions_ == 0) return;
    --entry.questions_;
    questions_.give(holderName(entry));
    return;
  }
  // One that began before its connection left was uncounted as it left.
  if (entry.waits_ == 0) return;
  --entry.waits_;
  auto fromPeer = perPeer_.find(entry.peer_);
  if (fromPeer == perPeer_.end()) return;
  fromPeer->second.waits.give(holderName(entry));
}

size_t ConnectionTable::waitingFrom(std::string_view address) const {
  MutexLock lock(mutex_);
  auto peer = perPeer_.find(peerOf(address));
  return peer == perPeer_.end() ? 0 : peer->second.waits.used();
}

void ConnectionTable::freed(size_t bytes) {
  size_t total = freedSinceGiveBack_.fetch_add(bytes) + bytes;
  if (total < AllocatorTrim::kLargeMessageBytes) return;
  total = freedSinceGiveBack_.exchange(0);
  if (total > 0) giveBack_(total);
}

size_t ConnectionTable::open() const {
  MutexLock lock(mutex_);
  return entries_.size();
}

}  // namespace nurlo
