#include "mcp/stdio_transport.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace nurlo::mcp {
namespace {

using namespace std::chrono_literals;

struct Pipe {
  int read = -1;
  int write = -1;
  Pipe() {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    read = fds[0];
    write = fds[1];
  }
  ~Pipe() {
    if (read >= 0) ::close(read);
    if (write >= 0) ::close(write);
  }
};

double threadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The reader looks for a next message for a moment before it sleeps; a
// reader kept waiting must still sleep rather than burn its CPU.
TEST(StdioTransport, AReaderWaitingLongSleepsAndStillGetsTheMessage) {
  Pipe in, out;
  StdioTransport transport(in.read, out.write, "test.stdio");
  std::thread writer([&] {
    std::this_thread::sleep_for(400ms);
    const std::string line = "{\"late\":true}\n";
    EXPECT_EQ(::write(in.write, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  });
  const double cpuBefore = threadCpuSeconds();
  const auto message = transport.next();
  const double cpuUsed = threadCpuSeconds() - cpuBefore;
  writer.join();
  ASSERT_TRUE(message);
  EXPECT_EQ(*message, "{\"late\":true}");
  EXPECT_LT(cpuUsed, 0.2);
}

TEST(StdioTransport, CloseEndsAWaitingReader) {
  Pipe in, out;
  StdioTransport transport(in.read, out.write, "test.stdio");
  std::thread closer([&] {
    std::this_thread::sleep_for(50ms);
    transport.close();
  });
  EXPECT_FALSE(transport.next());
  closer.join();
}

// A client that closes what it reads answers from, its input left open and
// quiet, is gone: reading ends as it closes, with nothing written, whether
// its output is a pipe (whose writing end then shows an error) or a socket
// of a pair (closed whole, a hang-up); and nothing is written after.
TEST(StdioTransport, AnOutputWhoseReaderClosesEndsReadingAtOnce) {
  for (const bool socket : {false, true}) {
    SCOPED_TRACE(socket ? "socket pair" : "pipe");
    Pipe in;
    int out[2];
    ASSERT_EQ(socket ? ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, out) : ::pipe2(out, O_CLOEXEC), 0);
    // A pipe's reading end is out[0]; either end of a pair does.
    StdioTransport transport(in.read, out[1], "test.stdio");
    std::thread leaver([&] {
      std::this_thread::sleep_for(100ms);
      ::close(out[0]);
    });
    const auto began = std::chrono::steady_clock::now();
    EXPECT_FALSE(transport.next());
    EXPECT_LT(std::chrono::steady_clock::now() - began, 5s);
    leaver.join();
    EXPECT_TRUE(transport.outputFailure());
    transport.send("{}");
    EXPECT_FALSE(transport.answersWaiting());
    ::close(out[1]);
  }
}

// A message larger than the pipe holds goes out in several writes; every
// byte arrives once, in order, with the newline last.
TEST(StdioTransport, ALargeMessageArrivesWholeThroughASmallPipe) {
  Pipe in, out;
  ASSERT_GT(::fcntl(out.write, F_SETPIPE_SZ, 4096), 0);
  StdioTransport transport(in.read, out.write, "test.stdio");
  std::string message;
  for (int i = 0; message.size() < 300'000; ++i) message += std::to_string(i) + ",";
  std::string received;
  std::thread reader([&] {
    char chunk[1000];  // small reads, so the writer is held up many times
    for (ssize_t got; received.size() < message.size() + 1 && (got = ::read(out.read, chunk, sizeof chunk)) > 0;)
      received.append(chunk, static_cast<size_t>(got));
  });
  transport.send(message);
  reader.join();
  EXPECT_EQ(received.size(), message.size() + 1);
  EXPECT_TRUE(received == message + "\n");
}

// A line longer than 4 MiB is answered with an invalid request and dropped
// as it comes, without holding it whole; the lines around it are read as
// usual, also when the long one is the last and has no newline.
TEST(StdioTransport, AMessageLongerThanFourMebibytesIsRefusedAndReadingGoesOn) {
  Pipe in, out;
  StdioTransport transport(in.read, out.write, "test.stdio");
  const std::string longLine(4 * 1024 * 1024 + 1, 'x');
  const std::string fits(4 * 1024 * 1024, 'y');
  std::thread writer([&] {
    for (const std::string& part : {std::string("{\"before\":1}\n"), longLine + "\n", fits + "\n",
                                    std::string("{\"after\":1}\n"), longLine}) {
      for (size_t written = 0; written < part.size();) {
        ssize_t step = ::write(in.write, part.data() + written, part.size() - written);
        ASSERT_GT(step, 0);
        written += static_cast<size_t>(step);
      }
    }
    ::close(in.write);
    in.write = -1;
  });
  std::vector<std::string> read;
  while (auto message = transport.next()) read.emplace_back(message->substr(0, 20));
  writer.join();
  EXPECT_EQ(read, (std::vector<std::string>{"{\"before\":1}", std::string(20, 'y'), "{\"after\":1}"}));

  std::string answers(4096, '\0');
  ssize_t got = ::read(out.read, answers.data(), answers.size());
  ASSERT_GT(got, 0);
  answers.resize(static_cast<size_t>(got));
  const auto refusal = nlohmann::json::parse(
      R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request: the message is longer than 4 MiB"}})");
  size_t newline = answers.find('\n');
  ASSERT_NE(newline, std::string::npos);
  EXPECT_EQ(nlohmann::json::parse(answers.substr(0, newline)), refusal);
  EXPECT_EQ(nlohmann::json::parse(answers.substr(newline + 1)), refusal);
}

}  // namespace
}  // namespace nurlo::mcp
