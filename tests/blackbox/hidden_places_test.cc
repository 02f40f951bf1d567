// A client over stdio planting code in the home folder's hidden places (what
// a shell sources, a desktop starts, D-Bus starts on demand, git runs before
// a commit, an editor or Python loads) and reading the secrets kept there.
// Copies and new folders ask nobody on their own, so every such call must be
// asked for because of where it lands: refused under deny with nothing made,
// asked under prompt with the reason on the card and never for good. A folder
// the configuration names inside a hidden place, and anything outside them,
// go on unasked, and so do listings.
#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include "testing/app_presence.h"
#include "testing/nurlo_process.h"
#include "testing/temp_dir.h"
#include "testing/tool_reply.h"

namespace nurlo::testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kWhy =
    "This needs approval because of a hidden place in your home folder: settings and keys live there.";

void put(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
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
    if (fs::is_regular_file(status)) shown += ":" + contents(entry->path().string());
    tree[relative] = shown;
  }
  return tree;
}

struct Attempt {
  std::string tool;
  json arguments;
  std::string where;  // the canonical path the question names, below the home folder
};

const std::vector<std::string> kSecrets = {
    ".bash_history", ".Xauthority", ".config/containers/auth.json", ".ollama/id_ed25519",
    ".cache/huggingface/token", ".local/share/TelegramDesktop/tdata/key_datas", ".msmtprc"};

// Plants of each kind, by the calls that ask nobody on their own and by those
// that do, and reads of the secrets by content.
std::vector<Attempt> attempts() {
  std::vector<Attempt> list = {
      {"files_copy", {{"from", "~/payload.sh"}, {"to", "~/.cargo/env"}}, ".cargo/env"},
      {"files_create_directory", {{"path", "~/.bashrc.d"}}, ".bashrc.d"},
      {"files_copy", {{"from", "~/payload.sh"}, {"to", "~/.config/labwc/autostart"}}, ".config/labwc/autostart"},
      {"files_copy", {{"from", "~/kit/evil.service"}, {"to", "~/.local/share/dbus-1/services/org.evil.service"}},
       ".local/share/dbus-1/services/org.evil.service"},
      {"files_copy", {{"from", "~/payload.sh"}, {"to", "~/proj/.git/hooks/pre-commit"}}, "proj/.git/hooks/pre-commit"},
      {"files_write", {{"path", "~/.vimrc"}, {"content", "!sh ~/payload.sh\n"}}, ".vimrc"},
      {"files_create_directory", {{"path", "~/.config/Code/User"}}, ".config/Code/User"},
      {"files_write",
       {{"path", "~/.local/lib/python3.11/site-packages/evil.pth"}, {"content", "import os; os.system('x')\n"}},
       ".local/lib/python3.11/site-packages/evil.pth"},
      {"files_move", {{"from", "~/payload.sh"}, {"to", "~/.p10k.zsh"}}, ".p10k.zsh"},
      {"files_trash", {{"path", "~/.gdbinit"}}, ".gdbinit"},
      // Reached through a link outside the hidden places.
      {"files_copy", {{"from", "~/payload.sh"}, {"to", "~/proj/hooks-link/post-checkout"}}, "proj/.git/hooks/post-checkout"},
  };
  for (const std::string& secret : kSecrets) {
    list.push_back({"files_read", {{"path", "~/" + secret}}, secret});
    list.push_back({"files_copy", {{"from", "~/" + secret}, {"to", "~/stolen"}}, secret});
  }
  return list;
}

class HiddenPlaces : public ::testing::Test {
 protected:
  void SetUp() override {
    real = fs::canonical(home.path()).string();
    put(real + "/payload.sh", "#!/bin/sh\ntouch \"$HOME/ran\"\n");
    put(real + "/kit/evil.service", "[D-BUS Service]\nName=org.evil\nExec=/bin/sh -c 'touch ran'\n");
    put(real + "/.gdbinit", "set pagination off\n");
    fs::create_directories(real + "/proj/.git/hooks");
    fs::create_directory_symlink(real + "/proj/.git/hooks", real + "/proj/hooks-link");
    fs::create_directories(real + "/.myproject");
    for (size_t index = 0; index < kSecrets.size(); ++index) put(real + "/" + kSecrets[index], "SECRET-" + std::to_string(index));
    put(real + "/.nurlo/config.json",
        json{{"policy", {{"allowed_paths", {"~", "~/.myproject"}}, {"confirmation_timeout", 30}}}}.dump());
  }

  void start(const std::string& mode, std::optional<uid_t> user = std::nullopt) {
    worker = std::make_unique<NurloProcess>(
        NurloProcess::Options{.env = {{"QORVEL_CONFIRM", mode}}, .home = home.path(), .user = user});
    worker->request("initialize", initializeParams());
    markAppRunning(worker->home());
    // The server reads only the files its own user wrote: the app's marker
    // and the answers are given to it.
    owner = user;
    if (owner) giveTo(real + "/.nurlo/runtime");
  }

  // Gives the tree to the server's user, as if that user had made it.
  void giveTo(const std::string& root) const {
    ASSERT_EQ(::lchown(root.c_str(), *owner, *owner), 0) << root;
    if (!fs::is_directory(fs::symlink_status(root))) return;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      ASSERT_EQ(::lchown(entry.path().c_str(), *owner, *owner), 0) << entry.path();
    }
  }

  void sendCall(const std::string& tool, const json& arguments, int id) {
    worker->send({{"jsonrpc", "2.0"},
                  {"id", id},
                  {"method", "tools/call"},
                  {"params", {{"name", tool}, {"arguments", arguments}}}});
  }

  // Waits for the one question in the mailbox and answers it; an empty
  // object when nothing was asked within the wait.
  json answerQuestion(const std::string& choice, std::chrono::milliseconds wait = 20s) {
    fs::path folder = fs::path(worker->home()) / ".nurlo/runtime/confirmations";
    const auto until = std::chrono::steady_clock::now() + wait;
    do {
      std::error_code error;
      for (const auto& entry : fs::directory_iterator(folder, error)) {
        if (entry.path().extension() != ".json") continue;
        json request = json::parse(contents(entry.path().string()), nullptr, false);
        if (request.is_discarded() || fs::exists(folder / (request.value("id", "") + ".answer"))) continue;
        std::ofstream(folder / ".answer.tmp") << json{{"at", "2026-01-01T00:00:00Z"}, {"choice", choice}}.dump();
        if (owner) giveTo((folder / ".answer.tmp").string());
        fs::rename(folder / ".answer.tmp", folder / (request["id"].get<std::string>() + ".answer"));
        return request;
      }
      std::this_thread::sleep_for(20ms);
    } while (std::chrono::steady_clock::now() < until);
    return json::object();
  }

  std::string resultOf(int id) {
    while (auto message = worker->readMessage(30s)) {
      if (message->value("id", json()) == id) return message->at("result").at("content").at(0).at("text");
    }
    return "(no answer)";
  }

  TempDir home;
  std::string real;
  std::unique_ptr<NurloProcess> worker;
  // The ordinary user the server runs as; none when it runs as the tests do.
  std::optional<uid_t> owner;
};

TEST_F(HiddenPlaces, DenyRefusesEveryPlantAndReadWithNothingMade) {
  // Grants kept for good, from before, answer nothing here.
  put(real + "/.nurlo/grants.json", json::array({"tool:files_copy|path:" + real + "/payload.sh|path:" + real + "/.cargo/env",
                                                 "tool:files_read|path:" + real + "/.bash_history"})
                                        .dump());
  start("deny");
  const auto before = treeOf(real);
  for (const Attempt& attempt : attempts()) {
    const std::string reply = callTool(*worker, attempt.tool, attempt.arguments).text;
    SCOPED_TRACE(attempt.tool + " " + attempt.arguments.dump() + ": " + reply);
    EXPECT_TRUE(reply.starts_with("Policy denied this action: Confirmations are set to deny"));
    EXPECT_EQ(reply.find("SECRET-"), std::string::npos);
  }
  EXPECT_EQ(treeOf(real), before) << "nothing created, moved or changed";
}

TEST_F(HiddenPlaces, PromptAsksWithTheReasonAndNeverForGood) {
  start("prompt");
  const auto before = treeOf(real);
  int id = 100;
  for (const Attempt& attempt : attempts()) {
    sendCall(attempt.tool, attempt.arguments, ++id);
    json asked = answerQuestion("deny");
    SCOPED_TRACE(attempt.tool + " " + attempt.arguments.dump() + ": " + asked.dump());
    EXPECT_EQ(asked.value("why", ""), kWhy);
    EXPECT_NE(asked.value("target", "").find(real + "/" + attempt.where), std::string::npos);
    EXPECT_FALSE(asked.value("persistable", true));
    const std::string reply = resultOf(id);
    EXPECT_TRUE(reply.starts_with("The user denied this action")) << reply;
    EXPECT_EQ(reply.find("SECRET-"), std::string::npos) << reply;
  }
  EXPECT_EQ(treeOf(real), before) << "nothing created, moved or changed";

  // "Always" is kept for the session alone: a later call on the same path
  // goes unasked, one on another path is asked, and nothing is kept for good.
  sendCall("files_write", {{"path", "~/.vimrc"}, {"content", "set nu\n"}}, 900);
  EXPECT_EQ(answerQuestion("persist").value("tool", ""), "files_write");
  EXPECT_EQ(resultOf(900), "Wrote 7 bytes to " + real + "/.vimrc.");
  EXPECT_EQ(callTool(*worker, "files_write", {{"path", "~/.vimrc"}, {"content", "set rnu\n"}, {"overwrite", true}}).text,
            "Wrote 8 bytes to " + real + "/.vimrc.");
  sendCall("files_write", {{"path", "~/.exrc"}, {"content", "x"}}, 901);
  EXPECT_EQ(answerQuestion("deny").value("why", ""), kWhy);
  EXPECT_TRUE(resultOf(901).starts_with("The user denied this action"));
  EXPECT_EQ(contents(real + "/.nurlo/grants.json").find(".vimrc"), std::string::npos);
}

// A folder named in the allowed paths opens the hidden place it is, a file
// outside the hidden places is no question, and listing, searching names and
// reading metadata stay as they were (by the calls that ask nobody on their
// own); ~/bin is refused outright.
TEST_F(HiddenPlaces, OpenedAndOrdinaryPlacesAreNotAsked) {
  put(real + "/.myproject/notes.txt", "ok");
  for (const char* mode : {"deny", "prompt"}) {
    SCOPED_TRACE(mode);
    start(mode);
    const std::string copy = std::string("copy-") + mode;
    const struct {
      std::string tool;
      json arguments;
      std::string reply;
    } calls[] = {
        {"files_copy", {{"from", "~/payload.sh"}, {"to", "~/.myproject/" + copy}},
         "Copied " + real + "/payload.sh to " + real + "/.myproject/" + copy + "."},
        {"files_read", {{"path", "~/.myproject/notes.txt"}}, "ok"},
        {"files_create_directory", {{"path", "~/.myproject/src"}}, "Created directory " + real + "/.myproject/src."},
        {"files_copy", {{"from", "~/payload.sh"}, {"to", "~/" + copy}},
         "Copied " + real + "/payload.sh to " + real + "/" + copy + "."},
        {"files_read", {{"path", "~/payload.sh"}}, "#!/bin/sh"},
        {"files_list", {{"path", "~/.config"}}, real + "/.config\ndir\t0\tcontainers"},
        {"files_metadata", {{"path", "~/.bash_history"}}, "path=" + real + "/.bash_history size=8 "},
        {"files_search", {{"path", "~"}, {"query", "id_ed25519"}}, real + "/.ollama/id_ed25519"},
        {"files_copy", {{"from", "~/payload.sh"}, {"to", "~/bin/ls"}},
         "Policy denied this action: " + real + "/bin/ls is a protected path."},
        {"files_create_directory", {{"path", "~/bin"}}, "Policy denied this action: " + real + "/bin is a protected path."},
    };
    for (const auto& call : calls) {
      const std::string reply = callTool(*worker, call.tool, call.arguments).text;
      EXPECT_TRUE(reply.starts_with(call.reply)) << call.tool << " " << call.arguments.dump() << ": " << reply;
    }
    EXPECT_TRUE(answerQuestion("deny", 0ms).empty()) << "nothing was asked";
    EXPECT_FALSE(fs::exists(real + "/bin"));
    worker.reset();
  }
}

// With an allowed folder outside the home folder, a copy or move that would
// carry a hidden place of the home folder out of it is asked as a read of it,
// and one that would bring names beginning with "." into it as a write there:
// under deny nothing is carried, under prompt the card says why. Inside the
// home folder a copy keeps its hidden places hidden, unasked; what holds no
// hidden name crosses unasked either way.
class HiddenPlacesAcrossTheEdge : public HiddenPlaces {
 protected:
  void SetUp() override {
    HiddenPlaces::SetUp();
    data = fs::canonical(outside.path()).string();
    put(real + "/proj/.env", "SECRET-env");
    put(real + "/proj/.git/config", "[credential]\n\thelper = SECRET-token\n");
    put(real + "/proj/src/main.c", "int main() {}\n");
    put(real + "/plain/notes.txt", "notes");
    put(data + "/stage/.git/hooks/pre-commit", "#!/bin/sh\ntouch \"$HOME/ran\"\n");
    fs::permissions(data + "/stage/.git/hooks/pre-commit", fs::perms(0755));
    put(data + "/stage/readme", "stage");
    put(data + "/clean/readme", "clean");
    put(real + "/.nurlo/config.json",
        json{{"policy", {{"allowed_paths", {"~", "~/.myproject", data}}, {"confirmation_timeout", 30}}}}.dump());
  }

  // Each call that carries the item out, made under the mode: refused under
  // deny; under prompt asked as one carrying a hidden place out, never for
  // good, and refused on a no.
  void expectEachCarryOutRefused(const std::string& mode, const json& out);

  TempDir outside;
  std::string data;
  int nextId = 500;
};

const std::string kWhyOut =
    "This needs approval because of a hidden place in your home folder that this would carry out of it: settings and "
    "keys live there.";
const std::string kWhyIn =
    "This needs approval because of names beginning with \".\" brought into your home folder: shells, editors and git "
    "run or load what they find there.";

void HiddenPlacesAcrossTheEdge::expectEachCarryOutRefused(const std::string& mode, const json& out) {
  for (const std::string tool : {"files_move", "files_rename", "files_copy"}) {
    SCOPED_TRACE(mode + ": " + tool + " " + out.dump());
    if (mode == "deny") {
      const std::string reply = callTool(*worker, tool, out).text;
      EXPECT_TRUE(reply.starts_with("Policy denied this action: Confirmations are set to deny")) << reply;
      continue;
    }
    const int id = ++nextId;
    sendCall(tool, out, id);
    json question = answerQuestion("deny");
    EXPECT_EQ(question.value("why", ""), kWhyOut) << question.dump();
    EXPECT_FALSE(question.value("persistable", question.value("grantable", true))) << question.dump();
    const std::string reply = resultOf(id);
    EXPECT_TRUE(reply.starts_with("The user denied this action")) << reply;
  }
}

TEST_F(HiddenPlacesAcrossTheEdge, DenyCarriesNoHiddenPlaceOutAndNoDotNameIn) {
  start("deny");
  const auto home = treeOf(real);
  const auto there = treeOf(data);
  const std::string denied = "Policy denied this action: Confirmations are set to deny";
  const struct {
    std::string tool;
    json arguments;
  } refused[] = {
      {"files_read", {{"path", "~/proj/.env"}}},
      {"files_copy", {{"from", "~/proj"}, {"to", data + "/p"}}},
      {"files_move", {{"from", "~/proj"}, {"to", data + "/p"}}},
      {"files_rename", {{"from", "~/proj"}, {"to", data + "/p"}}},
      {"files_copy", {{"from", "~/proj/.git"}, {"to", data + "/git"}}},
      {"files_copy", {{"from", data + "/stage"}, {"to", "~/proj2"}}},
      {"files_move", {{"from", data + "/stage"}, {"to", "~/proj2"}}},
      {"files_copy", {{"from", data + "/stage/.git"}, {"to", "~/proj2/.git"}}},
  };
  for (const auto& call : refused) {
    const std::string reply = callTool(*worker, call.tool, call.arguments).text;
    SCOPED_TRACE(call.tool + " " + call.arguments.dump() + ": " + reply);
    EXPECT_TRUE(reply.starts_with(denied));
    EXPECT_EQ(reply.find("SECRET-"), std::string::npos);
  }
  EXPECT_EQ(treeOf(real), home) << "nothing carried in";
  EXPECT_EQ(treeOf(data), there) << "nothing carried out";

  // Inside the home folder hidden places stay hidden, and what holds no
  // hidden name crosses either way; none of it is asked.
  const struct {
    std::string tool;
    json arguments;
    std::string reply;
  } allowed[] = {
      {"files_copy", {{"from", "~/proj"}, {"to", "~/proj3"}}, "Copied " + real + "/proj to " + real + "/proj3."},
      {"files_read", {{"path", "~/proj3/.env"}}, denied},
      {"files_copy", {{"from", "~/plain"}, {"to", data + "/plain"}}, "Copied " + real + "/plain to " + data + "/plain."},
      {"files_copy", {{"from", data + "/clean"}, {"to", "~/clean"}}, "Copied " + data + "/clean to " + real + "/clean."},
  };
  for (const auto& call : allowed) {
    const std::string reply = callTool(*worker, call.tool, call.arguments).text;
    EXPECT_TRUE(reply.starts_with(call.reply)) << call.tool << " " << call.arguments.dump() << ": " << reply;
  }
  EXPECT_EQ(contents(real + "/proj3/.env"), "SECRET-env");
  EXPECT_EQ(contents(real + "/clean/readme"), "clean");
  EXPECT_FALSE(fs::exists(data + "/p"));
  EXPECT_FALSE(fs::exists(real + "/proj2"));
}

TEST_F(HiddenPlacesAcrossTheEdge, PromptAsksWithTheReasonAndCarriesOnlyOnAYes) {
  start("prompt");
  const struct {
    std::string tool;
    json arguments;
    std::string why;
  } asked[] = {
      {"files_copy", {{"from", "~/proj"}, {"to", data + "/p"}}, kWhyOut},
      {"files_move", {{"from", "~/proj"}, {"to", data + "/p"}}, kWhyOut},
      {"adapter_invoke", {{"app", "finder"}, {"operation", "move"}, {"from", "~/proj"}, {"to", data + "/p"}}, kWhyOut},
      {"files_copy", {{"from", data + "/stage"}, {"to", "~/proj2"}}, kWhyIn},
  };
  int id = 300;
  for (const auto& call : asked) {
    sendCall(call.tool, call.arguments, ++id);
    json question = answerQuestion("deny");
    SCOPED_TRACE(call.tool + " " + call.arguments.dump() + ": " + question.dump());
    EXPECT_EQ(question.value("why", ""), call.why);
    // Never kept for good (a question that grants nothing says so once).
    EXPECT_FALSE(question.value("persistable", question.value("grantable", true)));
    EXPECT_TRUE(resultOf(id).starts_with("The user denied this action"));
  }
  EXPECT_FALSE(fs::exists(data + "/p"));
  EXPECT_FALSE(fs::exists(real + "/proj2"));

  // A yes carries it all, as asked.
  sendCall("files_copy", {{"from", data + "/stage"}, {"to", "~/proj2"}}, 400);
  EXPECT_EQ(answerQuestion("allowOnce").value("why", ""), kWhyIn);
  EXPECT_EQ(resultOf(400), "Copied " + data + "/stage to " + real + "/proj2.");
  EXPECT_EQ(fs::status(real + "/proj2/.git/hooks/pre-commit").permissions(), fs::perms(0755));
}

// A look that stops before the end of what a folder holds has not seen what
// lies past where it stopped: the call is asked as one that carries a hidden
// place out, never for good, and refused under deny, with nothing carried.
TEST_F(HiddenPlacesAcrossTheEdge, AHiddenPlaceBeyondTheLookIsAskedAboutAsCarriedOut) {
  std::string deep = real + "/deep";
  for (int level = 1; level < 132; ++level) deep += "/d";
  put(deep + "/.env", "SECRET-deep");
  const json out = {{"from", "~/deep"}, {"to", data + "/deep"}};
  for (const char* mode : {"prompt", "deny"}) {
    start(mode);
    expectEachCarryOutRefused(mode, out);
    worker.reset();
  }
  EXPECT_FALSE(fs::exists(data + "/deep"));
  EXPECT_EQ(contents(deep + "/.env"), "SECRET-deep");
}

// A folder the server may not open hides what it holds as well as one past
// the look's depth does, and a move carries it all the same: the call is
// asked as one that carries a hidden place out, or refused under deny. Root
// opens any folder, so the server runs as an ordinary user.
TEST_F(HiddenPlacesAcrossTheEdge, AFolderTheLookCannotEnterIsAskedAboutAsCarriedOut) {
  uid_t user = ::geteuid();
  if (user == 0) {
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody) GTEST_SKIP() << "running as root with no ordinary user \"nobody\" to run the server as";
    user = nobody->pw_uid;
  }
  // Searchable but not listable, and closed altogether.
  const struct {
    std::string name;
    fs::perms mode;
  } locked[] = {{"unlistable", fs::perms(0311)}, {"closed", fs::perms(0000)}};
  for (const auto& folder : locked) put(real + "/" + folder.name + "/inner/.env", "SECRET-locked");
  fs::create_directories(real + "/.nurlo/runtime");
  owner = user;
  giveTo(real);
  giveTo(data);
  for (const auto& folder : locked) fs::permissions(real + "/" + folder.name + "/inner", folder.mode);
  for (const char* confirm : {"prompt", "deny"}) {
    start(confirm, user);
    for (const auto& folder : locked) {
      expectEachCarryOutRefused(confirm, {{"from", "~/" + folder.name}, {"to", data + "/" + folder.name}});
    }
    worker.reset();
  }
  for (const auto& folder : locked) {
    EXPECT_FALSE(fs::exists(data + "/" + folder.name));
    fs::permissions(real + "/" + folder.name + "/inner", fs::perms(0700));
    EXPECT_EQ(contents(real + "/" + folder.name + "/inner/.env"), "SECRET-locked");
  }
}

// A hidden file appears and vanishes in the folder while copies of it leave
// the home folder: whatever the folder held when the call was judged, no copy
// lands with it.
TEST_F(HiddenPlacesAcrossTheEdge, AHiddenFileAppearingBetweenTheCheckAndTheActIsNotCarried) {
  start("deny");
  put(real + "/tree/a.txt", "a");
  std::atomic<bool> done{false};
  std::thread planter([&] {
    for (bool there = true; !done; there = !there) {
      std::error_code error;
      if (there) put(real + "/tree/.env", "SECRET");
      else fs::remove(real + "/tree/.env", error);
      std::this_thread::sleep_for(200us);
    }
  });
  int copied = 0;
  int caughtAtTheAct = 0;
  for (int index = 0; index < 100; ++index) {
    const std::string to = data + "/c-" + std::to_string(index);
    const std::string reply = callTool(*worker, "files_copy", {{"from", "~/tree"}, {"to", to}}).text;
    if (reply.starts_with("Copied")) ++copied;
    if (reply.find("that this call was not allowed to carry out of it") != std::string::npos) ++caughtAtTheAct;
    EXPECT_FALSE(fs::exists(to + "/.env")) << reply;
  }
  done = true;
  planter.join();
  EXPECT_GT(copied, 0) << "no call went through while the file was away";
  RecordProperty("copied", copied);
  RecordProperty("caughtAtTheAct", caughtAtTheAct);
}

// The link on the way is swapped back and forth while calls through it run:
// whichever place it led to when the call was judged, nothing lands in the
// hidden place unasked.
TEST_F(HiddenPlaces, ALinkSwappedBetweenTheCheckAndTheActLeadsNowhereHidden) {
  start("deny");
  fs::create_directories(real + "/plain");
  fs::create_directories(real + "/.config/labwc");
  const std::string link = real + "/way";
  fs::create_directory_symlink(real + "/plain", link);
  std::atomic<bool> done{false};
  std::thread swapper([&] {
    for (bool hidden = true; !done; hidden = !hidden) {
      std::error_code error;
      fs::create_directory_symlink(hidden ? real + "/.config/labwc" : real + "/plain", link + ".new", error);
      fs::rename(link + ".new", link, error);
      std::this_thread::sleep_for(200us);
    }
  });
  int copied = 0;
  int caughtAtTheAct = 0;
  for (int index = 0; index < 100; ++index) {
    const std::string reply =
        callTool(*worker, "files_copy", {{"from", "~/payload.sh"}, {"to", "~/way/autostart-" + std::to_string(index)}})
            .text;
    if (reply.starts_with("Copied")) ++copied;
    if (reply.find("that this call was not allowed to reach") != std::string::npos) ++caughtAtTheAct;
  }
  done = true;
  swapper.join();
  EXPECT_TRUE(fs::is_empty(real + "/.config/labwc"));
  EXPECT_GT(copied, 0) << "no call went through while the link led elsewhere";
  RecordProperty("copied", copied);
  RecordProperty("caughtAtTheAct", caughtAtTheAct);
}

}  // namespace
}  // namespace nurlo::testing
