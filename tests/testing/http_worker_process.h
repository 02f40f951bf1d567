// A nurlo worker serving streamable HTTP on a free loopback port, with the
// requests an MCP client sends to it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "testing/http_test_client.h"
#include "testing/nurlo_process.h"

namespace nurlo::testing {

class HTTPWorkerProcess {
 public:
  explicit HTTPWorkerProcess(std::vector<std::string> extra = {}, const std::string& scheme = "http",
                             std::map<std::string, std::string> env = {},
                             std::optional<unsigned> descriptorLimit = std::nullopt);

  int port() const { return port_; }
  bool listening() const { return listening_; }
  NurloProcess& process() { return *process_; }

  // A POST of `body` with the headers of an MCP client, in the session when
  // one is given.
  HTTPTestRequest post(const std::string& body, const std::optional<std::string>& session = std::nullopt) const;

  // Initializes a session as the client `name`; its id, or empty on failure.
  std::string initialize(HTTPTestClient& client, const std::string& name = "test-client",
                         const std::optional<std::string>& authorization = std::nullopt) const;

 private:
  int port_;
  std::optional<NurloProcess> process_;
  bool listening_ = false;
};

// The JSON text of an initialize request from the client `name`.
std::string initializeRequest(const std::string& name = "test-client", int id = 1);

}  // namespace nurlo::testing
