// The official MCP TypeScript SDK talks to a running nurlo over streamable HTTP.
#include <gtest/gtest.h>

#include "testing/http_test_client.h"
#include "testing/nurlo_process.h"
#include "testing/build_paths.h"

namespace nurlo::testing {
namespace {

void expectSdkSession(const std::vector<std::string>& serverArgs, const std::optional<std::string>& key) {
  int port = freeLocalPort();
  std::vector<std::string> args = {"--transport", "http", "--port", std::to_string(port)};
  args.insert(args.end(), serverArgs.begin(), serverArgs.end());
  NurloProcess server({.args = args});
  ASSERT_TRUE(server.waitForStderr("Listening on http://127.0.0.1:")) << server.stderrText();

  std::vector<std::string> clientArgs = {"node", std::string(nurlo::testing::testSourceDir()) + "/blackbox/sdk_http_client.mjs",
                                         nurlo::testing::npmDir(), "http://127.0.0.1:" + std::to_string(port) + "/mcp"};
  if (key) clientArgs.push_back(*key);
  TempDir home;
  auto result = runNurlo({.args = clientArgs, .home = home.path(), .binary = "/usr/bin/env"});
  ASSERT_TRUE(result.status.exited && result.status.code == 0) << result.err << server.stderrText();
  auto seen = nlohmann::json::parse(result.out);
  EXPECT_EQ(seen["server"]["name"], "nurlo");
  EXPECT_FALSE(seen["sessionId"].get<std::string>().empty());
  EXPECT_GT(seen["toolCount"].get<int>(), 0);
  ASSERT_TRUE(seen["content"].is_array()) << seen;
  EXPECT_FALSE(seen["content"].empty()) << seen;
}

TEST(SdkHttpClient, InitializesListsAndCallsATool) { expectSdkSession({}, std::nullopt); }

TEST(SdkHttpClient, SendsTheBearerKey) { expectSdkSession({"--auth-key", "sdk-s3cret"}, "sdk-s3cret"); }

}  // namespace
}  // namespace nurlo::testing
