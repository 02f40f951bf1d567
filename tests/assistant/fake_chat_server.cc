/*
 * Starts a Node process that answers chat requests from a script, and reads back what it was
 * asked. The constructor writes the script and an empty log to a temporary folder, passes both
 * paths to the process and learns the port from its output. requests() parses the log anew on each
 * call, one JSON value per line.
 */
#include "assistant/fake_chat_server.h"
#include "testing/build_paths.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace nurlo::testing {

using nlohmann::json;

FakeChatServer::FakeChatServer(std::vector<std::string> models, json chat, bool obey, std::optional<std::string> tags) {
  json script = {{"models", models}, {"chat", chat}, {"obey", obey}};
  if (tags) script["tags"] = *tags;
  std::ofstream(folder_.file("script.json")) << script.dump();
  std::ofstream(folder_.file("requests.log")).flush();
  node_ = std::make_unique<NurloProcess>(NurloProcess::Options{
      .args = {"node", std::string(nurlo::testing::testSourceDir()) + "/assistant/fake_chat_server.mjs", folder_.file("script.json"),
               folder_.file("requests.log")},
      .home = folder_.path(),
      .binary = "/usr/bin/env"});
  // The process has 20 seconds to print its port: "port=49152" gives 49152. No line, or one of
  // another form, throws with the process's error output.
  auto line = node_->readLine(std::chrono::seconds(20));
  unsigned port = 0;
  if (!line || std::sscanf(line->c_str(), "port=%u", &port) != 1) {
    throw std::runtime_error("the fake chat server did not start: " + node_->stderrText());
  }
  port_ = static_cast<uint16_t>(port);
}

std::vector<json> FakeChatServer::requests() const {
  std::ifstream log(folder_.file("requests.log"));
  std::vector<json> requests;
  for (std::string line; std::getline(log, line);) {
    if (!line.empty()) requests.push_back(json::parse(line));
  }
  return requests;
}

json FakeChatServer::reply(const std::string& text, json calls) {
  json toolCalls = json::array();
  for (const auto& call : calls) toolCalls.push_back({{"function", call}});
  json message = {{"role", "assistant"}, {"content", text}};
  // Left out when there are no calls, so a plain reply carries only role and content.
  if (!toolCalls.empty()) message["tool_calls"] = toolCalls;
  return {{"status", 200}, {"body", {{"model", "test"}, {"message", message}, {"done", true}}}};
}

json FakeChatServer::failure(int status, const std::string& error) {
  return {{"status", status}, {"body", {{"error", error}}}};
}

}  // namespace nurlo::testing
