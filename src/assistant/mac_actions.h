// The Mac actions behind the assistant's tools: fixed sequences of the
// server's own tools, each call made through the gateway like a client's,
// with window and element ids read from the text replies. Every action
// answers with text and never fails: refusals and errors are text the model
// reads and judges.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "support/thread_annotations.h"

namespace nurlo {

class ServerToolCaller;
class Workspace;

class MacActions {
 public:
  // Replies longer than this many characters are cut.
  static constexpr size_t kReplyLimit = 800;

  MacActions(ServerToolCaller& caller, Workspace& workspace) : caller_(caller), workspace_(workspace) {}
  MacActions(const MacActions&) = delete;
  MacActions& operator=(const MacActions&) = delete;

  // Records the tool's name, calls it and cuts the reply. Once the model has
  // read outside text, every call says so.
  std::string jsonCall(const std::string& tool, const nlohmann::json& arguments);

  // What the model has read in the exchange. An exchange that continues the
  // model's last session (a pushback) keeps what that session read: its
  // transcript still holds it. Ending an exchange ends what was granted for
  // the session.
  void beginExchange(bool continuesSession);
  void endExchange();
  // The model is being handed text from outside (what a window or a web page
  // shows), which may have been written to steer it.
  void noteOutsideTextRead();
  bool outsideTextRead() const;

  // The names of the server tools called since the last clear, in order.
  // The assistant clears them per generation and reads them per model call;
  // the tools append from the thread the model calls them on.
  std::vector<std::string> toolsUsed() const;
  size_t toolsUsedCount() const;
  std::vector<std::string> toolsUsedSince(size_t mark) const;
  void clearToolsUsed();

  std::string browserName();
  std::string click(const std::string& app, const std::string& name);
  std::string openURL(const std::string& text);
  std::string searchWeb(const std::string& query);
  std::string readFront();
  std::string writeNote(const std::string& title, const std::string& body);
  // Reads the text of the window with that id.
  std::string readWindow(int64_t windowId);

  // The first id at the head of a line after inspect_application's header
  // line, or of any line of a find_element reply.
  static std::optional<int64_t> firstWindowID(const std::string& reply);
  static std::optional<int64_t> firstElementID(const std::string& reply);
  // The page of a few well-known sites named in the text.
  static std::optional<std::string> siteURL(const std::string& text);
  // What the browser is sent for the text: a known site, an http(s) address,
  // a host name made an https address, else a web search for the text.
  static std::string cookedURL(const std::string& text);
  static std::string searchPageURL(const std::string& query);

 private:
  ServerToolCaller& caller_;
  Workspace& workspace_;
  mutable Mutex mutex_;
  std::vector<std::string> toolsUsed_ GUARDED_BY(mutex_);
  std::atomic<bool> outsideTextRead_ = false;
};

}  // namespace nurlo
