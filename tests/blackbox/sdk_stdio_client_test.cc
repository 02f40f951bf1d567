// The official MCP TypeScript SDK, a client none of us wrote, talks to nurlo.
#include <gtest/gtest.h>

#include "testing/nurlo_process.h"
#include "testing/build_paths.h"

namespace nurlo::testing {
namespace {

TEST(SdkStdioClient, InitializesListsAndReadsResources) {
  TempDir home;
  auto result = runNurlo({.args = {"node", std::string(nurlo::testing::testSourceDir()) + "/blackbox/sdk_stdio_client.mjs",
                                   nurlo::testing::npmDir(), nurlo::testing::nurloBinary()},
                          .home = home.path(),
                          .binary = "/usr/bin/env"});
  ASSERT_TRUE(result.status.exited && result.status.code == 0) << result.err;
  auto seen = nlohmann::json::parse(result.out);
  EXPECT_EQ(seen["server"]["name"], "nurlo");
  EXPECT_EQ(seen["server"]["version"], "0.3.0");
  EXPECT_EQ(seen["resources"], nlohmann::json({"nurlo://status", "nurlo://session"}));
  EXPECT_NE(seen["session"].get<std::string>().find("client=sdk-stdio-test"), std::string::npos) << seen;
  EXPECT_NE(seen["status"].get<std::string>().find("emergency_stop=off"), std::string::npos) << seen;

  // A request too long to read is refused under its own id, so the SDK's call
  // ends with the refusal instead of its 30-second time-out.
  EXPECT_EQ(seen["tooLong"]["code"], -32600) << seen["tooLong"];
  EXPECT_NE(seen["tooLong"]["message"].get<std::string>().find("longer than 4 MiB"), std::string::npos);
  EXPECT_LT(seen["tooLong"]["seconds"].get<double>(), 29.0);

  // The SDK's close ends stdin on a socket whose other direction stays open:
  // that is a normal shutdown, not a read error to recover from.
  const std::string log = seen["workerLog"];
  EXPECT_NE(log.find("the MCP client closed stdin. This is a normal shutdown."), std::string::npos) << log;
  EXPECT_EQ(log.find("NOT hung up"), std::string::npos) << log;
}

}  // namespace
}  // namespace nurlo::testing
