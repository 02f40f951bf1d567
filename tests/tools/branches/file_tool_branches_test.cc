// The typed router's file rows: argument readings and the invalid-input
// results, with the file tools' texts coming back as successful results.
#include "tools/branches/file_tool_branches.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "config/server_config.h"
#include "security/path_canonicalization.h"
#include "testing/default_config_home_test.h"
#include "tools/typed_tool_router.h"

namespace nurlo {
namespace {

using Json = mcp::Value;
namespace fs = std::filesystem;

// Sends calls through dispatchTypedTool, the way in to the typed router, against the home folder
// the base fixture provides.
class FileToolRowsTest : public testing::DefaultConfigHomeTest {
 protected:
  mcp::CallToolResult call(const std::string& name, std::optional<Json> arguments) {
    mcp::CallToolParams params;
    params.name = name;
    params.arguments = std::move(arguments);
    auto result = dispatchTypedTool(params);
    // An empty optional means the router gave no answer for this name. The check does not end the
    // test; a default result stands in, so the caller's own checks still run.
    EXPECT_TRUE(result.has_value()) << name;
    return result.value_or(mcp::CallToolResult{});
  }

  static std::string text(const mcp::CallToolResult& result) { return result.text(); }
};

TEST_F(FileToolRowsTest, MissingRequiredArgumentsAreInvalidInput) {
  struct Case {
    std::string tool;
    std::optional<Json> arguments;
    std::string message;
  };
  // The rows cover arguments that are absent altogether, one missing from a pair, a value of the
  // wrong type (42, an array) and an explicit null. They are all answered as missing, with the
  // message naming every argument the tool requires, not just the absent one.
  const Case cases[] = {
      {"files_list", std::nullopt, "path is required"},
      {"files_list", Json{{"path", 42}}, "path is required"},
      {"files_search", Json{{"path", "~"}}, "path and query are required"},
      {"files_read", Json::object(), "path is required"},
      {"files_write", Json{{"content", "x"}}, "path and content are required"},
      {"files_copy", Json{{"from", "~/a"}}, "from and to are required"},
      {"files_move", Json{{"to", "~/a"}}, "from and to are required"},
      {"files_rename", Json{{"from", "~/a"}, {"to", nullptr}}, "from and to are required"},
      {"files_create_directory", Json::object(), "path is required"},
      {"files_trash", Json::object(), "path is required"},
      {"files_metadata", Json{{"path", Json::array()}}, "path is required"},
  };
  for (const auto& c : cases) {
    auto result = call(c.tool, c.arguments);
    EXPECT_EQ(result.isError, std::optional(true)) << c.tool;
    // The message appears twice: once in a readable line, then, after a blank line, in a JSON
    // object. It is pasted into the JSON unescaped, which works because no message here contains
    // quotes.
    EXPECT_EQ(text(result), "Invalid input: " + c.message + "\n\n{\"qorvel_error\":{\"code\":\"invalidInput\",\"message\":\"" +
                                c.message + "\"}}")
        << c.tool;
  }
}

TEST_F(FileToolRowsTest, MaxBytesAndOverwriteAreReadStrictly) {
  // One byte over the default limit of 100,000, the smallest size that gets truncated when no
  // limit applies from the call.
  std::ofstream(home + "/big.txt") << std::string(100'001, 'a');
  std::ofstream(home + "/small.txt") << std::string(1300, 'b');
  struct Case {
    Json arguments;
    std::string note;
  };
  // The string "500" is not a number, so the default limit holds. A fraction is cut off, 1234.9
  // giving 1234, and -3.5 is raised to the minimum of 1. The small file's 1,300 bytes exceed both
  // of those limits, so the note appears.
  const Case cases[] = {
      {{{"path", "~/big.txt"}}, "[TRUNCATED at 100000 bytes]"},
      {{{"path", "~/big.txt"}, {"maxBytes", "500"}}, "[TRUNCATED at 100000 bytes]"},
      {{{"path", "~/small.txt"}, {"maxBytes", 1234.9}}, "[TRUNCATED at 1234 bytes]"},
      {{{"path", "~/small.txt"}, {"maxBytes", -3.5}}, "[TRUNCATED at 1 bytes]"},
  };
  for (const auto& c : cases) {
    auto result = call("files_read", c.arguments);
    // A truncated read is still a success; only the note at the end tells the reader.
    EXPECT_EQ(result.isError, std::optional(false));
    EXPECT_TRUE(text(result).ends_with(c.note)) << c.arguments.dump();
  }
  // 1e300 is far beyond any file: the whole 100,001 bytes, no note.
  EXPECT_FALSE(text(call("files_read", Json{{"path", "~/big.txt"}, {"maxBytes", 1e300}})).ends_with("]"));

  // The string "true" does not count as the boolean, so the existing file is protected. Unlike a
  // missing argument, this refusal carries no JSON object after its text.
  auto again = call("files_write", Json{{"path", "~/small.txt"}, {"content", "x"}, {"overwrite", "true"}});
  EXPECT_EQ(text(again), "Invalid input: " + home + "/small.txt exists. Pass overwrite: true after the user confirms.");
  EXPECT_EQ(again.isError, std::optional(true));
  // Relies on small.txt still being there after the refused call, so that a real overwrite is what
  // gets tested.
  EXPECT_EQ(text(call("files_write", Json{{"path", "~/small.txt"}, {"content", "x"}, {"overwrite", true}})),
            "Wrote 1 bytes to " + home + "/small.txt.");
}

TEST_F(FileToolRowsTest, RefusalsAnswerAsErrorsAndRenameAsAMove) {
  // A policy refusal comes back as an ordinary result marked as an error, not as an empty
  // optional.
  auto refused = call("files_read", Json{{"path", "/etc/hosts"}});
  EXPECT_EQ(refused.isError, std::optional(true));
  EXPECT_EQ(text(refused), "Policy denied this action: /etc/hosts is a protected path.");

  std::ofstream(home + "/old.txt") << "x";
  // The rename answers in the words of a move and with the full paths, so the expected text is
  // built from the home folder although the arguments use "~".
  auto renamed = call("files_rename", Json{{"from", "~/old.txt"}, {"to", "~/new.txt"}});
  EXPECT_EQ(text(renamed), "Moved " + home + "/old.txt to " + home + "/new.txt.");
  EXPECT_TRUE(fs::exists(home + "/new.txt"));
}

}  // namespace
}  // namespace nurlo
