// What the application pays to look at the confirmation mailbox, as its
// abandoned-question watch does four times a second and each refresh does
// for the pending list: with 2,000 request files of askers that ended (each
// killed worker leaves one for the sweep's hour), and with 16 questions
// waiting, each of a 4 MB URL (an 8 MB file). Prints the processor time of
// the first look, which reads every file, and of each look after it, which
// reads none, and what those would cost four times a second. Then, beside
// the ended askers' files, one new question a second, as a client asking
// again and again: the looks of each second (four of the watch, and the
// refresh the question's announcement brings) and the share of a core they
// take.
// Usage: mailbox_look_bench [ended-files] [large-questions] [megabytes] [seconds]
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>

#include "confirmation/shared_confirmation_mailbox.h"
#include "session/session_manager.h"
#include "support/cpu_seconds.h"

namespace {

namespace Mailbox = nurlo::SharedConfirmationMailbox;
using nurlo::bench::processSeconds;

// A process that ran and has ended, as a killed worker has.
pid_t endedProcess() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

std::string record(pid_t asker, const std::string& text) {
  const std::string expires = "2099-01-01T00:00:00Z";
  return R"({"askerPid":)" + std::to_string(asker) + R"(,"client":"bench","effect":"Reads a page","expiresAt":")" +
         expires + R"(","fingerprint":"f","grantable":false,"grantToken":"once:fetch_url","id":")" +
         nurlo::newUUID() + R"(","isCode":false,"preview":"Fetch URL\n)" + text +
         R"(","requiresHold":false,"reversible":false,"risk":"externalImpact","sessionID":"s","target":")" + text +
         R"(","title":"Allow fetch_url?","tool":"fetch_url","why":"It reaches the network."})";
}

void write(const std::string& folder, const std::string& contents, bool fresh = false) {
  const auto start = contents.find(R"("id":")") + 6;
  const std::string path = folder + "/" + contents.substr(start, 36) + ".json";
  std::FILE* file = std::fopen(path.c_str(), "w");
  std::fwrite(contents.data(), 1, contents.size(), file);
  std::fclose(file);
  if (fresh) return;
  // Written a minute ago: a file is read at each look in its first second,
  // while its time may not yet show a change.
  const time_t minuteAgo = ::time(nullptr) - 60;
  const timespec times[2] = {{minuteAgo, 0}, {minuteAgo, 0}};
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

template <typename Look>
void measure(const char* what, Look look, int rounds) {
  double began = processSeconds();
  look();
  const double first = processSeconds() - began;
  began = processSeconds();
  for (int i = 0; i < rounds; ++i) look();
  const double each = (processSeconds() - began) / rounds;
  std::printf("%-34s first look %8.1f ms, then %7.3f ms a look (%.2f %% of a core at 4 a second)\n", what,
              first * 1e3, each * 1e3, each * 4 * 100);
}

}  // namespace

int main(int argc, char** argv) {
  const int ended = argc > 1 ? std::atoi(argv[1]) : 2000;
  const int large = argc > 2 ? std::atoi(argv[2]) : 16;
  const size_t megabytes = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 4;
  const int seconds = argc > 4 ? std::atoi(argv[4]) : 10;
  std::setvbuf(stdout, nullptr, _IOLBF, 0);

  char pattern[] = "/tmp/mailbox-look-bench-XXXXXX";
  const std::string home = ::mkdtemp(pattern);
  ::setenv("HOME", home.c_str(), 1);
  const std::string folder = Mailbox::folder();
  std::filesystem::create_directories(folder);
  const pid_t gone = endedProcess();
  for (int i = 0; i < ended; ++i) write(folder, record(gone, "/Users/me/report.txt"));
  std::printf("%d request files of an ended asker\n", ended);
  measure("abandonments()", [] { Mailbox::abandonments(); }, 40);
  measure("pending()", [] { Mailbox::pending(); }, 40);

  // Each question a second in, its file new: the watch's four looks, and one
  // refresh. Slept between, as the application is, so a file's time settles
  // as it would; only the processor time of the looks counts.
  double spent = 0;
  for (int second = 0; second < seconds; ++second) {
    write(folder, record(::getpid(), "/Users/me/asked-" + std::to_string(second) + ".txt"), true);
    for (int look = 0; look < 4; ++look) {
      const double began = processSeconds();
      Mailbox::abandonments();
      if (look == 0) Mailbox::pendingShared();
      spent += processSeconds() - began;
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
  }
  std::printf("%-34s %7.3f ms a second (%.2f %% of a core)\n", "one new question a second", spent / seconds * 1e3,
              spent / seconds * 100);

  std::string text = "https://example.com/?q=";
  text.resize(megabytes * 1024 * 1024, 'a');
  for (int i = 0; i < large; ++i) write(folder, record(::getpid(), text));
  std::printf("%d more, of a %zu MB URL, their asker running\n", large, megabytes);
  measure("abandonments()", [] { Mailbox::abandonments(); }, 20);
  measure("pending()", [] { Mailbox::pending(); }, 20);

  std::filesystem::remove_all(home);
  return 0;
}
