/*
 * Checks how a Codex config text is searched and edited, mostly on strings with no file involved.
 * CodexTable::upserted takes the text, a binary and its arguments and gives back the edited text
 * or a Refusal with a kind and a reason, while hasEntry only says whether the entry is there. One
 * table of before and after texts serves two tests: the first compares bytes, the second has
 * Python parse both sides. The remaining tests cover refusals, the nesting bound, quoting and the
 * time taken on large inputs.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>

#include <nlohmann/json.hpp>

#include "app/client_configurator/codex_table.h"
#include "app/client_configurator/toml_nesting.h"
#include "testing/cpu_time.h"
#include "testing/repeated_text.h"
#include "testing/temp_dir.h"

namespace nurlo {
namespace {

using Kind = CodexTable::Refusal::Kind;

// These constants are built from top to bottom, and kTable and kCases use the ones above them, so
// the order of the definitions has to stay.
const std::string kBinary = "/opt/nurlo";
const std::vector<std::string> kArguments = {"--app-stdio"};
// Written out by hand rather than made with CodexTable::quoted, so an error there cannot hide in
// the expected texts.
const std::string kCommand = "command = \"/opt/nurlo\"";
const std::string kArgs = "args = [\"--app-stdio\"]";
// Starts at the header and ends with a line break. Where the table is appended, the case adds the
// blank line before it.
const std::string kTable = "[mcp_servers.nurlo]\n" + kCommand + "\n" + kArgs + "\n";

// One edit with the standard binary and arguments. A new case must be valid TOML before and after,
// and is run by both tests that loop over kCases.
struct Case {
  std::string name, before, after;
};

// Every way TOML lets our entry be written, and the files around it: only
// the values of command and args change, every other byte stays.
const std::vector<Case> kCases = {
    {"empty file", "", "\n" + kTable},
    {"no final line break", "model = \"o3\"", "model = \"o3\"\n\n" + kTable},
    {"plain header, comments, next table",
     "# mine\n[mcp_servers.nurlo]\ncommand = \"/old\"  # keep\nenv = { A = \"1\" }\nargs = [\"--y\"]\n"
     "startup_timeout_sec = 20\n\n[other]\nk = 1\n",
     "# mine\n[mcp_servers.nurlo]\n" + kCommand + "  # keep\nenv = { A = \"1\" }\n" + kArgs +
         "\nstartup_timeout_sec = 20\n\n[other]\nk = 1\n"},
    {"spaced header, literal strings", "[ mcp_servers.nurlo ]\ncommand='/old'\nargs=[]\n",
     "[ mcp_servers.nurlo ]\ncommand=\"/opt/nurlo\"\nargs=[\"--app-stdio\"]\n"},
    {"quoted header and key, args missing", "[mcp_servers.\"nurlo\"]\n\"command\" = \"/old\"\n",
     "[mcp_servers.\"nurlo\"]\n\"command\" = \"/opt/nurlo\"\n" + kArgs + "\n"},
    {"inline table",
     "[mcp_servers]\nnurlo = { command = \"/old\", args = [\"a\"], env = { A = \"1\" } }\nx = { command = \"o\" }\n",
     "[mcp_servers]\nnurlo = { command = \"/opt/nurlo\", args = [\"--app-stdio\"], env = { A = \"1\" } }\n"
     "x = { command = \"o\" }\n"},
    {"inline table, args missing", "[mcp_servers]\nnurlo = { command = \"/old\" }\n",
     "[mcp_servers]\nnurlo = { command = \"/opt/nurlo\", args = [\"--app-stdio\"] }\n"},
    {"empty inline table", "mcp_servers = { nurlo = {} }\n",
     "mcp_servers = { nurlo = { command = \"/opt/nurlo\", args = [\"--app-stdio\"] } }\n"},
    {"dotted keys, multi-line array",
     "mcp_servers.nurlo.command = \"/old\"\nmcp_servers.nurlo.args = [\n  \"--a\", # one\n  \"]\",\n]\n"
     "model = \"o3\"\n",
     "mcp_servers.nurlo.command = \"/opt/nurlo\"\nmcp_servers.nurlo.args = [\"--app-stdio\"]\nmodel = \"o3\"\n"},
    {"dotted key under the servers' table", "[mcp_servers]\n  nurlo.command = \"/old\" # c\n",
     "[mcp_servers]\n  nurlo.command = \"/opt/nurlo\" # c\n  nurlo.args = [\"--app-stdio\"]\n"},
    {"multi-line string", "[mcp_servers.nurlo]\ncommand = \"\"\"\n/old\"\"\"\nargs = '''\n[x]'''\n",
     "[mcp_servers.nurlo]\n" + kCommand + "\nargs = [\"--app-stdio\"]\n"},
    {"header inside a multi-line string", "notes = \"\"\"\n[mcp_servers.nurlo]\ncommand = \"x\"\n\"\"\"\n",
     "notes = \"\"\"\n[mcp_servers.nurlo]\ncommand = \"x\"\n\"\"\"\n\n" + kTable},
    {"header in a comment", "# [mcp_servers.nurlo]\n", "# [mcp_servers.nurlo]\n\n" + kTable},
    {"CRLF and comments", "# c\r\n[mcp_servers.nurlo] # ours\r\ncommand = \"/old\"\r\n\r\n[x]\r\n",
     "# c\r\n[mcp_servers.nurlo] # ours\r\n" + kCommand + "\r\n" + kArgs + "\r\n\r\n[x]\r\n"},
    {"CRLF, appended", "model = \"o3\"\r\n",
     "model = \"o3\"\r\n\r\n[mcp_servers.nurlo]\r\n" + kCommand + "\r\n" + kArgs + "\r\n"},
    {"sub-table after ours", "[mcp_servers.nurlo]\ncommand = \"/old\"\n[mcp_servers.nurlo.env]\nA = \"1\"\n",
     "[mcp_servers.nurlo]\n" + kCommand + "\n" + kArgs + "\n[mcp_servers.nurlo.env]\nA = \"1\"\n"},
    {"only a sub-table", "[mcp_servers.nurlo.env]\nA = \"1\"\n", "[mcp_servers.nurlo.env]\nA = \"1\"\n\n" + kTable},
    {"other keys only, indented", "[mcp_servers.nurlo]\n  env = { A = \"1\" }\n",
     "[mcp_servers.nurlo]\n  " + kCommand + "\n  " + kArgs + "\n  env = { A = \"1\" }\n"},
    {"bare header at the end", "[mcp_servers.nurlo]", "[mcp_servers.nurlo]\n" + kCommand + "\n" + kArgs},
    {"already current", "[mcp_servers.nurlo]\ncommand = '/opt/nurlo' # mine\nargs = ['--app-stdio']\n",
     "[mcp_servers.nurlo]\ncommand = '/opt/nurlo' # mine\nargs = ['--app-stdio']\n"},
    {"non-ASCII in comments and strings of every kind",
     "# caf\xC3\xA9\nm = \"\"\"\n\xC3\xA9t\xC3\xA9 \\\n  x\xC3\xA9\"\"\"\" # \xC3\xA9\nl = '\xC3\xA9'\nml = '''\n\xC3\xA9''''\n",
     "# caf\xC3\xA9\nm = \"\"\"\n\xC3\xA9t\xC3\xA9 \\\n  x\xC3\xA9\"\"\"\" # \xC3\xA9\nl = '\xC3\xA9'\nml = '''\n\xC3\xA9''''\n\n" +
         kTable},
    {"non-ASCII first on a line continued by a backslash", "s = \"\"\"a \\  \n  \xC3\xA9t\xC3\xA9\"\"\"\n",
     "s = \"\"\"a \\  \n  \xC3\xA9t\xC3\xA9\"\"\"\n\n" + kTable},
    {"non-ASCII keys and values on the line", "[mcp_servers]\nnurlo = { \"ë\" = \"zoë\", command = \"/ö\" }\n",
     "[mcp_servers]\nnurlo = { \"ë\" = \"zoë\", command = \"/opt/nurlo\", args = [\"--app-stdio\"] }\n"},
};

// The comparison is on the whole text, so a changed comment, indent, quote style or line ending
// elsewhere fails. The already current case also shows that 'literal' strings with the right value
// are not rewritten in our own style.
TEST(CodexTable, EveryWayOfWritingTheEntryKeepsTheRestByteForByte) {
  for (const Case& c : kCases) {
    auto result = CodexTable::upserted(c.before, kBinary, kArguments);
    // The message is only evaluated when the check fails, so error() is not called on a successful
    // result.
    ASSERT_TRUE(result) << c.name << ": " << result.error().reason;
    EXPECT_EQ(*result, c.after) << c.name;
  }
}

// An independent reader, Python's tomllib, agrees: each result parses, and
// differs from what was there only in our command and args.
TEST(CodexTable, ResultsParseAndDifferOnlyInOurCommandAndArgs) {
  // Importing the module is the test for it: a missing python3 and one without tomllib both give a
  // status other than 0, and the test is skipped rather than failed.
  if (std::system("python3 -c 'import tomllib' 2>/dev/null") != 0) GTEST_SKIP() << "no python3 with tomllib";
  nlohmann::json pairs = nlohmann::json::array();
  for (const Case& c : kCases) {
    // Read back by the product's parser itself, not by a copy of its inline
    // code compiled into this file without the undefined-behaviour checks.
    EXPECT_TRUE(CodexTable::hasEntry(c.after)) << c.name;
    // Three strings in braces become one JSON array, which the script unpacks as name, before and
    // after.
    pairs.push_back({c.name, c.before, c.after});
  }
  testing::TempDir folder;
  // dump() throws on text that is not UTF-8, so the cases must hold valid UTF-8. Each stream is a
  // temporary that closes at the end of its statement, so both files are complete before Python
  // starts.
  std::ofstream(folder.file("cases.json")) << pairs.dump();
  // The script makes the expected result itself: it parses before, sets command and args under
  // mcp_servers.nurlo, creating those tables where they are missing, and compares that with the
  // parsed after. Empty text thus becomes a document with just our entry. Everything else must be
  // equal, whatever its spelling.
  std::ofstream(folder.file("check.py")) << R"(import json, sys, tomllib
bad = []
for name, before, after in json.load(open(sys.argv[1])):
    try:
        old, new = tomllib.loads(before), tomllib.loads(after)
    except tomllib.TOMLDecodeError as error:
        bad.append(name + ": " + str(error)); continue
    old.setdefault("mcp_servers", {}).setdefault("nurlo", {}).update(command="/opt/nurlo", args=["--app-stdio"])
    if old != new: bad.append(name)
print("\n".join(bad))
)";
  // The command goes through a shell with the paths unquoted, so the temporary folder's path must
  // not contain spaces.
  FILE* pipe = ::popen(("python3 " + folder.file("check.py") + " " + folder.file("cases.json")).c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char chunk[256];
  while (size_t got = std::fread(chunk, 1, sizeof chunk, pipe)) output.append(chunk, got);
  // A script that stops on an error ends with another status, so empty output from a crash is not
  // taken for agreement.
  EXPECT_EQ(::pclose(pipe), 0);
  // With no bad names the script prints an empty line. Otherwise the output lists the cases that
  // differ or do not parse.
  EXPECT_EQ(output, "\n");
}

// notTOML means the parser rejected the text and carries no reason. cannotKeep means the text is
// valid but our entry has no place in it; its reason is worded to follow "was left unchanged
// because".
TEST(CodexTable, FilesItCannotEditSafelyAreRefusedWithTheReason) {
  struct Refused {
    std::string before;
    Kind kind;
    std::string reason;
  };
  // The texts that fail to parse include one with a key defined twice, which is well formed line
  // by line. Among the valid ones, an inline mcp_servers is refused because TOML lets no later
  // header extend an inline table.
  const std::vector<Refused> cases = {
      {"[mcp_servers.nurlo\ncommand = \"/old\"\n", Kind::notTOML, ""},
      {"[mcp_servers.nurlo]\n\"zoë\" = 1; command = \"é\"\n", Kind::notTOML, ""},
      {"a = 1\na = 2\n", Kind::notTOML, ""},
      // A header whose key begins with what no key begins with.
      {"[[[", Kind::notTOML, ""},
      {"[=]\n", Kind::notTOML, ""},
      {"[[ .a]]\n", Kind::notTOML, ""},
      {"[mcp_servers.nurlo]\n[#]\n", Kind::notTOML, ""},
      // Non-ASCII where TOML allows only ASCII: the parser's own refusal,
      // wherever it stands (after a value, a sign or a number, in an array,
      // as an escape).
      {"caf\xC3\xA9 = 1\n", Kind::notTOML, ""},
      {"\xC3\xA9", Kind::notTOML, ""},
      {"[mcp_servers.nurlo]\ncommand = \"/x\" \xC3\xA9\n", Kind::notTOML, ""},
      {"k = [1, \xEF\xB9\x90]\n", Kind::notTOML, ""},
      {"a = -\"\xC3\xA9\"\n", Kind::notTOML, ""},
      {"a = 1\"\xC3\xA9\"\n", Kind::notTOML, ""},
      {"a = \xC2\xA1\n", Kind::notTOML, ""},
      {"a = 1 \xEF\xBB\xBE\n", Kind::notTOML, ""},
      {"s = \"\"\"\\\xC3\xA9\"\"\"\n", Kind::notTOML, ""},
      {"mcp_servers = 3\n", Kind::cannotKeep, "its mcp_servers is not a table"},
      {"[[mcp_servers]]\nname = \"x\"\n", Kind::cannotKeep, "its mcp_servers is not a table"},
      {"mcp_servers = { other = {} }\n", Kind::cannotKeep, "its mcp_servers is an inline table"},
      {"[mcp_servers]\nnurlo = \"/old\"\n", Kind::cannotKeep, "its mcp_servers.nurlo is not a table"},
      // Our header would follow a table defined by dotted keys, which TOML forbids.
      {"mcp_servers.nurlo.env.A = \"1\"\n", Kind::cannotKeep,
       "its nurlo entry could not be rewritten without changing other settings"},
  };
  for (const Refused& c : cases) {
    auto result = CodexTable::upserted(c.before, kBinary, kArguments);
    // As above, *result is only read in the failure message, when there is a value to show.
    ASSERT_FALSE(result) << c.before << " became " << *result;
    EXPECT_EQ(result.error().kind, c.kind) << c.before;
    EXPECT_EQ(result.error().reason, c.reason) << c.before;
  }
}

// Every tool that reads the parsed file recurses once per level: a file
// built to be deep is refused before the parser sees it.
TEST(CodexTable, FilesNestedPastTheBoundAreRefusedUnparsed) {
  // Builds a key with the given number of parts, at least one: dotted(3) is "a.a.a". Each part is
  // a level of nesting once parsed.
  auto dotted = [](std::size_t parts) {
    std::string key = "a";
    for (std::size_t i = 1; i < parts; ++i) key += ".a";
    return key;
  };
  // The depth is put in a key, in a header, after a byte-order mark and after our own table, so no
  // position escapes the count. In the env case the key alone is just at the bound, and the three
  // parts of the header above it take it past.
  const std::string cases[] = {
      dotted(250'000) + " = 1\n",  // 500 kB, once the end of the release build's stack
      dotted(60'000) + " = 1\n",   // once the end of the sanitized build's
      kTable + "[" + dotted(60'000) + "]\n",
      // A byte-order mark the parser skips before the header.
      "\xEF\xBB\xBF[" + dotted(300'000) + "]\n" + kTable,
      "\xEF\xBB\xBF" + kTable + "[" + dotted(60'000) + "]\n",
      kTable + "[mcp_servers.nurlo.env]\n" + dotted(TomlNesting::kDeepest) + " = 1\n",
      // Arrays of tables, each in the last table of the one before: 254 levels.
      [&] {
        std::string text;
        // Each header goes one part further than the last and adds two levels, an array and the
        // table in it, so 127 headers give 254. No header has more than 127 parts: counting parts
        // alone would miss this depth.
        for (std::size_t parts = 1; parts <= 127; ++parts) text += "[[" + dotted(parts) + "]]\n";
        return text + kTable;
      }(),
  };
  for (const std::string& text : cases) {
    auto result = CodexTable::upserted(text, kBinary, kArguments);
    ASSERT_FALSE(result) << text.substr(0, 60);
    EXPECT_EQ(result.error().kind, Kind::tooDeep) << text.substr(0, 60);
    // Several of these texts do contain our table, yet the answer is still no, because they are
    // refused before anything is looked up.
    EXPECT_FALSE(CodexTable::hasEntry(text)) << text.substr(0, 60);
  }
  // As deep as the bound allows is read and edited as usual.
  const std::string deepest = dotted(TomlNesting::kDeepest) + " = 1\n" + kTable;
  EXPECT_TRUE(CodexTable::hasEntry(deepest));
  // Equal to the input because our table in it is already current. The comparison also fails if
  // the result is a refusal.
  EXPECT_EQ(CodexTable::upserted(deepest, kBinary, kArguments), deepest);
}

// A quoted key is the same key as the bare one, so "nurlo" counts. A header inside a string does
// not, nor does the qorvel table, nor a header in a text that fails to parse elsewhere.
TEST(CodexTable, EntriesAreFoundByParsingNotBySearching) {
  EXPECT_TRUE(CodexTable::hasEntry("[mcp_servers]\nnurlo = { command = \"x\" }\n"));
  EXPECT_TRUE(CodexTable::hasEntry("mcp_servers.\"nurlo\".command = \"x\"\n"));
  EXPECT_FALSE(CodexTable::hasEntry("s = \"\"\"\n[mcp_servers.nurlo]\n\"\"\"\n"));
  EXPECT_FALSE(CodexTable::hasEntry("[mcp_servers.qorvel]\n"));
  EXPECT_FALSE(CodexTable::hasEntry("[mcp_servers.nurlo\n"));
  EXPECT_FALSE(CodexTable::hasEntry("[mcp_servers.nurlo]\ncaf\xC3\xA9 = 1\n"));
}

TEST(CodexTable, PathsAreFullyEscapedBasicStrings) {
  EXPECT_EQ(CodexTable::quoted("/A \"b\"\\c\td\n\x01\x7f"), R"("/A \"b\"\\c\td\n\u0001\u007F")");
  EXPECT_EQ(CodexTable::quoted("/Users/zoë/nurlo"), "\"/Users/zoë/nurlo\"");
  // Arguments are escaped like the path: x"y is written as "x\"y".
  EXPECT_EQ(CodexTable::table("/n", {"--app-stdio", "x\"y"}),
            "[mcp_servers.nurlo]\ncommand = \"/n\"\nargs = [\"--app-stdio\", \"x\\\"y\"]\n");
}

// Reading and editing a Codex file cost time in proportion to its text: each
// 200 kB file of one shape repeated, alone and before our table, is read and
// edited well within a bound only a cost growing faster than its length
// reaches.
TEST(CodexTable, RepeatedShapesAreReadInTimeProportionalToTheirLength) {
  const std::size_t bytes = 200'000;
  std::string distinctKeys, distinctTables, dottedKeys;
  // The keys and table names are numbered because a repeated one is an error, which could end the
  // reading early and leave most of the text unmeasured. Each loop stops once its text has reached
  // the wanted size.
  for (std::size_t key = 0; distinctKeys.size() < bytes; ++key) distinctKeys += "k" + std::to_string(key) + " = 1\n";
  for (std::size_t key = 0; distinctTables.size() < bytes; ++key) distinctTables += "[t" + std::to_string(key) + "]\n";
  for (std::size_t key = 0; dottedKeys.size() < bytes; ++key) dottedKeys += "a.b.k" + std::to_string(key) + " = 1\n";
  // Valid and broken shapes are mixed on purpose, since refusing a text must not cost more than
  // reading it. The last four put the bulk inside our own command or args, the values that an edit
  // replaces.
  const std::string files[] = {
      distinctKeys,
      distinctTables,
      dottedKeys,
      testing::repeatedTo("[[a]]\n", bytes),
      testing::repeatedTo("[[mcp_servers.nurlo.args]]\n", bytes),
      testing::repeatedTo("[a]\nx=1\n", bytes),
      "a = [" + testing::repeatedTo("1,", bytes) + "]\n",
      "a = [" + testing::repeatedTo("[],", bytes) + "]\n",
      "a = [" + testing::repeatedTo("{},", bytes) + "]\n",
      "a = [" + testing::repeatedTo(R"("x",)", bytes) + "]\n",
      "a = {" + testing::repeatedTo("b = 1, ", bytes) + "c = 1}\n",
      "a = \"" + testing::repeatedTo(R"(\u00e9)", bytes) + "\"\n",
      R"(a = """)" + testing::repeatedTo("\"\"\\\n", bytes) + "\"\"\"\n",
      "a = '''" + testing::repeatedTo("''\n", bytes) + "'''\n",
      testing::repeatedTo("# comment\n", bytes),
      testing::repeatedTo("\n", bytes),
      testing::repeatedTo(" ", bytes),
      testing::repeatedTo("a.", bytes),
      testing::repeatedTo("[", bytes),
      testing::repeatedTo("a=[", bytes),
      testing::repeatedTo("a={b=", bytes),
      testing::repeatedTo("\xc3\xa9", bytes),
      "a = \"" + testing::repeatedTo("x", bytes) + "\"\n" + kTable,
      "[mcp_servers.nurlo]\ncommand = \"" + testing::repeatedTo("x", bytes) + "\"\nargs = []\n",
      "[mcp_servers.nurlo]\ncommand = \"x\"\nargs = [" + testing::repeatedTo(R"("x",)", bytes) + "]\n",
      "[mcp_servers.nurlo]\ncommand = \"x\"\nargs = [\"" + testing::repeatedTo(R"(\u00e9)", bytes) + "\"]\n",
      "[mcp_servers.nurlo]\ncommand = \"x\"\nargs = [\"" + testing::repeatedTo("\xc3\xa9", bytes) + "\"]\n",
  };
  for (const std::string& file : files) {
    // Each shape is looked up, edited alone, and edited with our table after it. The added line
    // break keeps the header from joining a last line that has none. Results are dropped, as many
    // of these texts are refused.
    const auto took = testing::threadCpuTime([&] {
      (void)CodexTable::hasEntry(file);
      (void)CodexTable::upserted(file, kBinary, kArguments);
      (void)CodexTable::upserted(file + "\n" + kTable, kBinary, kArguments);
    });
    EXPECT_LT(took, std::chrono::seconds(10)) << file.substr(0, 40);
  }
}

}  // namespace
}  // namespace nurlo
