// A fresh HOME with fake client tools in <HOME>/.local/bin and a simulated
// desktop, for driving the client set-up without touching the real home.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <memory>
#include <sstream>

#include "app/client_configurator/client_configurator.h"
#include "platform/simulated/simulated_desktop.h"
#include "testing/scoped_home.h"

namespace nurlo::testing {

// GoogleTest builds a new fixture for each test, so files, tool logs and desktop state left by one
// test are not seen by the next.
class ClientSetupTest : public ::testing::Test {
 protected:
  ClientSetupTest() { useScene(R"({"applications": [{"name": "Finder", "bundleId": "com.apple.finder"}]})"); }

  // value() throws when the scene text is refused, so a bad scene fails the test instead of
  // leaving desktop_ empty.
  void useScene(const std::string& scene) { desktop_ = SimulatedDesktop::fromSceneText(scene).value(); }

  // The workspace callback looks desktop_ up when it is called, so a scene set after the
  // configurator was built still takes effect. It also captures this fixture, which the
  // configurator must not outlive.
  ClientConfigurator configurator(std::chrono::milliseconds commandTimeout = std::chrono::seconds(20)) {
    return ClientConfigurator({.home = home_.path(),
                               .runningExecutable = std::nullopt,
                               .commandTimeout = commandTimeout,
                               .lookupTimeout = std::chrono::seconds(10),
                               .quitWait = std::chrono::milliseconds(300),
                               .workspace = [this]() -> Workspace& { return *desktop_; },
                               .ownPid = ownPid_});
  }

  // The server executable as the configurations name it.
  std::string installServer() {
    writeExecutable(bin(), "#!/bin/sh\nexit 0\n");
    return bin();
  }
  std::string bin() const { return home_.file(".local/bin/nurlo"); }

  // A fake tool: logs its working folder and arguments to <HOME>/<name>.log,
  // then runs `body`.
  void fakeTool(const std::string& name, const std::string& body) {
    const std::string log = home_.file(name + ".log");
    // The log line is written before the body runs, so a body that exits with an error is still
    // recorded. A call with mcp and add from /h logs "/h [mcp] [add]". Making the tool again
    // replaces the script but keeps the log.
    writeExecutable(home_.file(".local/bin/" + name),
                    "#!/bin/sh\n{ printf '%s' \"$(pwd)\"; for a in \"$@\"; do printf ' [%s]' \"$a\"; done; echo; } >> '" +
                        log + "'\n" + body + "\n");
  }
  // A tool that never ran has no log and gives an empty list.
  std::vector<std::string> toolLog(const std::string& name) const {
    std::vector<std::string> lines;
    std::ifstream in(home_.file(name + ".log"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  void writeFile(const std::string& relative, const std::string& contents) const {
    const std::string path = home_.file(relative);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << contents;
  }
  // A missing file reads as an empty string, so use exists() to tell the two apart.
  std::string readFile(const std::string& relative) const {
    std::ifstream in(home_.file(relative), std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
  }
  bool exists(const std::string& relative) const { return std::filesystem::exists(home_.file(relative)); }
  // Names in the folder starting with the prefix.
  std::vector<std::string> filesStartingWith(const std::string& folder, const std::string& prefix) const {
    std::vector<std::string> names;
    // The iterator throws if the folder is missing, and gives names in no fixed order, hence the
    // sort below.
    for (const auto& entry : std::filesystem::directory_iterator(home_.file(folder))) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with(prefix)) names.push_back(name);
    }
    std::ranges::sort(names);
    return names;
  }
  // Follows links. The mask drops the file type bits, so a regular file of mode 0640 gives 0640; a
  // missing file gives 0, since info starts zeroed.
  mode_t modeOf(const std::string& relative) const {
    struct stat info{};
    ::stat(home_.file(relative).c_str(), &info);
    return info.st_mode & 07777;
  }

  static void writeExecutable(const std::string& path, const std::string& script) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The stream is a temporary, closed at the end of this statement, so the script is complete
    // before it is made executable.
    std::ofstream(path) << script;
    ::chmod(path.c_str(), 0755);
  }

  ScopedHome home_;
  std::shared_ptr<SimulatedDesktop> desktop_;
  pid_t ownPid_ = 0;
};

}  // namespace nurlo::testing
