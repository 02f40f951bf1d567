// The MCP sessions of this process: the client's name, its action count, the
// current action and the grants given for the session.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/thread_annotations.h"

namespace nurlo {

// One session. Its fields are guarded by the session manager's lock: read
// them through SessionManager::snapshot() or change them through
// SessionManager::withSession().
struct MCPSession {
  MCPSession(std::string id, std::string clientName);

  std::string id;
  std::chrono::system_clock::time_point startedAt;
  std::optional<std::chrono::system_clock::time_point> endedAt;
  std::string clientName;
  int64_t actionCount = 0;
  std::optional<std::string> currentTool;
  std::optional<std::string> currentApp;
  std::set<std::string> grants;
};

class SessionManager {
 public:
  static SessionManager& shared();

  std::shared_ptr<MCPSession> start(const std::string& clientName);
  // A session for one client of a shared server (an HTTP session): kept
  // beside the others, while the current session stays what it was.
  std::shared_ptr<MCPSession> startSeparate(const std::string& clientName);
  // Forgets a separate session once its client's session has ended.
  void remove(const std::string& id);
  std::shared_ptr<MCPSession> current();
  // The current session when there is one; starts none.
  std::shared_ptr<MCPSession> existingCurrent();
  std::shared_ptr<MCPSession> session(const std::optional<std::string>& id);
  // The session with that id, or none once it has been removed: unlike
  // session(), a gone client's id never stands for the current session.
  // No id is the current session.
  std::shared_ptr<MCPSession> find(const std::optional<std::string>& id);

  void beginAction(const std::string& tool, const std::optional<std::string>& app,
                   const std::optional<std::string>& sessionID);
  void endAction(const std::optional<std::string>& sessionID);
  // The same for a session already found, as a tool call holds it.
  void beginAction(const std::shared_ptr<MCPSession>& session, const std::string& tool,
                   const std::optional<std::string>& app);
  void endAction(const std::shared_ptr<MCPSession>& session);
  // The session's grant tokens, sorted.
  std::vector<std::string> grantTokens(const std::optional<std::string>& sessionID);
  // In the session's grants, or else among the persistent grants.
  bool hasGrant(const std::string& token, const std::optional<std::string>& sessionID);
  // In the session's own grants; the persistent grants are not looked at.
  bool hasSessionGrant(const std::string& token, const std::optional<std::string>& sessionID);
  // Whether the session with that id holds a grant of its own.
  bool holdsGrants(const std::string& id) const;
  // Adds a grant to the session and notes the change.
  void addGrant(const std::string& token, const std::optional<std::string>& sessionID);
  void endAll();

  // Copies of every session, ended ones included, in no defined order.
  std::vector<MCPSession> all() const;

  // A copy of the session's fields taken under the lock.
  MCPSession snapshot(const std::shared_ptr<MCPSession>& session) const;

  // Runs the change under the lock; the change must not block or call out.
  void withSession(const std::shared_ptr<MCPSession>& session, const std::function<void(MCPSession&)>& change);

 private:
  SessionManager() = default;
  mutable Mutex lock_;
  std::map<std::string, std::shared_ptr<MCPSession>> sessions_ GUARDED_BY(lock_);
  std::optional<std::string> currentID_ GUARDED_BY(lock_);
};

// A new random UUID in canonical upper-case text form.
std::string newUUID();

}  // namespace nurlo
