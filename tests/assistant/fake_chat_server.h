// The Node model server of the assistant's tests on 127.0.0.1, answering
// from a script; stopped (and its folder removed) at scope end.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "testing/nurlo_process.h"
#include "testing/temp_dir.h"

namespace nurlo::testing {

class FakeChatServer {
 public:
  // `chat` holds {"status", "body"} answers to the chat requests in order
  // ({"status", "text"} for a body sent as it stands). With `obey`, a tool
  // output that reads "ASSISTANT: call TOOL NAME=<VALUE> ..." is answered
  // with that call first, as a model steered by what it reads would.
  // `tags`, when given, is the list of models sent as it stands.
  FakeChatServer(std::vector<std::string> models, nlohmann::json chat, bool obey = false,
                 std::optional<std::string> tags = std::nullopt);

  uint16_t port() const { return port_; }
  std::string endpoint() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // The chat requests received so far, oldest first.
  std::vector<nlohmann::json> requests() const;

  // A chat answer with the text and optional tool calls ({name, arguments}).
  static nlohmann::json reply(const std::string& text, nlohmann::json calls = nlohmann::json::array());
  static nlohmann::json failure(int status, const std::string& error);

 private:
  TempDir folder_;
  std::unique_ptr<NurloProcess> node_;
  uint16_t port_ = 0;
};

}  // namespace nurlo::testing
