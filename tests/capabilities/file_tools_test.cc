/*
 * Calls the file tools directly and checks the reply they give as well as what they leave on disk.
 * A reply is plain text on success, a refusal when policy or the input forbids the call, or a
 * failure when the system could not do it, and the comparisons tell these apart. Tests that touch
 * files build their tree under the fixture's home folder, so expected messages are put together
 * from its resolved paths. Several tests pass the places policy judged beforehand, or hold a claim
 * on a place, to play out what happens when the tree changes between judging and acting.
 */
#include "capabilities/file_tools.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <sstream>

#include "capabilities/place_claim.h"
#include "config/server_config.h"
#include "security/path_canonicalization.h"
#include "testing/cpu_time.h"
#include "testing/default_config_home_test.h"
#include "testing/temp_dir.h"

namespace nurlo {
namespace {

using namespace FileTools;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Adds reading and writing of small files to the home folder fixture; paths given to both helpers
// are relative to that home.
class FileToolsTest : public testing::DefaultConfigHomeTest {
 protected:
  // Missing parent folders are made first, so a test can name a deep path in one call. A file
  // already there is overwritten. Binary mode keeps line ends and zero bytes as given.
  void put(const std::string& relative, const std::string& bytes) const {
    fs::create_directories(fs::path(at(relative)).parent_path());
    std::ofstream(at(relative), std::ios::binary) << bytes;
  }

  // A file that cannot be opened reads as an empty string, so a test that cares about absence has
  // to check fs::exists as well.
  std::string contents(const std::string& relative) const {
    std::ifstream in(at(relative), std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
  }
};

TEST_F(FileToolsTest, RefusesProtectedAndOutsidePathsWithThePolicySentence) {
  put(".ssh/config", "Host *");
  put(".sshx", "fine");
  // The link makes keys/config another way into .ssh/config; the refusal is expected to name the
  // place reached, not the path that was typed.
  fs::create_directory_symlink(at(".ssh"), at("keys"));
  struct Case {
    std::string argument;
    ToolText reply;
  };
  // The last row shows that protection goes by whole path components: .sshx merely begins with the
  // same letters as .ssh and is read normally.
  const Case cases[] = {
      {"~/.ssh/config", ToolText::refused("Policy denied this action: " + at(".ssh/config") + " is a protected path.")},
      {"/etc/hosts", ToolText::refused("Policy denied this action: /etc/hosts is a protected path.")},
      {at("keys/config"), ToolText::refused("Policy denied this action: " + at(".ssh/config") + " is a protected path.")},
      {"/tmp/x", ToolText::refused("Policy denied this action: /tmp/x is outside the allowed filesystem roots.")},
      {"~/.nurlo-tmp-0123456789abcdef/x",
       ToolText::refused("Policy denied this action: " + at(".nurlo-tmp-0123456789abcdef/x") +
                         " is unfinished work of another file call.")},
      {"~/.sshx", "fine"},
  };
  // Judged where the argument leads, as the gateway judges a call (a hidden
  // place such as ~/.sshx is asked about there, not refused).
  for (const auto& c : cases) {
    EXPECT_EQ(filesRead(c.argument, 100, {PathCanonicalization::canonicalPath(c.argument)}), c.reply) << c.argument;
  }
  // Writing and trashing must give the same sentence as reading, and the checks after them show
  // that the file was not touched before the refusal.
  EXPECT_EQ(filesWrite("~/.ssh/config", "x", true), cases[0].reply);
  EXPECT_EQ(contents(".ssh/config"), "Host *");
  EXPECT_EQ(filesTrash("~/.ssh/config"), cases[0].reply);
  EXPECT_TRUE(fs::exists(at(".ssh/config")));
}

TEST_F(FileToolsTest, ListShowsVisibleEntriesInTabbedLines) {
  put("box/notes.txt", "hello");
  put("box/.hidden", "x");
  fs::create_directory(at("box/sub"));
  std::string reply = filesList("~/box").text;
  EXPECT_TRUE(reply.starts_with(at("box") + "\n")) << reply;
  // An entry line is kind, size and name separated by tabs. A folder is listed with size 0.
  EXPECT_NE(reply.find("file\t5\tnotes.txt"), std::string::npos) << reply;
  EXPECT_NE(reply.find("dir\t0\tsub"), std::string::npos) << reply;
  EXPECT_EQ(reply.find("hidden"), std::string::npos) << reply;

  fs::create_directory(at("empty"));
  // An empty folder still gets its heading line, which tells it apart from a folder that could not
  // be listed.
  EXPECT_EQ(filesList("~/empty"), at("empty") + "\n");
  EXPECT_EQ(filesList("~/missing"),
            ToolText::failed("Execution failed: Could not list " + at("missing") + ": No such file or directory."));
  EXPECT_EQ(filesList("~/box/notes.txt"), ToolText::failed("Execution failed: Could not list " + at("box/notes.txt") + ": Not a directory."));
}

TEST_F(FileToolsTest, ListStopsAtFiveHundredAndCountsTheRest) {
  fs::create_directory(at("many"));
  // Of 502 visible files 500 are listed and 2 are counted in the note. The three hidden ones must
  // not be counted, or the note would say 5.
  for (int index = 0; index < 502; ++index) put("many/f" + std::to_string(index), "ab");
  for (int index = 0; index < 3; ++index) put("many/.h" + std::to_string(index), "");
  std::string reply = filesList("~/many").text;
  EXPECT_TRUE(reply.ends_with("\n…and 2 more")) << reply.substr(reply.size() - 40);
  // The heading and the 500 entries end in a newline each, which makes 501; the closing note has
  // none.
  EXPECT_EQ(std::count(reply.begin(), reply.end(), '\n'), 501);
  EXPECT_EQ(reply.find(".h"), std::string::npos);
}

TEST_F(FileToolsTest, SearchMatchesNamesWithoutCaseAndSkipsProtectedFolders) {
  put("proj/ReadMe.md", "");
  put("proj/docs/readme.txt", "");
  put("proj/other.txt", "");
  put(".ssh/readme", "");
  // The search starts at home itself, so the walk meets .ssh on its way and has to leave it out,
  // even though its readme would match.
  std::string reply = filesSearch("~", "README").text;
  EXPECT_NE(reply.find(at("proj/ReadMe.md")), std::string::npos) << reply;
  EXPECT_NE(reply.find(at("proj/docs/readme.txt")), std::string::npos) << reply;
  EXPECT_EQ(reply.find(".ssh"), std::string::npos) << reply;
  EXPECT_EQ(reply.find("other"), std::string::npos) << reply;

  EXPECT_EQ(filesSearch("~/proj", "NoSuchThing"), "No matches for NoSuchThing under " + at("proj") + ".");
  EXPECT_EQ(filesSearch("~/nowhere", "x"),
            ToolText::failed("Execution failed: Could not search " + at("nowhere") + ": No such file or directory."));
}

TEST_F(FileToolsTest, SearchStopsAtOneHundredMatches) {
  for (int index = 0; index < 130; ++index) put("hits/match" + std::to_string(index), "");
  std::string reply = filesSearch("~/hits", "MATCH").text;
  // One hundred matches joined by newlines, with none at the end, hold 99 of them; the other 30
  // files are dropped without a note.
  EXPECT_EQ(std::count(reply.begin(), reply.end(), '\n'), 99) << reply;
}

TEST_F(FileToolsTest, ReadBoundsTheBytesShown) {
  put("hello.txt", "hello");
  put("limit.txt", std::string(200'000, 'a'));
  put("over.txt", std::string(200'001, 'a'));
  struct Case {
    std::string file;
    int64_t maxBytes;
    std::string start;
    std::string note;  // empty: no truncation note
  };
  // The requested size is held between 1 and 200,000, and the note gives the size after that
  // adjustment: both 0 and -7 report 1 byte. A file that exactly fills the limit, such as
  // hello.txt at 5, gets no note, so the reader has to know whether more bytes follow.
  const Case cases[] = {
      {"hello.txt", 0, "h", "\n\n[TRUNCATED at 1 bytes]"},
      {"hello.txt", -7, "h", "\n\n[TRUNCATED at 1 bytes]"},
      {"hello.txt", 5, "hello", ""},
      {"hello.txt", 4, "hell", "\n\n[TRUNCATED at 4 bytes]"},
      {"limit.txt", 500'000, std::string(200'000, 'a'), ""},
      {"over.txt", 500'000, std::string(200'000, 'a'), "\n\n[TRUNCATED at 200000 bytes]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(filesRead(at(c.file), c.maxBytes), c.start + c.note) << c.file << " " << c.maxBytes;
  }
  // A cut through a two-byte letter shows the replacement character.
  put("accent.txt", "h\xC3\xA9llo");
  // The two bytes read are h and C3, the first half of the letter. The lone C3 becomes the three
  // bytes EF BF BD, while the note still counts the 2 bytes taken from the file.
  EXPECT_EQ(filesRead(at("accent.txt"), 2), "h\xEF\xBF\xBD\n\n[TRUNCATED at 2 bytes]");
}

TEST_F(FileToolsTest, ReadReportsEmptyBinaryAndUnopenableFiles) {
  put("empty.txt", "");
  // The length is given because the literal starts with a zero byte; without it the string would
  // be empty and the file would test the wrong case.
  put("zero.bin", std::string("\0abc", 4));
  put("crlf.txt", "a\tb\r\nc\r\n");
  fs::create_directory(at("folder"));
  EXPECT_EQ(filesRead(at("empty.txt"), 10), "(empty file) " + at("empty.txt"));
  EXPECT_EQ(filesRead(at("zero.bin"), 100), "Binary file " + at("zero.bin") + " (4 bytes read). Not shown.");
  EXPECT_EQ(filesRead(at("crlf.txt"), 100), "a\tb\r\nc\r\n");
  EXPECT_EQ(filesRead(at("missing.txt"), 100), ToolText::failed("Execution failed: Could not open " + at("missing.txt")));
  // A folder can be opened on some systems and only fails when read, so it is checked to give the
  // same reply as a missing file.
  EXPECT_EQ(filesRead(at("folder"), 100), ToolText::failed("Execution failed: Could not open " + at("folder")));
}

TEST(FileToolsBinaryTest, JudgesTheFirstEightHundredBytes) {
  struct Case {
    std::string bytes;
    bool binary;
  };
  // A zero byte within the first 800 settles it at once; otherwise more than one eighth must be
  // control bytes. For 16 bytes the limit is 2, so two escapes pass as text and three do not. The
  // row with tabs and line ends holds 7 control characters in 16 bytes and is still text, so
  // ordinary whitespace cannot count in full. The last two rows put their odd bytes after position
  // 800, where they are not looked at.
  const Case cases[] = {
      {"", false},
      {std::string("\0abc", 4), true},
      {std::string("abcdefg\0", 8), true},
      {"abcdefg\x01", false},        // 1 control byte of 8: not more than 8 / 8
      {"abcdef\x01\x02", true},      // 2 of 8
      {"abcdefghijklmn\x1b\x1b", false},  // 2 of 16
      {"abcdefghijklm\x1b\x1b\x1b", true},  // 3 of 16
      {"col\tcol\r\nrow\x0b\x0c\r\n", false},
      {std::string(800, 'a') + std::string(10, '\x01'), false},
      {std::string(800, 'a') + std::string(1, '\0'), false},
  };
  for (const auto& c : cases) EXPECT_EQ(isProbablyBinary(c.bytes), c.binary) << ::testing::PrintToString(c.bytes);
}

TEST_F(FileToolsTest, WriteCreatesFoldersAndReplacesOnlyWhenAsked) {
  // The count is in bytes, not letters: the accented letter takes two, so five letters give 6.
  EXPECT_EQ(filesWrite("~/a/b/c.txt", "h\xC3\xA9llo", false), "Wrote 6 bytes to " + at("a/b/c.txt") + ".");
  EXPECT_EQ(filesWrite("~/one.txt", "x", false), "Wrote 1 bytes to " + at("one.txt") + ".");
  EXPECT_EQ(contents("a/b/c.txt"), "h\xC3\xA9llo");
  EXPECT_EQ(filesWrite("~/a/b/c.txt", "other", false),
            ToolText::refused("Invalid input: " + at("a/b/c.txt") + " exists. Pass overwrite: true after the user confirms."));
  EXPECT_EQ(contents("a/b/c.txt"), "h\xC3\xA9llo");

  // Sets a mode of 0600 before the overwrite. The new content must come out with the same mode, or
  // replacing a private file could open it to others.
  fs::permissions(at("a/b/c.txt"), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(filesWrite("~/a/b/c.txt", "new", true), "Wrote 3 bytes to " + at("a/b/c.txt") + ".");
  EXPECT_EQ(contents("a/b/c.txt"), "new");
  EXPECT_EQ(fs::status(at("a/b/c.txt")).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  // The folder may hold nothing but the finished file, so a temporary file left over from either
  // write would show up here.
  for (const auto& entry : fs::directory_iterator(at("a/b"))) EXPECT_EQ(entry.path().filename(), "c.txt");

  fs::create_directory(at("dir"));
  EXPECT_EQ(filesWrite("~/dir", "x", false),
            ToolText::refused("Invalid input: " + at("dir") + " exists. Pass overwrite: true after the user confirms."));
  // Consent to overwrite does not extend to folders: the write fails and the folder stays. The end
  // of the message is left open because it comes from the system.
  EXPECT_TRUE(filesWrite("~/dir", "x", true).text.starts_with("Execution failed: Could not write " + at("dir") + ": "));
  EXPECT_TRUE(fs::is_directory(at("dir")));
}

// Policy judged the call by the places its paths led to then; a link on the
// way swapped since leads a call that reads or changes anything into a hidden
// place of the home folder only where the user was asked, whichever argument
// it stands in.
TEST_F(FileToolsTest, AHiddenPlaceIsReachedOnlyWherePolicyJudgedTheCall) {
  put("plain/keep.txt", "plain");
  put(".config/labwc/secret", "SECRET");
  put("payload.sh", "touch ran");
  // The link stands for one that was swapped after judging: the calls name ~/way, which now leads
  // into .config/labwc.
  fs::create_directory_symlink(at(".config/labwc"), at("way"));
  // These are the places the calls would have reached had way still led to plain. The ordinary
  // sources and targets are listed too, so the hidden place is the one thing left unjudged.
  const JudgedPlaces judgedPlain = {at("plain/autostart"), at("plain/secret"), at("payload.sh"), at("plain")};
  const std::string refused = " is in a hidden place of your home folder that this call was not allowed to reach.";
  // Covers the hidden place as a target (write, copy, move, create) and as a source (read, copy,
  // trash), since both directions need the check.
  const struct {
    std::function<ToolText()> call;
    std::string place;
  } cases[] = {
      {[&] { return filesWrite("~/way/autostart", "x", false, judgedPlain); }, "autostart"},
      {[&] { return filesCopy("~/payload.sh", "~/way/autostart", judgedPlain); }, "autostart"},
      {[&] { return filesMove("~/payload.sh", "~/way/autostart", judgedPlain); }, "autostart"},
      {[&] { return filesCreateDirectory("~/way/autostart", judgedPlain); }, "autostart"},
      {[&] { return filesRead("~/way/secret", 100, judgedPlain); }, "secret"},
      {[&] { return filesCopy("~/way/secret", "~/plain/copied", judgedPlain); }, "secret"},
      {[&] { return filesTrash("~/way/secret", judgedPlain); }, "secret"},
  };
  for (const auto& c : cases) {
    const std::string place = at(".config/labwc/" + c.place);
    EXPECT_EQ(c.call(), ToolText::refused("Policy denied this action: " + place + refused)) << place;
  }
  // A refusal must come before any change, so neither the target in the hidden folder nor the copy
  // in plain may exist, and the payload must not have moved.
  EXPECT_FALSE(fs::exists(at(".config/labwc/autostart")));
  EXPECT_EQ(contents(".config/labwc/secret"), "SECRET");
  EXPECT_FALSE(fs::exists(at("plain/copied")));
  EXPECT_TRUE(fs::exists(at("payload.sh")));

  // Judged there, the call goes on; outside the hidden places nothing needs judging.
  EXPECT_EQ(filesRead("~/way/secret", 100, {at(".config/labwc/secret")}), "SECRET");
  EXPECT_EQ(filesRead("~/plain/keep.txt", 100), "plain");
}

// The tool sees what it carries as it walks: a copy or move across the home
// folder's edge that policy did not judge as one carrying hidden names (the
// folder held none when it was looked at) carries none, and leaves nothing.
TEST_F(FileToolsTest, HiddenNamesCrossTheHomeFoldersEdgeOnlyWherePolicyJudgedIt) {
  testing::TempDir elsewhere;
  // The temporary folder may itself be reached through a link, as on macOS, and replies name
  // resolved paths, so the expected texts need the resolved form.
  const std::string outside = PathCanonicalization::canonicalPath(elsewhere.path());
  ServerConfig config;
  // Both sides are made allowed roots. Otherwise calls to the outside folder would be refused for
  // leaving the roots and would not reach the check for hidden names.
  config.policy.allowedPaths = {home, outside};
  setActiveConfig(config);
  put("proj/.env", "SECRET");
  put("proj/src/a.c", "a");
  fs::create_directories(outside + "/stage/.git/hooks");
  std::ofstream(outside + "/stage/.git/hooks/pre-commit") << "touch ran";
  const std::string out = " is in a hidden place of your home folder that this call was not allowed to carry out of it.";
  const std::string in = " would be in a hidden place of your home folder that this call was not allowed to reach.";
  // Where the walk stops before the end, what lies past it is taken to cross.
  std::string deep = "deep";
  // Builds 132 nested folders: the first one plus 131 from the loop. The .env at the bottom lies
  // past the 128 levels the walk covers, so it cannot be seen and the move must be refused on that
  // ground.
  for (int level = 1; level < 132; ++level) deep += "/d";
  put(deep + "/.env", "SECRET");
  const std::string unseen = " could not be looked through for hidden places of your home folder (the folder tree is "
                             "more than 128 levels deep), so this call was not allowed to carry it out of your home folder.";
  // The end points of the calls are all judged here, so a refusal below can only come from what
  // the folders contain.
  const JudgedPlaces named = {at("proj"), outside + "/p", outside + "/stage", at("proj2"), at("deep"), outside + "/deep"};
  const struct {
    std::function<ToolText()> call;
    std::string refusal;
  } cases[] = {
      {[&] { return filesCopy("~/proj", outside + "/p", named); }, at("proj/.env") + out},
      {[&] { return filesMove("~/proj", outside + "/p", named); }, at("proj/.env") + out},
      {[&] { return filesCopy(outside + "/stage", "~/proj2", named); }, at("proj2/.git") + in},
      {[&] { return filesMove(outside + "/stage", "~/proj2", named); }, at("proj2/.git") + in},
      {[&] { return filesMove("~/deep", outside + "/deep", named); }, at("deep") + unseen},
  };
  for (const auto& c : cases) {
    // The text is compared first for a readable difference, then the whole reply, which also
    // checks that it is a refusal and not a failure with the same words.
    const ToolText reply = c.call();
    EXPECT_EQ(reply.text, "Policy denied this action: " + c.refusal);
    EXPECT_EQ(reply, ToolText::refused(reply.text));
  }
  EXPECT_EQ(contents("proj/.env"), "SECRET");
  EXPECT_FALSE(fs::exists(at("proj2")));
  // Reads what is really in the outside folder. A copy begun before the hidden name was met, or a
  // building folder not cleaned up, would appear beside stage.
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(outside)) left.push_back(entry.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"stage"}) << "nothing carried, nothing half-built";

  // Judged so, the call carries it all.
  const JudgedPlaces asked(named.places, true);
  EXPECT_EQ(filesCopy("~/proj", outside + "/p", asked), "Copied " + at("proj") + " to " + outside + "/p.");
  EXPECT_EQ(filesMove(outside + "/stage", "~/proj2", asked), "Moved " + outside + "/stage to " + at("proj2") + ".");
  EXPECT_TRUE(fs::exists(outside + "/p/.env"));
  EXPECT_TRUE(fs::exists(at("proj2/.git/hooks/pre-commit")));
}

// Whatever stands at a name beside the file, the write builds under a fresh
// name of its own and leaves what it found alone.
TEST_F(FileToolsTest, WriteIsNotStoppedByAnythingBesideTheFile) {
  // Three things that can occupy the name: a folder, a file with someone else's content, and a
  // link whose target does not exist. The first is made through the tool itself and needs its
  // place judged because the name is hidden.
  const std::function<void()> squats[] = {
      [&] {
        EXPECT_EQ(filesCreateDirectory("~/.report.txt.nurlo-tmp", {at(".report.txt.nurlo-tmp")}),
                  "Created directory " + at(".report.txt.nurlo-tmp") + ".");
      },
      [&] { put(".report.txt.nurlo-tmp", "someone's"); },
      [&] { fs::create_symlink(at("elsewhere"), at(".report.txt.nurlo-tmp")); },
  };
  for (const auto& squat : squats) {
    // Removes what the previous round left, because the first write below asks for no overwrite
    // and would be refused if report.txt still existed.
    fs::remove_all(at(".report.txt.nurlo-tmp"));
    fs::remove_all(at("report.txt"));
    squat();
    // symlink_status does not follow links, so a link is recorded as a link. Comparing again after
    // the writes shows whether the occupant was replaced.
    auto squatted = fs::symlink_status(at(".report.txt.nurlo-tmp")).type();
    EXPECT_EQ(filesWrite("~/report.txt", "first", false), "Wrote 5 bytes to " + at("report.txt") + ".");
    EXPECT_EQ(filesWrite("~/report.txt", "second", true), "Wrote 6 bytes to " + at("report.txt") + ".");
    EXPECT_EQ(contents("report.txt"), "second");
    EXPECT_EQ(fs::symlink_status(at(".report.txt.nurlo-tmp")).type(), squatted);
    // Writing through the dangling link would have created its target, so the target must still be
    // missing.
    EXPECT_FALSE(fs::exists(at("elsewhere")));
  }
}

TEST_F(FileToolsTest, CopyCarriesFoldersAndLinksAndNeverReplaces) {
  put("src/one.txt", "1");
  put("src/deep/two.txt", "2");
  // The link text is relative. It has to be copied unchanged, so that the link in dst leads to the
  // copied one.txt and not back into src.
  fs::create_symlink("one.txt", at("src/link"));
  EXPECT_EQ(filesCopy("~/src", "~/dst"), "Copied " + at("src") + " to " + at("dst") + ".");
  EXPECT_EQ(contents("dst/deep/two.txt"), "2");
  EXPECT_TRUE(fs::is_symlink(at("dst/link")));
  EXPECT_EQ(fs::read_symlink(at("dst/link")), "one.txt");

  put("keep.txt", "keep");
  EXPECT_EQ(filesCopy("~/src/one.txt", "~/keep.txt"),
            ToolText::failed("Execution failed: Could not copy " + at("src/one.txt") + " to " + at("keep.txt") + ": File exists."));
  EXPECT_EQ(contents("keep.txt"), "keep");

  // A copy into its own source would keep meeting what it has just written. It must fail and leave
  // no started folder inside src.
  EXPECT_TRUE(filesCopy("~/src", "~/src/inner").text.starts_with("Execution failed: "));
  EXPECT_FALSE(fs::exists(at("src/inner")));
}

// A call that finds it has nothing to change answers without taking a turn:
// it waits for no long call holding a place below its own (and none waits
// behind it). Its answer says it changed nothing.
TEST_F(FileToolsTest, ACallThatChangesNothingWaitsForNoHeldPlaceBelowIt) {
  put("box/tree/kept.txt", "kept");
  put("other.txt", "other");
  struct Case {
    std::string name;
    std::function<ToolText()> call;
    std::string answer;  // its beginning
  };
  // Mixes calls that succeed with nothing to do and calls that cannot go ahead; both sorts must
  // answer without waiting and set changedNothing.
  const std::vector<Case> cases = {
      {"the home folder", [] { return filesCreateDirectory("~"); }, "Created directory " + home + "."},
      {"a folder that exists", [] { return filesCreateDirectory("~/box"); }, "Created directory " + at("box") + "."},
      {"a write onto a folder without overwrite", [] { return filesWrite("~/box", "x", false); },
       "Invalid input: " + at("box") + " exists."},
      {"a write onto a folder", [] { return filesWrite("~/box", "x", true); },
       "Execution failed: Could not write " + at("box") + ": "},
      {"a copy onto a folder", [] { return filesCopy("~/other.txt", "~/box"); },
       "Execution failed: Could not copy " + at("other.txt") + " to " + at("box") + ": File exists."},
      {"a move onto a folder", [] { return filesMove("~/other.txt", "~/box"); },
       "Execution failed: Could not move " + at("other.txt") + " to " + at("box") + ": File exists."},
  };
  // The places of a long copy inside the folder.
  std::optional<PlaceClaim> longCopy(std::in_place, std::vector<std::string>{at("box/tree"), at("box/copy")});
  std::vector<std::future<ToolText>> answers;
  // The async policy gives each call its own thread; a deferred call would not start until get and
  // would be reported as not ready.
  for (const auto& c : cases) answers.push_back(std::async(std::launch::async, c.call));
  // One deadline for the whole set, so the wait is at most about five seconds however many calls
  // are stuck.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  std::vector<bool> answeredAtOnce;
  for (auto& answer : answers) answeredAtOnce.push_back(answer.wait_until(deadline) == std::future_status::ready);
  // Readiness is noted first and the claim released before get. A call that does wait on the claim
  // would otherwise block get forever, and the test would hang instead of failing.
  longCopy.reset();
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_TRUE(answeredAtOnce[i]) << cases[i].name << " waited for the place held below it";
    const ToolText answer = answers[i].get();
    EXPECT_TRUE(answer.text.starts_with(cases[i].answer)) << cases[i].name << ": " << answer.text;
    EXPECT_TRUE(answer.changedNothing) << cases[i].name;
  }
  EXPECT_EQ(contents("box/tree/kept.txt"), "kept");
  EXPECT_EQ(contents("other.txt"), "other");
}

// Such a call still waits for a call that came earlier and holds a place at
// or above its own, which may change its answer: what the earlier call did
// with its turn is what it finds.
TEST_F(FileToolsTest, ACallThatWouldChangeNothingWaitsForAnEarlierCallAboveIt) {
  put("box/kept.txt", "kept");
  // Taken before the two calls start, so it is the earlier one, and it covers box itself rather
  // than something below it.
  std::optional<PlaceClaim> moving(std::in_place, std::vector<std::string>{at("box")});
  auto created = std::async(std::launch::async, [] { return filesCreateDirectory("~/box"); });
  auto wrote = std::async(std::launch::async, [] { return filesWrite("~/box/kept.txt", "new", false); });
  // As the tree stands now both calls have nothing to change, and could answer at once. Still
  // being unfinished after 200 ms shows that they wait for the claim.
  EXPECT_EQ(created.wait_for(200ms), std::future_status::timeout);
  EXPECT_EQ(wrote.wait_for(200ms), std::future_status::timeout);
  // Does the earlier call's work while the claim is held. After the release box is gone, so the
  // folder must be made anew and the write, though without overwrite, goes through.
  fs::rename(at("box"), at("moved"));
  moving.reset();
  EXPECT_EQ(created.get(), "Created directory " + at("box") + ".");
  EXPECT_EQ(wrote.get(), "Wrote 3 bytes to " + at("box/kept.txt") + ".");
  // Whichever call runs first creates box, so the outcome does not depend on their order. The old
  // file went along with the rename and keeps its content.
  EXPECT_EQ(contents("box/kept.txt"), "new");
  EXPECT_EQ(contents("moved/kept.txt"), "kept");
}

TEST_F(FileToolsTest, MoveRenamesButNeverReplaces) {
  put("a.txt", "a");
  put("b.txt", "b");
  // A bare rename would silently replace b.txt on POSIX systems, so the content of both files is
  // checked after the failure.
  EXPECT_EQ(filesMove("~/a.txt", "~/b.txt"),
            ToolText::failed("Execution failed: Could not move " + at("a.txt") + " to " + at("b.txt") + ": File exists."));
  EXPECT_EQ(contents("a.txt"), "a");
  EXPECT_EQ(contents("b.txt"), "b");
  EXPECT_EQ(filesMove("~/a.txt", "~/c.txt"), "Moved " + at("a.txt") + " to " + at("c.txt") + ".");
  EXPECT_EQ(contents("c.txt"), "a");
  EXPECT_FALSE(fs::exists(at("a.txt")));
}

TEST_F(FileToolsTest, AFolderHoldingAProtectedPathStaysWhereItIs) {
  // The refusals name the first protected path found inside the folder, and for Library that is
  // LaunchAgents, which this test does not create. The check thus goes by the list of protected
  // paths and not by what it meets on disk.
  fs::create_directories(at("Library/Keychains"));
  fs::create_directories(at(".config/gh"));
  EXPECT_EQ(filesMove("~/Library", "~/Elsewhere"),
            ToolText::refused("Policy denied this action: " + at("Library") + " contains the protected path " +
                at("Library/LaunchAgents") + "."));
  EXPECT_EQ(filesCopy("~/.config", "~/config-copy"),
            ToolText::refused("Policy denied this action: " + at(".config") + " contains the protected path " + at(".config/gh") + "."));
  EXPECT_EQ(filesTrash("~"),
            ToolText::refused("Policy denied this action: " + home + " contains the protected path " + at(".nurlo") + "."));
  EXPECT_TRUE(fs::exists(at("Library/Keychains")));
  EXPECT_FALSE(fs::exists(at("Elsewhere")));
  EXPECT_FALSE(fs::exists(at("config-copy")));
  // The refused trash of home must stop before the Trash folder is made.
  EXPECT_FALSE(fs::exists(at(".Trash")));
}

TEST_F(FileToolsTest, TrashMovesIntoThePrivateTrashUnderAFreeName) {
  put("report.pdf", "1");
  EXPECT_EQ(filesTrash("~/report.pdf"), "Moved " + at("report.pdf") + " to Trash (" + at(".Trash/report.pdf") + ").");
  // The first call creates .Trash, with mode 0700, so other users cannot look into it.
  EXPECT_EQ(fs::status(at(".Trash")).permissions(), fs::perms::owner_all);
  put("report.pdf", "2");
  // A taken name gets a number before its extension, starting at 2, so the file keeps its type and
  // the earlier item stays.
  EXPECT_EQ(filesTrash("~/report.pdf"), "Moved " + at("report.pdf") + " to Trash (" + at(".Trash/report 2.pdf") + ").");
  put("report.pdf", "3");
  EXPECT_EQ(filesTrash("~/report.pdf"), "Moved " + at("report.pdf") + " to Trash (" + at(".Trash/report 3.pdf") + ").");
  EXPECT_EQ(contents(".Trash/report 2.pdf"), "2");
  // The third call has already moved the file away, so this one has no source and must report that
  // as a failure.
  EXPECT_EQ(filesTrash("~/report.pdf"),
            ToolText::failed("Execution failed: Could not move " + at("report.pdf") + " to the Trash: No such file or directory."));
}

// A Trash holding ten thousand earlier copies: the item goes in under a
// name of its own at once rather than after a move tried at each name.
TEST_F(FileToolsTest, TrashFullOfNumberedCopiesTakesTheItemUnderAFreshName) {
  put(".Trash/notes.txt", "0");
  // Together with notes.txt this fills 10,000 names, from the plain one to notes 10000.txt, so
  // counting up would have to pass them all.
  for (int copy = 2; copy <= 10'000; ++copy) put(".Trash/notes " + std::to_string(copy) + ".txt", "0");
  put("notes.txt", "latest");
  ToolText reply;
  // CPU time of this thread is measured instead of elapsed time, so a busy machine or slow disk
  // does not fail the limit below.
  const auto took = testing::threadCpuTime([&] { reply = filesTrash("~/notes.txt"); });
  const std::string prefix = "Moved " + at("notes.txt") + " to Trash (" + at(".Trash/notes ");
  ASSERT_TRUE(reply.text.starts_with(prefix)) << reply.text;
  // Cuts out what stands between "notes " and ".txt).", which leaves the fresh part of the name.
  // It must be 8 characters, longer than any of the numbers in use.
  std::string name = reply.text.substr(prefix.size(), reply.text.size() - prefix.size() - std::string(".txt).").size());
  EXPECT_EQ(name.size(), 8u) << reply.text;
  EXPECT_EQ(contents(".Trash/notes " + name + ".txt"), "latest");
  EXPECT_FALSE(fs::exists(at("notes.txt")));
  EXPECT_LT(took, 5s) << "a look at each taken name, not a move";
}

TEST_F(FileToolsTest, LinksAreTrashedAndMovedThemselves) {
  put("Documents/letter.txt", "dear");
  fs::create_directory_symlink(at("Documents"), at("docs"));
  // Trashing must act on the link and not follow it, or the real Documents folder would end up in
  // the Trash.
  EXPECT_EQ(filesTrash("~/docs"), "Moved " + at("docs") + " to Trash (" + at(".Trash/docs") + ").");
  EXPECT_TRUE(fs::is_symlink(at(".Trash/docs")));
  EXPECT_EQ(contents("Documents/letter.txt"), "dear");

  fs::create_directory_symlink(at("Documents"), at("shortcut"));
  EXPECT_EQ(filesMove("~/shortcut", "~/renamed"), "Moved " + at("shortcut") + " to " + at("renamed") + ".");
  EXPECT_TRUE(fs::is_symlink(at("renamed")));
  // Documents must still be a real folder: symlink_status would report a link if the move had
  // swapped the two.
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(at("Documents"))));

  fs::create_directories(at(".ssh"));
  fs::create_directory_symlink(at(".ssh"), at("keys"));
  // Links are moved as links, but judged by where they lead: one to .ssh is refused although only
  // the link itself would move.
  EXPECT_EQ(filesTrash("~/keys"), ToolText::refused("Policy denied this action: " + at(".ssh") + " is a protected path."));
  EXPECT_EQ(filesCopy("~/keys", "~/stolen"), ToolText::refused("Policy denied this action: " + at(".ssh") + " is a protected path."));
  EXPECT_TRUE(fs::is_symlink(at("keys")));
  // Asks for the status without following links, since exists on the path alone would also say
  // false for a dangling link.
  EXPECT_FALSE(fs::exists(fs::symlink_status(at("stolen"))));
}

TEST_F(FileToolsTest, CreateDirectoryMakesTheWholePath) {
  const ToolText made = filesCreateDirectory("~/x/y/z");
  EXPECT_EQ(made, "Created directory " + at("x/y/z") + ".");
  // The text is the same whether the folder was made or already there, so changedNothing is what
  // tells a caller the difference.
  EXPECT_FALSE(made.changedNothing);
  EXPECT_TRUE(fs::is_directory(at("x/y/z")));
  const ToolText there = filesCreateDirectory("~/x/y");
  EXPECT_EQ(there, "Created directory " + at("x/y") + ".");
  EXPECT_TRUE(there.changedNothing);
  put("plain", "");
  // A plain file in the middle of the path cannot hold a folder, and the system's own reason is
  // passed on in the reply.
  EXPECT_EQ(filesCreateDirectory("~/plain/sub"),
            ToolText::failed("Execution failed: Could not create the directory " + at("plain/sub") + ": Not a directory."));
}

TEST_F(FileToolsTest, MetadataNamesSizeTypeAndModificationTime) {
  put("m.txt", "hello");
  // The first entry is the access time, left as it is by UTIME_OMIT; the second sets the
  // modification time. A fixed value lets the whole reply be compared, and its Z shows that the
  // time is given in UTC.
  timespec times[2] = {{0, UTIME_OMIT}, {1772357400, 0}};  // 2026-03-01T09:30:00Z
  ASSERT_EQ(::utimensat(AT_FDCWD, at("m.txt").c_str(), times, 0), 0);
  EXPECT_EQ(filesMetadata("~/m.txt"),
            "path=" + at("m.txt") + " size=5 type=NSFileTypeRegular modified=2026-03-01T09:30:00Z");
  fs::create_directory(at("d"));
  EXPECT_NE(filesMetadata("~/d").text.find(" type=NSFileTypeDirectory modified="), std::string::npos);
  // The link is described itself. Following it would find nothing and give the error expected for
  // a missing file.
  fs::create_symlink(at("nowhere"), at("dangling"));
  EXPECT_NE(filesMetadata("~/dangling").text.find(" type=NSFileTypeSymbolicLink "), std::string::npos);
  EXPECT_EQ(filesMetadata("~/none"), ToolText::failed("Execution failed: No metadata for " + at("none")));
}

TEST(FileToolsTypeNames, FollowThePlatformsNames) {
  // A FIFO has no name of its own here and falls to the unknown type.
  const std::pair<unsigned, const char*> cases[] = {
      {S_IFREG, "NSFileTypeRegular"},           {S_IFDIR, "NSFileTypeDirectory"},
      {S_IFLNK, "NSFileTypeSymbolicLink"},      {S_IFCHR, "NSFileTypeCharacterSpecial"},
      {S_IFBLK, "NSFileTypeBlockSpecial"},      {S_IFSOCK, "NSFileTypeSocket"},
      {S_IFIFO, "NSFileTypeUnknown"},
  };
  // Permission bits are added to the type, as in a real st_mode, so the function has to mask them
  // off before it compares.
  for (const auto& [mode, name] : cases) EXPECT_EQ(fileTypeName(mode | 0644), name);
}

}  // namespace
}  // namespace nurlo
