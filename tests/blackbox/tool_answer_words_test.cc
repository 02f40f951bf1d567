// The words of tools' answers at their edges, as a client reads them over
// stdio: a count that is one, a folder where a file was meant, a URL beyond
// ASCII, and the configuration file a tool is switched off in, named as the
// command line gave it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "testing/nurlo_process.h"
#include "testing/tool_reply.h"

namespace nurlo::testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

TEST(ToolAnswerWords, EdgeCallsAnswerInTheirOwnShape) {
  TempDir here;
  std::ofstream(here.file("g.json")) << R"({"tools": {"exclude": ["system_info"]}})";
  NurloProcess worker({.args = {"--config", "g.json"},
                       .env = {{"QORVEL_CONFIRM", "allow"}},
                       .workingDirectory = here.path()});
  worker.request("initialize", initializeParams());
  const std::string home = fs::canonical(worker.home()).string();
  fs::create_directory(home + "/folder");

  struct Case {
    std::string tool;
    json arguments;
    std::string text;  // the whole answer, or its start where an envelope follows
    bool isError;
  };
  const Case cases[] = {
      // A client may read the count by the answer's one shape.
      {"files_write", {{"path", "~/one.txt"}, {"content", "x"}}, "Wrote 1 bytes to " + home + "/one.txt.", false},
      {"files_write", {{"path", "~/none.txt"}, {"content", ""}}, "Wrote 0 bytes to " + home + "/none.txt.", false},
      {"files_read", {{"path", "~/folder"}}, "Execution failed: Could not open " + home + "/folder", true},
      {"files_read", {{"path", "~/missing.txt"}}, "Execution failed: Could not open " + home + "/missing.txt", true},
      {"fetch_url", {{"url", "http://\xC3\xA9.example/"}}, "Refused: Not a valid URL.", true},
      {"fetch_url", {{"url", "https://example.com/caf\xC3\xA9"}}, "Refused: Not a valid URL.", true},
      {"system_info", json::object(),
       "Policy denied this action: system_info is disabled in this server's configuration (g.json).", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool + " " + c.arguments.dump());
    ToolReply reply = callTool(worker, c.tool, c.arguments);
    EXPECT_TRUE(reply.text == c.text || reply.text.starts_with(c.text + "\n\n")) << reply.text;
    EXPECT_EQ(reply.isError, c.isError);
  }
}

}  // namespace
}  // namespace nurlo::testing
