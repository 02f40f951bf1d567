/*
 * Keeps the process's sessions in one map keyed by a random id, with at most one of them marked as
 * current. A call without an id works on the current session, which is started on demand. For an
 * id that is not in the map, session() falls back to the current session while find() returns
 * null, which keeps one client's grants from reaching another. lock_ guards the map and the fields
 * of the sessions in it. Starting, removing, granting and beginning or ending an action also tell
 * RuntimeStore, each time after lock_ has been released.
 */
#include "session/session_manager.h"

#include <sys/random.h>

#include <cstdio>

#include "session/persistent_grants.h"
#include "session/runtime_store.h"

namespace nurlo {

std::string newUUID() {
  // Straight from the kernel: this runs at start and for every tool call,
  // and needs no cryptography library loaded for it.
  uint8_t bytes[16];
  // getrandom may return fewer bytes than asked for, or -1 when interrupted; only bytes received
  // move the position, and the loop asks again for the rest.
  for (size_t filled = 0; filled < sizeof bytes;) {
    const ssize_t got = ::getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (got > 0) filled += static_cast<size_t>(got);
  }
  // Sets the version 4 and variant bits that mark a random UUID, leaving 122 random bits: 0xAB in
  // byte 6 becomes 0x4B, and 0xFF in byte 8 becomes 0xBF.
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);
  // 32 hex digits, 4 hyphens and the terminating zero.
  char text[37];
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", bytes[0],
                bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10],
                bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
  return text;
}

MCPSession::MCPSession(std::string id, std::string clientName)
    : id(std::move(id)), startedAt(std::chrono::system_clock::now()), clientName(std::move(clientName)) {}

SessionManager& SessionManager::shared() {
  // Allocated once and never deleted, so threads still running at exit do not meet a destroyed
  // manager.
  static SessionManager* manager = new SessionManager();
  return *manager;
}

// Makes the new session the current one. The previous current session stays in the map and can
// still be found by its id.
std::shared_ptr<MCPSession> SessionManager::start(const std::string& clientName) {
  auto created = std::make_shared<MCPSession>(newUUID(), clientName);
  {
    MutexLock guard(lock_);
    sessions_[created->id] = created;
    currentID_ = created->id;
  }
  RuntimeStore::shared().noteSessionsChanged();
  return created;
}

// Differs from start() only in leaving currentID_ alone, so calls without an id do not land in
// this session.
std::shared_ptr<MCPSession> SessionManager::startSeparate(const std::string& clientName) {
  auto created = std::make_shared<MCPSession>(newUUID(), clientName);
  {
    MutexLock guard(lock_);
    sessions_[created->id] = created;
  }
  RuntimeStore::shared().noteSessionsChanged();
  return created;
}

void SessionManager::remove(const std::string& id) {
  {
    MutexLock guard(lock_);
    // The current session is never removed, so currentID_ keeps naming an entry of the map. An
    // unknown id changes nothing and notifies nobody. Callers that still hold the removed
    // session's pointer can go on using it.
    if (currentID_ == id || !sessions_.erase(id)) return;
  }
  RuntimeStore::shared().noteSessionsChanged();
}

std::shared_ptr<MCPSession> SessionManager::current() {
  {
    MutexLock guard(lock_);
    if (currentID_) {
      if (auto found = sessions_.find(*currentID_); found != sessions_.end()) return found->second;
    }
  }
  // Reached with the lock released, as start() takes it again.
  return start("unknown");
}

std::shared_ptr<MCPSession> SessionManager::existingCurrent() {
  MutexLock guard(lock_);
  if (!currentID_) return nullptr;
  auto found = sessions_.find(*currentID_);
  return found != sessions_.end() ? found->second : nullptr;
}

std::shared_ptr<MCPSession> SessionManager::session(const std::optional<std::string>& id) {
  if (!id) return current();
  {
    MutexLock guard(lock_);
    if (auto found = sessions_.find(*id); found != sessions_.end()) return found->second;
  }
  return current();
}

std::shared_ptr<MCPSession> SessionManager::find(const std::optional<std::string>& id) {
  if (!id) return current();
  MutexLock guard(lock_);
  auto found = sessions_.find(*id);
  return found != sessions_.end() ? found->second : nullptr;
}

void SessionManager::beginAction(const std::string& tool, const std::optional<std::string>& app,
                                 const std::optional<std::string>& sessionID) {
  beginAction(session(sessionID), tool, app);
}

void SessionManager::beginAction(const std::shared_ptr<MCPSession>& target, const std::string& tool,
                                 const std::optional<std::string>& app) {
  {
    MutexLock guard(lock_);
    target->actionCount += 1;
    target->currentTool = tool;
    // Without an app the session keeps the one it had, although the store below is told that there
    // is none.
    if (app) target->currentApp = app;
  }
  RuntimeStore::shared().noteCurrentAction(tool, app);
}

void SessionManager::endAction(const std::optional<std::string>& sessionID) { endAction(session(sessionID)); }

void SessionManager::endAction(const std::shared_ptr<MCPSession>& target) {
  std::optional<std::string> app;
  {
    MutexLock guard(lock_);
    target->currentTool.reset();
    // Copied under the lock for the store: the tool is cleared, but the app last used stays noted.
    app = target->currentApp;
  }
  RuntimeStore::shared().noteCurrentAction(std::nullopt, app);
}

std::vector<std::string> SessionManager::grantTokens(const std::optional<std::string>& sessionID) {
  auto target = find(sessionID);
  if (!target) return {};
  MutexLock guard(lock_);
  return {target->grants.begin(), target->grants.end()};
}

bool SessionManager::holdsGrants(const std::string& id) const {
  MutexLock guard(lock_);
  auto found = sessions_.find(id);
  return found != sessions_.end() && !found->second->grants.empty();
}

bool SessionManager::hasGrant(const std::string& token, const std::optional<std::string>& sessionID) {
  // A removed session has no grants of its own, yet the persistent ones still count for its id.
  // The lock is released before they are looked up.
  if (auto target = find(sessionID)) {
    MutexLock guard(lock_);
    if (target->grants.contains(token)) return true;
  }
  return PersistentGrants::shared().contains(token);
}

bool SessionManager::hasSessionGrant(const std::string& token, const std::optional<std::string>& sessionID) {
  auto target = find(sessionID);
  if (!target) return false;
  MutexLock guard(lock_);
  return target->grants.contains(token);
}

void SessionManager::addGrant(const std::string& token, const std::optional<std::string>& sessionID) {
  // A session removed meanwhile takes its grants with it; none goes to the
  // process's own session in its place.
  auto target = find(sessionID);
  if (!target) return;
  {
    MutexLock guard(lock_);
    target->grants.insert(token);
  }
  RuntimeStore::shared().noteSessionsChanged();
}

void SessionManager::endAll() {
  auto now = std::chrono::system_clock::now();
  MutexLock guard(lock_);
  // Ended sessions stay in the map, so all() still lists them; a second call overwrites the end
  // times.
  for (auto& [id, entry] : sessions_) entry->endedAt = now;
}

std::vector<MCPSession> SessionManager::all() const {
  MutexLock guard(lock_);
  std::vector<MCPSession> copies;
  copies.reserve(sessions_.size());
  for (const auto& [id, entry] : sessions_) copies.push_back(*entry);
  return copies;
}

MCPSession SessionManager::snapshot(const std::shared_ptr<MCPSession>& session) const {
  MutexLock guard(lock_);
  return *session;
}

void SessionManager::withSession(const std::shared_ptr<MCPSession>& session,
                                 const std::function<void(MCPSession&)>& change) {
  MutexLock guard(lock_);
  change(*session);
}

}  // namespace nurlo
