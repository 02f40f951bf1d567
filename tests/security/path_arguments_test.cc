/*
 * Fixes the exact sentences a bad path is refused with, and the odd spellings that must still
 * pass. One test gives single strings to problemWith, which answers with a sentence or nullopt;
 * the other gives whole argument objects to problem, whose error also names the argument. No files
 * are set up, so each outcome rests on the text.
 */
#include "security/path_arguments.h"

#include <gtest/gtest.h>

namespace nurlo {
namespace {

using nlohmann::json;

// The NUL is joined on as a char, since inside a C string literal it would end the text and lose
// what follows.
std::string nul(const std::string& before, const std::string& after = "") { return before + '\0' + after; }

TEST(PathArguments, APathNamesOnePlaceOrIsRefused) {
  // Spaces around a step are ignored, so "~/x/ .. /y" has a ".." step and "/a/b/ " ends in an
  // empty one. The last row is 1 + 65536 = 65537 bytes, one over the limit.
  const std::pair<std::string, std::string> refused[] = {
      {"", "path is empty; give the path of a file or folder."},
      {nul("~/.zshenv"), "path holds a NUL byte; give the path without it."},
      {nul("~/.ssh", "/id_rsa"), "path holds a NUL byte; give the path without it."},
      {nul("~/x/..", "/.zprofile"), "path holds a NUL byte; give the path without it."},
      {"~/x/../.nurlo", "path has a \"..\" step; give the folder it means by its own path."},
      {"~/x/ .. /y", "path has a \"..\" step; give the folder it means by its own path."},
      {"../a", "path has a \"..\" step; give the folder it means by its own path."},
      {"~/x/..", "path has a \"..\" step; give the folder it means by its own path."},
      {"./a", "path has a \".\" step; give the path without it."},
      {"/a/./b", "path has a \".\" step; give the path without it."},
      {"/a//b", "path has an empty step (\"//\" or a name of spaces); give the path without it."},
      {"/a/   /b", "path has an empty step (\"//\" or a name of spaces); give the path without it."},
      {"/a/b/ ", "path has an empty step (\"//\" or a name of spaces); give the path without it."},
      {"/" + std::string(64 * 1024, 'a'), "path is longer than 65536 bytes; give a shorter path."},
  };
  for (const auto& [text, sentence] : refused) {
    EXPECT_EQ(PathArguments::problemWith("path", text), sentence) << text;
  }
  // Dots within a longer name are no step, so "~/..a/b.." and "~/..." pass; a single trailing
  // slash is no empty step.
  for (const std::string text : {"/", "~", "~/", "~/Documents/", "/a/b", "notes.txt", "~/..a/b..", "~/.hidden",
                                 "~/a b/ c", "~/...", " leading"}) {
    EXPECT_EQ(PathArguments::problemWith("path", text), std::nullopt) << text;
  }
}

TEST(PathArguments, TheFirstTextPathArgumentWithAProblemIsNamed) {
  // The json type visits keys in sorted order, so "content" comes before "to", yet its NUL is
  // passed over: it is no path argument.
  json arguments = {{"from", "~/a"}, {"to", nul("~/b")}, {"path", 7}, {"content", nul("x")}};
  auto problem = PathArguments::problem(arguments);
  ASSERT_TRUE(problem);
  EXPECT_EQ(problem->humanMessage(), "Invalid input: to holds a NUL byte; give the path without it.");
  EXPECT_EQ(problem->details, (std::map<std::string, std::string>{{"argument", "to"}}));
  EXPECT_FALSE(PathArguments::problem(json{{"path", "~/a"}, {"query", nul("..")}}));
  EXPECT_FALSE(PathArguments::problem(json{{"from", {{"x", 1}, {"y", 2}}}}));
  EXPECT_FALSE(PathArguments::problem(std::nullopt));
}

}  // namespace
}  // namespace nurlo
