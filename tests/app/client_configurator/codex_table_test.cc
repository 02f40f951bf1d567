#include <gtest/gtest.h>

#include "app/client_configurator/codex_table.h"

namespace nurlo {
namespace {

TEST(CodexTable, UpsertKeepsEverythingButOurCommandAndArgs) {
  const std::string table = "[mcp_servers.nurlo]\ncommand = \"/b\"\nargs = []\n";
  struct Case {
    std::string before, after;
  };
  const std::vector<Case> cases = {
      {"", "\n" + table},
      {"model = \"o3\"", "model = \"o3\"\n\n" + table},
      {"model = \"o3\"\n", "model = \"o3\"\n\n" + table},
      // Replaced in place; env, time-outs and the next table stay.
      {"[mcp_servers.nurlo]\ncommand = \"/old\"\nenv = { A = \"1\" }\nargs = [\"--x\"]\nstartup_timeout_sec = 20\n\n"
       "[other]\nk = 1\n",
       "[mcp_servers.nurlo]\ncommand = \"/b\"\nenv = { A = \"1\" }\nargs = []\nstartup_timeout_sec = 20\n\n"
       "[other]\nk = 1\n"},
      // A multi-line array goes whole, nested brackets and all.
      {"[mcp_servers.nurlo]\nargs = [\n  \"[a]\",\n  \"b\",\n]\ncommand = \"/old\"\n[x]\n",
       "[mcp_servers.nurlo]\ncommand = \"/b\"\nargs = []\n[x]\n"},
      // Missing lines are added under the header; the table at the end is ours to the end.
      {"a = 1\n[mcp_servers.nurlo] # ours\ntool_timeout_sec = 5", 
       "a = 1\n[mcp_servers.nurlo] # ours\ncommand = \"/b\"\nargs = []\ntool_timeout_sec = 5\n"},
      {"[mcp_servers.nurlo]\ncommand = \"/old\"\n[mcp_servers.nurlo.env]\nA = \"1\"\n",
       "[mcp_servers.nurlo]\ncommand = \"/b\"\nargs = []\n[mcp_servers.nurlo.env]\nA = \"1\"\n"},
      // Only a whole, uncommented header line counts.
      {"# [mcp_servers.nurlo]\n", "# [mcp_servers.nurlo]\n\n" + table},
      {"x = \"[mcp_servers.nurlo]\"\n", "x = \"[mcp_servers.nurlo]\"\n\n" + table},
  };
  for (const Case& c : cases) EXPECT_EQ(CodexTable::upserted(c.before, "/b", {}), c.after) << c.before;
}

TEST(CodexTable, PathsAreFullyEscapedBasicStrings) {
  EXPECT_EQ(CodexTable::quoted("/A \"b\"\\c\td\n\x01\x7f"), R"("/A \"b\"\\c\td\n\u0001\u007F")");
  EXPECT_EQ(CodexTable::quoted("/Users/zoë/nurlo"), "\"/Users/zoë/nurlo\"");
  EXPECT_EQ(CodexTable::table("/n", {"--app-stdio", "x\"y"}),
            "[mcp_servers.nurlo]\ncommand = \"/n\"\nargs = [\"--app-stdio\", \"x\\\"y\"]\n");
}

}  // namespace
}  // namespace nurlo
