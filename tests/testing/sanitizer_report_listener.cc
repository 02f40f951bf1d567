// Fails the test whose processes left a sanitizer report. Every process a
// test starts (a worker, the SDK client and the workers it starts, the
// application under Xvfb) inherits a log_path into a folder of this test
// process's own, so that a report reaches the test even when the process's
// exit cuts it off or its status says nothing of it (a report on a thread
// other than the one that exits). Reports of the test process itself go to
// its own output, as its exit status fails it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

namespace nurlo::testing {
namespace {

namespace fs = std::filesystem;

// Enough of a report to find its first frames; the rest stays on disk.
constexpr size_t kShownBytes = 16 * 1024;

// Appends the log path to each sanitizer's options: read by the processes
// started from here on, not by this one, which read its own at its start.
void sendReportsTo(const std::string& folder) {
  const std::string logPath = "log_path=" + folder + "/report";
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
    const char* current = std::getenv(name);
    const std::string options = current && *current ? std::string(current) + ":" + logPath : logPath;
    ::setenv(name, options.c_str(), 1);
  }
}

class SanitizerReportListener : public ::testing::EmptyTestEventListener {
 public:
  // Made once tests are about to run: a binary asked only for its list of
  // tests leaves no folder behind.
  void OnTestProgramStart(const ::testing::UnitTest&) override {
    const char* temporary = std::getenv("TMPDIR");
    std::string pattern = std::string(temporary && *temporary ? temporary : "/tmp") + "/nurlo-sanitizer-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return;
    folder_ = pattern;
    sendReportsTo(folder_);
  }

  void OnTestEnd(const ::testing::TestInfo&) override {
    if (folder_.empty()) return;
    for (const fs::path& report : reports()) {
      std::ifstream file(report, std::ios::binary);
      std::string text(std::istreambuf_iterator<char>(file), {});
      if (text.empty()) {
        fs::remove(report);
        continue;
      }
      // Kept beside the test's output for the frames past what is shown.
      const fs::path kept = fs::path(folder_) / ("seen-" + report.filename().string());
      std::error_code ignored;
      fs::rename(report, kept, ignored);
      if (text.size() > kShownBytes) {
        text = text.substr(0, kShownBytes) + "\n[... the rest is in " + kept.string() + "]";
      }
      ADD_FAILURE() << "a process this test started left a sanitizer report (" << report.filename().string()
                    << "):\n"
                    << text;
    }
  }

  void OnTestProgramEnd(const ::testing::UnitTest&) override {
    if (folder_.empty()) return;
    // A clean run leaves nothing behind; a report stays for a look.
    std::error_code ignored;
    if (fs::is_empty(folder_, ignored)) fs::remove(folder_, ignored);
  }

 private:
  std::vector<fs::path> reports() const {
    std::vector<fs::path> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder_, error)) {
      if (entry.is_regular_file() && !entry.path().filename().string().starts_with("seen-")) {
        found.push_back(entry.path());
      }
    }
    return found;
  }

  std::string folder_;
};

const bool kInstalled = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new SanitizerReportListener());
  return true;
}();

}  // namespace
}  // namespace nurlo::testing
