#include "testing/http_worker_process.h"

namespace nurlo::testing {

std::string initializeRequest(const std::string& name, int id) {
  return nlohmann::json{{"jsonrpc", "2.0"}, {"id", id}, {"method", "initialize"}, {"params", initializeParams(name)}}
      .dump();
}

HTTPWorkerProcess::HTTPWorkerProcess(std::vector<std::string> extra, const std::string& scheme,
                                     std::map<std::string, std::string> env,
                                     std::optional<unsigned> descriptorLimit)
    : port_(0) {
  // A port seen free can still be taken before the worker binds it, and a
  // worker can't be asked for a port of its own choosing: one that found its
  // port taken is started again on another.
  for (int attempt = 0; attempt < 3; ++attempt) {
    port_ = freeLocalPort();
    std::vector<std::string> args = {"--transport", "http", "--port", std::to_string(port_)};
    args.insert(args.end(), extra.begin(), extra.end());
    process_.emplace(NurloProcess::Options{.args = args, .env = env, .descriptorLimit = descriptorLimit});
    // A sanitized worker on a machine many times oversubscribed (the whole
    // suite at once, and more) can take well past ten seconds to start.
    listening_ = process_->waitForStderr("Listening on " + scheme + "://", std::chrono::seconds(60));
    if (listening_ || process_->stderrText().find("Address already in use") == std::string::npos) return;
  }
}

HTTPTestRequest HTTPWorkerProcess::post(const std::string& body, const std::optional<std::string>& session) const {
  HTTPTestRequest request{"POST", "/mcp", mcpPostHeaders(port_), body};
  if (session) request.headers.emplace_back("MCP-Session-Id", *session);
  return request;
}

std::string HTTPWorkerProcess::initialize(HTTPTestClient& client, const std::string& name,
                                          const std::optional<std::string>& authorization) const {
  auto request = post(initializeRequest(name));
  if (authorization) request.headers.emplace_back("Authorization", *authorization);
  auto response = client.exchange(request);
  if (!response || response->status != 200) return "";
  return response->header("MCP-Session-Id").value_or("");
}

}  // namespace nurlo::testing
