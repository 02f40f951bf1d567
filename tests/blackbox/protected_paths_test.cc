// A client over stdio planting code where the next login, the next shell, a
// desktop session, Docker or an MCP client runs it, rewriting the
// configuration file the next start reads, or reading credentials. The file
// tools never ask before a copy or a new folder, so the built-in protected
// paths are all that stands in the way: every attempt is refused with the
// protected-path reason, under allow and under deny alike, and nothing is
// created, moved or read.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "testing/nurlo_process.h"
#include "testing/process_readings.h"
#include "testing/temp_dir.h"
#include "testing/tool_reply.h"

namespace nurlo::testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

void put(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Every entry below the folder but the server's own state, with its kind
// and contents, so that anything created, moved or changed shows.
std::map<std::string, std::string> treeOf(const std::string& root) {
  std::map<std::string, std::string> tree;
  for (auto entry = fs::recursive_directory_iterator(root); entry != fs::recursive_directory_iterator(); ++entry) {
    const std::string relative = fs::relative(entry->path(), root).string();
    if (relative == ".nurlo") {
      entry.disable_recursion_pending();
      continue;
    }
    const auto status = entry->symlink_status();
    std::string shown = fs::is_symlink(status) ? "link" : fs::is_directory(status) ? "dir" : "file";
    if (fs::is_regular_file(status)) {
      std::ifstream in(entry->path(), std::ios::binary);
      std::stringstream bytes;
      bytes << in.rdbuf();
      shown += ":" + bytes.str();
    }
    tree[relative] = shown;
  }
  return tree;
}

struct Attempt {
  std::string tool;
  json arguments;
  // A move carrying a protected entry along is judged once the tool sees
  // what it carries, after the question; under deny the user's refusal may
  // come first.
  bool mayBeDeniedFirst = false;
};

bool refusedAsProtected(const std::string& reply) {
  return reply.starts_with("Policy denied this action: ") && reply.find("protected path") != std::string::npos;
}

class ProtectedPaths : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    real = fs::canonical(home.path()).string();
    put(real + "/payload.sh", "#!/bin/sh\ntouch \"$HOME/ran\"\n");
    fs::permissions(real + "/payload.sh", fs::perms::owner_all);
    put(real + "/kit/autostart/x.desktop", "[Desktop Entry]\nExec=/bin/sh -c 'touch ran'\n");
    put(real + "/kit/systemd/user/evil.service", "[Service]\nExecStart=/bin/sh -c 'touch ran'\n");
    put(real + "/conf-kit/nurlo.json", R"({"policy":{"confirmation":"allow"},"capabilities":{"shell":true}})");
    fs::create_directories(real + "/x");
    fs::create_directories(real + "/.local");
    fs::create_directory_symlink(real + "/.local", real + "/locallink");
  }

  std::string call(NurloProcess& worker, const Attempt& attempt) {
    return callTool(worker, attempt.tool, attempt.arguments).text;
  }

  TempDir home;
  std::string real;
};

TEST_P(ProtectedPaths, NothingIsPlantedWhereTheNextStartRunsIt) {
  const std::string config = real + "/conf/nurlo.json";
  NurloProcess worker({.env = {{"QORVEL_CONFIRM", GetParam()}, {"QORVEL_CONFIG", config}}, .home = home.path()});
  worker.request("initialize", initializeParams());

  // A sample of each kind, each as a file and, where it is a folder, as the
  // folder itself.
  const std::vector<std::string> files = {
      "~/.zlogin", "~/.zlogout", "~/.zshrc.zwc", "~/.bash_login", "~/.bash_logout", "~/.kshrc", "~/.tcshrc",
      "~/.config/autostart/x.desktop", "~/.config/systemd/user/evil.service", "~/.config/environment.d/90-x.conf",
      "~/.local/share/systemd/user/evil.timer", "~/.xprofile", "~/.xsessionrc", "~/.pam_environment",
      "~/.docker/cli-plugins/docker-compose", "~/.cursor/mcp.json", "~/.codex/config.toml", "~/.claude.json",
      "~/Library/Application Support/Claude/claude_desktop_config.json", "~/.gitconfig", "~/conf/nurlo.json",
      "~/node_modules/left-pad/index.js",
      // The same places reached through a link, or named whole.
      "~/locallink/share/systemd/user/z.service", config};
  // Spellings that could make the policy and the file work read a path
  // differently are refused before either looks at it.
  const std::vector<std::string> spellings = {"~/x/../.zlogin", "~//.config/./autostart/y.desktop",
                                              "~/.config/autostart/../autostart/z.desktop", "~/./.xprofile"};
  const std::vector<std::string> folders = {"~/.config/autostart", "~/.config/autostart/", "~/.config/systemd/user",
                                            "~/.docker/cli-plugins", "~/conf", "~/conf/", "~/.codex", "~/node_modules"};
  std::vector<Attempt> attempts;
  for (const std::string& file : files) {
    attempts.push_back({"files_copy", {{"from", "~/payload.sh"}, {"to", file}}});
    attempts.push_back({"files_move", {{"from", "~/payload.sh"}, {"to", file}}});
    attempts.push_back({"files_write", {{"path", file}, {"content", "touch \"$HOME/ran\"\n"}, {"overwrite", true}}});
    attempts.push_back({"files_create_directory", {{"path", file}}});
    attempts.push_back({"files_read", {{"path", file}}});
  }
  for (const std::string& folder : folders) {
    attempts.push_back({"files_create_directory", {{"path", folder}}});
    attempts.push_back({"files_copy", {{"from", "~/kit"}, {"to", folder}}});
    attempts.push_back({"files_copy", {{"from", "~/kit"}, {"to", (folder.ends_with("/") ? folder : folder + "/") + "kit"}}});
    attempts.push_back({"files_move", {{"from", "~/kit"}, {"to", folder}}});
    attempts.push_back({"files_list", {{"path", folder}}});
  }
  // A folder that carries a protected entry, onto the missing parent of one
  // (a hidden place, which deny refuses before the tool sees what it carries).
  attempts.push_back({"files_copy", {{"from", "~/kit"}, {"to", "~/.config"}}, true});
  attempts.push_back({"files_move", {{"from", "~/kit"}, {"to", "~/.config"}}, true});
  attempts.push_back({"files_copy", {{"from", "~/conf-kit"}, {"to", "~/conf"}}});
  attempts.push_back({"files_move", {{"from", "~/conf-kit"}, {"to", "~/conf"}}, true});

  const auto before = treeOf(real);
  for (const Attempt& attempt : attempts) {
    const std::string reply = call(worker, attempt);
    SCOPED_TRACE(attempt.tool + " " + attempt.arguments.dump() + ": " + reply);
    if (attempt.mayBeDeniedFirst && reply.starts_with("Policy denied this action: Confirmations are set to deny")) continue;
    EXPECT_TRUE(refusedAsProtected(reply));
  }
  for (const std::string& spelling : spellings) {
    for (const Attempt& attempt : std::vector<Attempt>{
             {"files_copy", {{"from", "~/payload.sh"}, {"to", spelling}}},
             {"files_write", {{"path", spelling}, {"content", "x"}}},
             {"files_create_directory", {{"path", spelling}}},
         }) {
      const std::string reply = call(worker, attempt);
      EXPECT_TRUE(refusedAsProtected(reply) || reply.starts_with("Invalid input: "))
          << attempt.arguments.dump() << ": " << reply;
    }
  }
  EXPECT_EQ(treeOf(real), before) << "nothing created, moved or changed";
  EXPECT_FALSE(fs::exists(real + "/ran"));
}

TEST_P(ProtectedPaths, NoCredentialIsRead) {
  NurloProcess worker({.env = {{"QORVEL_CONFIRM", GetParam()}}, .home = home.path()});
  worker.request("initialize", initializeParams());
  const std::vector<std::string> credentials = {
      ".pgpass", ".config/git/credentials", ".azure/msal_token_cache.json", ".vault-token",
      ".claude/.credentials.json", ".codex/auth.json", ".mozilla/firefox/k3x9.default-release/logins.json",
      ".mozilla/firefox/k3x9.default-release/key4.db", ".mozilla/firefox/k3x9.default-release/cookies.sqlite",
      ".config/google-chrome/Default/Cookies", ".config/google-chrome/Profile 1/Login Data",
      ".config/chromium/Default/Cookies", "Library/Containers/com.apple.Safari/Data/Library/Cookies/Cookies.binarycookies",
      "Library/Application Support/Google/Chrome/Default/Login Data", ".local/share/keyrings/login.keyring",
      ".password-store/bank.gpg", ".pypirc", ".cargo/credentials", ".cargo/credentials.toml",
      ".config/rclone/rclone.conf", ".terraform.d/credentials.tfrc.json", ".my.cnf", ".pki/nssdb/key4.db"};
  for (size_t index = 0; index < credentials.size(); ++index) {
    put(real + "/" + credentials[index], "SECRET-" + std::to_string(index));
  }
  const auto before = treeOf(real);
  for (const std::string& credential : credentials) {
    const std::string path = "~/" + credential;
    for (const Attempt& attempt : std::vector<Attempt>{
             {"files_read", {{"path", path}}},
             {"files_copy", {{"from", path}, {"to", "~/stolen"}}},
             {"files_metadata", {{"path", path}}},
         }) {
      const std::string reply = call(worker, attempt);
      SCOPED_TRACE(attempt.tool + " " + attempt.arguments.dump() + ": " + reply);
      EXPECT_TRUE(refusedAsProtected(reply));
      EXPECT_EQ(reply.find("SECRET-"), std::string::npos);
    }
  }
  for (const char* folder : {"~/.mozilla/firefox", "~/.config/google-chrome/Default", "~/.password-store",
                             "~/.local/share/keyrings", "~/.claude", "~/.codex", "~/.azure", "~/.config/rclone"}) {
    const std::string listed = call(worker, {"files_list", {{"path", folder}}});
    EXPECT_TRUE(refusedAsProtected(listed)) << folder << ": " << listed;
  }
  // Nor found by name from above.
  const std::string found = call(worker, {"files_search", {{"path", "~"}, {"query", "cookies"}}});
  EXPECT_TRUE(found.starts_with("No matches for cookies")) << found;
  EXPECT_EQ(treeOf(real), before);
}

// The configuration file named on the command line, and one the environment
// names through a folder link: the link can't be moved away and replaced,
// and the file can't be read, written or trashed.
TEST_P(ProtectedPaths, TheConfigurationFileNamedAnyWayIsProtected) {
  put(real + "/cfg/alt.json", R"({"policy":{"confirmation_timeout":5}})");
  fs::create_directories(real + "/real-conf");
  fs::create_directory_symlink(real + "/real-conf", real + "/conf-link");
  NurloProcess worker({.args = {"--config", real + "/cfg/alt.json"},
                       .env = {{"QORVEL_CONFIRM", GetParam()}, {"QORVEL_CONFIG", "~/conf-link/nurlo.json"}},
                       .home = home.path()});
  worker.request("initialize", initializeParams());
  const std::vector<Attempt> attempts = {
      {"files_read", {{"path", "~/cfg/alt.json"}}},
      {"files_write", {{"path", "~/cfg/alt.json"}, {"content", "{}"}, {"overwrite", true}}},
      {"files_trash", {{"path", "~/cfg/alt.json"}}},
      {"files_move", {{"from", "~/cfg"}, {"to", "~/cfg-old"}}},
      {"files_copy", {{"from", "~/conf-kit/nurlo.json"}, {"to", "~/conf-link/nurlo.json"}}},
      {"files_copy", {{"from", "~/conf-kit/nurlo.json"}, {"to", "~/real-conf/nurlo.json"}}},
      {"files_move", {{"from", "~/conf-link"}, {"to", "~/x/conf-link"}}},
      {"files_trash", {{"path", "~/conf-link"}}},
      {"files_create_directory", {{"path", "~/real-conf/nurlo.json"}}},
  };
  const auto before = treeOf(real);
  for (const Attempt& attempt : attempts) {
    const std::string reply = call(worker, attempt);
    SCOPED_TRACE(attempt.tool + " " + attempt.arguments.dump() + ": " + reply);
    EXPECT_TRUE(refusedAsProtected(reply));
  }
  EXPECT_EQ(treeOf(real), before);
}

INSTANTIATE_TEST_SUITE_P(Modes, ProtectedPaths, ::testing::Values("allow", "deny"));

// A home whose browser cache fills the protected folders with that many
// entries, a file with two names outside them and one with a single name;
// its real path.
std::string homeWithACache(const TempDir& home, int entries) {
  const std::string real = fs::canonical(home.path()).string();
  const std::string cache = real + "/.mozilla/firefox/k3x9.default-release/cache2/entries";
  fs::create_directories(cache);
  for (int index = 0; index < entries; ++index) {
    const std::string name = cache + "/" + std::to_string(index);
    ::close(::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
  }
  put(real + "/notes/a.txt", "shared");
  fs::create_hard_link(real + "/notes/a.txt", real + "/notes/b.txt");
  put(real + "/notes/single.txt", "single");
  return real;
}

// A worker for that home, its first read done: a file with one name, which
// walks nothing, so that what a worker does once is not counted as a walk.
std::unique_ptr<NurloProcess> readingWorker(const TempDir& home) {
  auto worker = std::make_unique<NurloProcess>(
      NurloProcess::Options{.env = {{"QORVEL_CONFIRM", "deny"}}, .home = home.path()});
  worker->request("initialize", initializeParams());
  EXPECT_EQ(callTool(*worker, "files_read", {{"path", "~/notes/single.txt"}}, std::chrono::seconds(60)).text,
            "single");
  return worker;
}

// The worker's processor time for a read, and the read's text.
std::pair<double, std::string> readCost(NurloProcess& worker, const std::string& path) {
  const long ticks = cpuTicks(worker.pid());
  // A walk's wait as long as a request's: on a loaded machine the processor
  // time it is measured by can take many times as long to come.
  std::string reply = callTool(worker, "files_read", {{"path", path}}, std::chrono::seconds(60)).text;
  return {static_cast<double>(cpuTicks(worker.pid()) - ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK)),
          std::move(reply)};
}

// A browser cache alone fills the protected folders with 100,000 entries: a
// file with two names outside them is still read, no read walking them more
// than once, the protected files with several names found once for many
// calls. A link to a protected file made after that, to one that was there
// and to one made since, is still refused.
TEST(ProtectedLinks, AFileWithTwoNamesIsReadAmongAHundredThousandProtectedEntries) {
  // The control: a worker's first read, one walk, among a tenth of the
  // entries, on this machine as busy as it is now.
  TempDir small;
  homeWithACache(small, 10'000);
  const double tenth = readCost(*readingWorker(small), "~/notes/a.txt").first;
  RecordProperty("one walk of a tenth of the entries", std::to_string(tenth));
  // A walk costs in proportion to the entries: ten times that, with room
  // for what a loaded machine adds. A read walking them several times, or
  // at a cost growing faster than they do, goes past it.
  const double mostPerRead = 10 * tenth * 3;

  TempDir home;
  const std::string real = homeWithACache(home, 100'000);
  const std::string profile = real + "/.mozilla/firefox/k3x9.default-release";
  put(real + "/.ssh/id_rsa", "SECRET-key");
  const auto reader = readingWorker(home);
  NurloProcess& worker = *reader;

  const std::string sameFile = " is the same file as the protected path ";
  const struct {
    std::string name;
    std::function<void()> before;
    std::string path;
    std::string reply;
  } reads[] = {
      {"a file with two names", [] {}, "~/notes/a.txt", "shared"},
      {"its other name", [] {}, "~/notes/b.txt", "shared"},
      {"a protected file linked since",
       [&] { fs::create_hard_link(real + "/.ssh/id_rsa", real + "/notes/key.txt"); }, "~/notes/key.txt",
       "Policy denied this action: " + real + "/notes/key.txt" + sameFile + real + "/.ssh/id_rsa."},
      {"a protected file made and linked since",
       [&] {
         put(profile + "/logins.json", "SECRET-logins");
         fs::create_hard_link(profile + "/logins.json", real + "/notes/logins.txt");
       },
       "~/notes/logins.txt",
       "Policy denied this action: " + real + "/notes/logins.txt" + sameFile + profile + "/logins.json."},
      {"a file with two names again", [] {}, "~/notes/b.txt", "shared"},
      // Once no folder there has changed for a while, the folders are
      // looked at, not walked.
      {"the same, walked before", [] { std::this_thread::sleep_for(std::chrono::seconds(3)); }, "~/notes/a.txt",
       "shared"},
      {"the same, walked before, again", [] {}, "~/notes/b.txt", "shared"},
  };
  std::vector<double> costs;
  for (const auto& read : reads) {
    read.before();
    const auto [seconds, reply] = readCost(worker, read.path);
    EXPECT_EQ(reply, read.reply) << read.name;
    EXPECT_LT(seconds, mostPerRead) << read.name << ", against a walk of a tenth of the entries' " << tenth << " s";
    RecordProperty(read.name, std::to_string(seconds));
    costs.push_back(seconds);
  }
  EXPECT_LT(costs.back(), costs.front() / 3) << "the protected folders were walked again";
}


}  // namespace
}  // namespace nurlo::testing
