// The file tools as a client calls them over stdio: the gateway's policy
// first, then the tool's own texts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "testing/nurlo_process.h"
#include "testing/tool_reply.h"

namespace nurlo::testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Googletest builds a new fixture for each test, so every test has its own worker and its own home
// directory. Files are put straight onto the disk under that home, the tools are called through
// the worker, and the results are read back from the disk.
class FileToolsOverStdio : public ::testing::Test {
 protected:
  void SetUp() override {
    worker = std::make_unique<NurloProcess>(NurloProcess::Options{.env = {{"QORVEL_CONFIRM", "allow"}}});
    worker->request("initialize", initializeParams());
    // Replies are compared with full paths that have their symlinks resolved, so the expected home
    // is resolved too. The worker must exist first, since the directory is its own.
    home = fs::canonical(worker->home()).string();
  }

  // The default is an empty object rather than a JSON null, so a call without arguments reaches
  // the tool's own check for path.
  ToolReply call(const std::string& name, json arguments = json::object()) {
    return callTool(*worker, name, std::move(arguments));
  }

  std::string at(const std::string& relative) const { return home + "/" + relative; }

  // The stream is a temporary, closed at the end of the statement, so the bytes are on disk before
  // the next tool call. Missing parent folders are made first.
  void put(const std::string& relative, const std::string& bytes) const {
    fs::create_directories(fs::path(at(relative)).parent_path());
    std::ofstream(at(relative), std::ios::binary) << bytes;
  }

  // A file that does not exist reads as an empty string, so tests that care whether a path exists
  // ask fs::exists.
  std::string contents(const std::string& relative) const {
    std::ifstream in(at(relative), std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
  }

  std::unique_ptr<NurloProcess> worker;
  std::string home;
};

// Of 504 entries, 501 are visible and 500 are listed, which leaves 1 more. Had the three hidden
// ones been counted, the last line would say 4.
TEST_F(FileToolsOverStdio, ListsFiveHundredVisibleEntriesAndCountsTheRest) {
  for (int index = 0; index < 501; ++index) put("many/file" + std::to_string(index) + ".txt", "abc");
  for (int index = 0; index < 3; ++index) put("many/.hidden" + std::to_string(index), "");
  ToolReply reply = call("files_list", {{"path", "~/many"}});
  EXPECT_FALSE(reply.isError);
  std::istringstream lines(reply.text);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, at("many"));
  int entries = 0;
  // The loop stops on the first line that is not a file entry and leaves it in line, where the
  // count of the rest is checked below. Each entry holds the kind, the size (3 bytes for abc) and
  // the name, separated by tabs.
  while (std::getline(lines, line) && line.starts_with("file\t")) {
    EXPECT_TRUE(line.starts_with("file\t3\tfile")) << line;
    ++entries;
  }
  EXPECT_EQ(entries, 500);
  EXPECT_EQ(line, "…and 1 more");
  EXPECT_TRUE(reply.text.ends_with("\n…and 1 more"));

  ToolReply missing = call("files_list");
  EXPECT_TRUE(missing.isError);
  EXPECT_EQ(missing.text, R"(Invalid input: path is required

{"qorvel_error":{"code":"invalidInput","message":"path is required"}})");
}

TEST_F(FileToolsOverStdio, ReadsAndWritesWithTheToolsTexts) {
  put("hello.txt", "hello");
  // The length is given because the literal starts with a zero byte, and without it the string
  // would be empty.
  put("nul.bin", std::string("\0abc", 4));
  put("empty.txt", "");
  // A maxBytes of 0 is raised to 1, so one byte comes back with the notice. A limit of 5 on a
  // five-byte file cuts nothing and adds no notice.
  EXPECT_EQ(call("files_read", {{"path", "~/hello.txt"}, {"maxBytes", 0}}).text, "h\n\n[TRUNCATED at 1 bytes]");
  EXPECT_EQ(call("files_read", {{"path", "~/hello.txt"}, {"maxBytes", 5}}).text, "hello");
  EXPECT_EQ(call("files_read", {{"path", "~/nul.bin"}}).text,
            "Binary file " + at("nul.bin") + " (4 bytes read). Not shown.");
  EXPECT_EQ(call("files_read", {{"path", "~/empty.txt"}}).text, "(empty file) " + at("empty.txt"));

  // The count is in bytes, not characters: é takes two in UTF-8, so the five letters make 6. The
  // folders a and b do not exist yet and are made by the tool.
  ToolReply wrote = call("files_write", {{"path", "~/a/b/c.txt"}, {"content", "héllo"}});
  EXPECT_FALSE(wrote.isError);
  EXPECT_EQ(wrote.text, "Wrote 6 bytes to " + at("a/b/c.txt") + ".");
  // Without overwrite the second write must fail, and the file is read back to show that its first
  // content survived.
  ToolReply again = call("files_write", {{"path", "~/a/b/c.txt"}, {"content", "changed"}});
  EXPECT_TRUE(again.isError);
  EXPECT_EQ(again.text, "Invalid input: " + at("a/b/c.txt") + " exists. Pass overwrite: true after the user confirms.");
  EXPECT_EQ(contents("a/b/c.txt"), "héllo");
}

TEST_F(FileToolsOverStdio, TheGatewayRefusesProtectedAndOutsidePathsFirst) {
  put(".ssh/config", "Host *");
  // Shares its first letters with .ssh but is a different name. Reading it must work, so
  // protection has to match whole path components and not a string prefix.
  put(".sshx", "not secret");
  // A link with a harmless name must not open the protected folder. The refusal names the resolved
  // .ssh/config, not the path the client gave.
  fs::create_directory_symlink(at(".ssh"), at("keys"));
  struct Case {
    std::string path;
    std::string refused;
  };
  const Case cases[] = {
      {"~/.ssh/config", at(".ssh/config") + " is a protected path."},
      {"/etc/hosts", "/etc/hosts is a protected path."},
      {"~/keys/config", at(".ssh/config") + " is a protected path."},
      {"/tmp/x", "/tmp/x is outside the allowed filesystem roots."},
  };
  for (const auto& c : cases) {
    ToolReply reply = call("files_read", {{"path", c.path}});
    EXPECT_TRUE(reply.isError) << c.path;
    EXPECT_TRUE(reply.text.starts_with("Policy denied this action: " + c.refused + "\n\n{\"qorvel_error\":")) << reply.text;
  }
  ToolReply allowed = call("files_read", {{"path", "~/.sshx"}});
  EXPECT_FALSE(allowed.isError);
  EXPECT_EQ(allowed.text, "not secret");
}

// Neither path is protected itself, but each holds something that is. These replies carry no JSON
// envelope, unlike the gateway's refusals, which marks them as the tool's own check.
TEST_F(FileToolsOverStdio, TheToolRefusesToCarryAwayFoldersHoldingProtectedPaths) {
  put("Library/Keychains/login.keychain-db", "secret");
  ToolReply trash = call("files_trash", {{"path", "~"}});
  EXPECT_TRUE(trash.isError);
  EXPECT_EQ(trash.text, "Policy denied this action: " + home + " contains the protected path " + at(".nurlo") + ".");
  ToolReply move = call("files_move", {{"from", "~/Library"}, {"to", "~/Stolen"}});
  EXPECT_TRUE(move.isError);
  EXPECT_EQ(move.text, "Policy denied this action: " + at("Library") + " contains the protected path " +
                           at("Library/LaunchAgents") + ".");
  // The refusal has to come before anything is touched: the file is still in place, no target was
  // made, and not even the trash folder was created.
  EXPECT_EQ(contents("Library/Keychains/login.keychain-db"), "secret");
  EXPECT_FALSE(fs::exists(at("Stolen")));
  EXPECT_FALSE(fs::exists(at(".Trash")));
}

// A plain POSIX rename would silently replace the second file. Both are read back because the
// error text alone would not show that neither was changed.
TEST_F(FileToolsOverStdio, AMoveOntoAnExistingFileLeavesBothFiles) {
  put("first.txt", "first");
  put("second.txt", "second");
  ToolReply reply = call("files_move", {{"from", "~/first.txt"}, {"to", "~/second.txt"}});
  EXPECT_TRUE(reply.isError);
  EXPECT_EQ(reply.text,
            "Execution failed: Could not move " + at("first.txt") + " to " + at("second.txt") + ": File exists.");
  EXPECT_EQ(contents("first.txt"), "first");
  EXPECT_EQ(contents("second.txt"), "second");
}

}  // namespace
}  // namespace nurlo::testing
