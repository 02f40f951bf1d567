#include "platform/local_chat_model.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <future>
#include <chrono>
#include <thread>

#include "assistant/fake_chat_server.h"
#include "testing/cpu_time.h"
#include "testing/deep_json.h"
#include "testing/forked_child.h"
#include "testing/process_readings.h"
#include "testing/raw_http_server.h"
#include "testing/temp_dir.h"

namespace nurlo {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using testing::FakeChatServer;
using Availability = LanguageModelAvailability;

// A loopback port nothing listens on.
uint16_t closedPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

LanguageModelTool recordingTool(std::string name, std::vector<LanguageModelToolArgument> arguments,
                                std::vector<json>* calls) {
  return {std::move(name), "A tool for tests.", std::move(arguments), [calls](const json& arguments) {
            calls->push_back(arguments);
            return "done " + std::to_string(calls->size());
          }};
}

// A session with the one tool type_text, which records its calls.
std::unique_ptr<LanguageModelSession> typingSession(LocalChatModel& model, std::vector<json>* calls) {
  return model.makeSession("", {recordingTool("type_text",
                                              {{"text", LanguageModelToolArgument::Kind::text, "Text"},
                                               {"submit", LanguageModelToolArgument::Kind::boolean, "Press Return"}},
                                              calls)});
}

TEST(LocalChatModel, AvailabilityFromTheSettingsAndTheServersModels) {
  FakeChatServer server({"llama3.2:3b", "mistral:latest"}, json::array());
  std::string port = std::to_string(server.port());
  struct Case {
    std::string endpoint;
    std::string model;
    Availability expected;
  } cases[] = {
      {"", "llama3.2:3b", Availability::notEnabled},
      {"  ", "llama3.2:3b", Availability::notEnabled},
      {"http://192.168.1.5:" + port, "llama3.2:3b", Availability::unavailable},
      {"http://example.com:" + port, "llama3.2:3b", Availability::unavailable},
      {"http://user@127.0.0.1:" + port, "llama3.2:3b", Availability::unavailable},
      {"ftp://127.0.0.1:" + port, "llama3.2:3b", Availability::unavailable},
      {"http://127.0.0.1:" + std::to_string(closedPort()), "llama3.2:3b", Availability::unavailable},
      {server.endpoint(), "llama3.2:3b", Availability::available},
      {"http://localhost:" + port + "/", "mistral", Availability::available},
      {server.endpoint(), "qwen2.5:7b", Availability::modelNotReady},
  };
  for (const auto& c : cases) {
    LocalChatModel model({c.endpoint, c.model});
    EXPECT_EQ(model.probe(), c.expected) << c.endpoint << " " << c.model;
  }
}

TEST(LocalChatModel, AvailabilityNeverWaitsForTheServer) {
  FakeChatServer server({"llama3.2:3b"}, json::array());
  LocalChatModel model({server.endpoint(), "llama3.2:3b"});
  std::atomic<bool> told = false;
  model.onAvailabilityChange([&] { told = true; });
  EXPECT_EQ(model.availability(), Availability::unavailable) << "before the first probe has answered";
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!told && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(told);
  EXPECT_EQ(model.availability(), Availability::available);
}

TEST(LocalChatModel, ToolCallsAreAnsweredUntilTheModelReplies) {
  FakeChatServer server({"llama3.2:3b"}, json::array({
      FakeChatServer::reply("", {{{"name", "open_app"}, {"arguments", {{"name", "Notes"}}}}}),
      // Some servers send the arguments as JSON text.
      FakeChatServer::reply("", {{{"name", "type_text"}, {"arguments", R"({"text":"hi","submit":true})"}}}),
      FakeChatServer::reply("Notes is open."),
      FakeChatServer::reply("Still here."),
  }));
  std::vector<json> calls;
  LocalChatModel model({server.endpoint(), "llama3.2:3b"});
  auto session = model.makeSession(
      "Be brief.", {recordingTool("open_app", {{"name", LanguageModelToolArgument::Kind::text, "App name"}}, &calls),
                    recordingTool("type_text",
                                  {{"text", LanguageModelToolArgument::Kind::text, "Text"},
                                   {"submit", LanguageModelToolArgument::Kind::boolean, "Press Return"}},
                                  &calls)});

  EXPECT_EQ(session->respond("Open Notes", {}), "Notes is open.");
  EXPECT_EQ(calls, (std::vector<json>{{{"name", "Notes"}}, {{"text", "hi"}, {"submit", true}}}));
  EXPECT_EQ(session->respond("Anything else?", {}), "Still here.");

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 4u);
  const json& first = requests[0];
  EXPECT_EQ(first["model"], "llama3.2:3b");
  EXPECT_EQ(first["stream"], false);
  EXPECT_EQ(first["tools"][1]["function"]["parameters"],
            json::parse(R"({"type": "object", "required": ["text", "submit"], "properties": {
              "text": {"type": "string", "description": "Text"},
              "submit": {"type": "boolean", "description": "Press Return"}}})"));
  EXPECT_EQ(first["messages"], json::parse(R"([{"role": "system", "content": "Be brief."},
                                               {"role": "user", "content": "Open Notes"}])"));
  const json& third = requests[2]["messages"];
  ASSERT_EQ(third.size(), 6u);
  EXPECT_EQ(third[3], json::parse(R"({"role": "tool", "content": "done 1", "tool_name": "open_app"})"));
  EXPECT_EQ(third[5]["content"], "done 2");
  // The next prompt continues the transcript.
  const json& fourth = requests[3]["messages"];
  ASSERT_EQ(fourth.size(), 8u);
  EXPECT_EQ(fourth[6], json::parse(R"({"role": "assistant", "content": "Notes is open."})"));
  EXPECT_EQ(fourth[7]["content"], "Anything else?");
}

TEST(LocalChatModel, FaultsOfTheModelOrServerFailTheCall) {
  struct Case {
    json answer;
    std::string error;
  } cases[] = {
      {FakeChatServer::reply("", {{{"name", "type_text"}, {"arguments", {{"text", "hi"}}}}}), "type_text"},
      {FakeChatServer::reply("", {{{"name", "type_text"}, {"arguments", {{"text", "hi"}, {"submit", "yes"}}}}}),
       "type_text"},
      {FakeChatServer::reply("", {{{"name", "rm_rf"}, {"arguments", json::object()}}}), "rm_rf"},
      {FakeChatServer::failure(500, "Context Exceeded"), "Context Exceeded"},
      {{{"status", 503}, {"body", "overloaded"}}, "503"},
  };
  for (const auto& c : cases) {
    FakeChatServer server({"llama3.2:3b"}, json::array({c.answer}));
    std::vector<json> calls;
    LocalChatModel model({server.endpoint(), "llama3.2:3b"});
    auto session = typingSession(model, &calls);
    auto reply = session->respond("Type hi", {});
    ASSERT_FALSE(reply.has_value()) << c.answer.dump();
    EXPECT_THAT(reply.error(), HasSubstr(c.error));
    EXPECT_TRUE(calls.empty());
  }
}

// Each of these replies, nested 300,000 levels deep where it lies, ended the
// process: its members were copied, and copies recurse once a level. They are
// refused unread, as a list of models that deep is.
TEST(LocalChatModel, RepliesNestedTooDeeplyAreRefusedUnread) {
  const std::string deep = testing::deepJson(300000);
  const std::string tooDeep = "The model server's reply nests more than 128 levels deep.";
  struct Case {
    json answer;
    std::string error;
  } cases[] = {
      {{{"status", 200}, {"text", R"({"message": )" + deep + "}"}}, tooDeep},
      {{{"status", 200}, {"text", R"({"message": {"role": "assistant", "content": "", "tool_calls": )" + deep + "}}"}},
       tooDeep},
      // Arguments sent as text are held to the same depth.
      {FakeChatServer::reply("", {{{"name", "type_text"},
                                   {"arguments", R"({"text": "hi", "submit": true, "more": )" + deep + "}"}}}),
       "The model called the tool type_text with arguments nested more than 128 levels deep."},
      {{{"status", 500}, {"text", R"({"error": {"message": )" + deep + "}}"}},
       "The model server answered with status 500."},
  };
  json chat = json::array();
  for (const auto& c : cases) chat.push_back(c.answer);
  FakeChatServer server({"llama3.2:3b"}, chat, false, R"({"models": [{"name": "llama3.2:3b", "more": )" + deep + "}]}");
  LocalChatModel model({server.endpoint(), "llama3.2:3b"});
  EXPECT_EQ(model.probe(), Availability::modelNotReady);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    std::vector<json> calls;
    auto session = typingSession(model, &calls);
    auto reply = session->respond("Type hi", {});
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(reply.error(), c.error);
    EXPECT_TRUE(calls.empty());
  }
  EXPECT_EQ(server.requests().size(), std::size(cases));
}

TEST(LocalChatModel, AModelThatOnlyCallsToolsIsStoppedAfterSixteenRounds) {
  FakeChatServer server({"llama3.2:3b"},
                        json::array({FakeChatServer::reply("", {{{"name", "look"}, {"arguments", json::object()}}})}));
  std::vector<json> calls;
  LocalChatModel model({server.endpoint(), "llama3.2:3b"});
  auto session = model.makeSession("", {recordingTool("look", {}, &calls)});
  auto reply = session->respond("Look around", {});
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(server.requests().size(), 16u);
  EXPECT_EQ(calls.size(), 16u);
}

// A reply may ask for any number of calls: only the first few are run, and
// the model is told in a sentence that the rest were not. 10,000 calls in one
// reply ran one by one, and each was copied into every later request, so a
// model that kept asking cost seconds and gigabytes before replying.
TEST(LocalChatModel, AReplyHasItsFirstEightCallsRunAndTheRestRefused) {
  using namespace std::chrono_literals;
  const json look = {{"name", "look"}, {"arguments", json::object()}};
  struct Case {
    size_t asked;
    size_t run;
    std::optional<std::string> told;
  } cases[] = {
      {1, 1, std::nullopt},
      {8, 8, std::nullopt},
      {9, 8, "Only the first 8 tool calls of a reply are run, so the other 1 was not. Call at most 8 tools at a time."},
      {10000, 8,
       "Only the first 8 tool calls of a reply are run, so the other 9992 were not. Call at most 8 tools at a time."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked);
    FakeChatServer server({"llama3.2:3b"},
                          json::array({FakeChatServer::reply("", json(std::vector<json>(c.asked, look))),
                                       FakeChatServer::reply("Nothing there.")}));
    std::vector<json> calls;
    LocalChatModel model({server.endpoint(), "llama3.2:3b"});
    auto session = model.makeSession("", {recordingTool("look", {}, &calls)});
    std::expected<std::string, std::string> reply;
    const auto spent = testing::threadCpuTime([&] { reply = session->respond("Look around", {}); });
    EXPECT_LT(spent, 1s);
    EXPECT_EQ(reply, "Nothing there.");
    EXPECT_EQ(calls.size(), c.run);
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    const json& sent = requests[1]["messages"];
    ASSERT_EQ(sent.size(), 3 + c.run + (c.told ? 1 : 0));
    EXPECT_EQ(sent[2]["tool_calls"].size(), c.run) << "only the calls that ran are in the transcript";
    EXPECT_EQ(sent[2 + c.run]["tool_name"], "look");
    if (c.told) {
      EXPECT_EQ(sent.back(), (json{{"role", "tool"}, {"content", *c.told}}));
    }
  }
}

// Every request carries the whole conversation, so it is held to a size: a
// conversation that outgrows it fails the call, in words the assistant reads
// as the model running out of room, and is kept as it was before the call.
TEST(LocalChatModel, TheConversationSentIsHeldToItsSize) {
  const std::string page(100 * 1024, 'x');
  FakeChatServer server({"llama3.2:3b"},
                        json::array({FakeChatServer::reply("", {{{"name", "read"}, {"arguments", json::object()}}})}));
  LocalChatModel model({server.endpoint(), "llama3.2:3b"});
  auto session = model.makeSession("", {{"read", "Reads a page.", {}, [&page](const json&) { return page; }}});
  auto reply = session->respond("Read it all", {});
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error(),
            "The conversation exceeded the 1 MiB the assistant sends its model at most. Start a new one.");
  auto requests = server.requests();
  ASSERT_LT(requests.size(), 16u) << "it was stopped before the model gave up";
  for (const json& request : requests) EXPECT_LE(request.dump().size(), 1024u * 1024u);
  // The next call starts from the conversation as it was before.
  auto next = session->respond("Read it all", {});
  EXPECT_FALSE(next.has_value());
  EXPECT_EQ(server.requests()[requests.size()]["messages"].size(), 2u);
}

// A model server that keeps a reply coming a byte at a time never let the
// exchange end: the wait was for the next byte, not for the reply. A reply
// has as long in all as the server had to begin it.
TEST(LocalChatModel, AReplyThatNeverEndsEndsTheCallInItsTime) {
  using namespace std::chrono_literals;
  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  std::atomic<bool> done = false;
  std::jthread server([&] {
    int client = ::accept(listener, nullptr, nullptr);
    if (client < 0) return;
    char request[65536];
    (void)::recv(client, request, sizeof request, 0);
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 1000000\r\n\r\n";
    bool open = ::send(client, head.data(), head.size(), MSG_NOSIGNAL) > 0;
    while (open && !done) {
      std::this_thread::sleep_for(50ms);
      open = ::send(client, " ", 1, MSG_NOSIGNAL) == 1;
    }
    ::close(client);
  });
  LocalChatModel model({"http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)), "llama3.2:3b", 1s});
  auto session = model.makeSession("", {});
  std::stop_source cancel;
  auto reply = std::async(std::launch::async, [&] { return session->respond("Hello", cancel.get_token()); });
  const bool ended = reply.wait_for(10s) == std::future_status::ready;
  cancel.request_stop();
  done = true;
  EXPECT_TRUE(ended) << "still reading after 10 s";
  EXPECT_FALSE(reply.get().has_value());
  ::shutdown(listener, SHUT_RDWR);
  ::close(listener);
}

// Trailers reach the reader through the same callbacks as the head, after
// the body: a model reply followed by 1 GB of them held 1.9 GB for one
// request. A chunk's size line reaches no callback at all: 200 MB of leading
// zeros before a reply's size were read to the end. Each of the model
// client's requests counts both as the head and keeps no trailer; the process
// asking grows by less than 64 MB.
TEST(LocalChatModel, TrailersAndSizeLinesOfAReplyCountAsItsHead) {
  using namespace std::chrono_literals;
  constexpr size_t kEndless = 200 * 1024 * 1024;
  constexpr long kPeakAllowanceKiB = 64 * 1024;
  std::atomic<bool> zeros = false;  // before the reply's size, else trailers after it
  std::atomic<size_t> taken = 0;    // bytes of them the client took in
  testing::RawHttpServer server([&](testing::RawHttpServer::Connection& connection, int) {
    const std::string request = connection.readRequest();
    const std::string body = request.starts_with("GET /api/tags") ? R"({"models":[{"name":"llama3.2:3b"}]})"
                                                                  : R"({"message":{"role":"assistant","content":"hi"}})";
    const std::string reply = fmt::format("{:x}\r\n{}\r\n0\r\n", body.size(), body);
    std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n";
    if (!zeros) head += reply;
    if (!connection.send(head)) return;
    std::string block;
    while (block.size() < 1024 * 1024) block += zeros ? std::string(1000, '0') : "X-Trailer: " + std::string(1000, 't') + "\r\n";
    for (size_t sent = 0; sent < kEndless; sent += block.size()) {
      if (!connection.send(block)) return;
      taken += block.size();
    }
    connection.send(zeros ? reply + "\r\n" : "\r\n");
  });
  struct Case {
    const char* request;
    std::function<std::string(LocalChatModel&)> ask;
    std::string expected;
  } cases[] = {
      {"the chat",
       [](LocalChatModel& model) {
         auto reply = model.makeSession("", {})->respond("Hello", {});
         return reply ? *reply : reply.error();
       },
       "The model server could not be reached: The server's reply sent more than 1 MiB of headers, chunk size lines and trailers."},
      {"the list of models",
       [](LocalChatModel& model) { return model.probe() == Availability::available ? "available" : "unavailable"; },
       "unavailable"},
  };
  for (bool beforeTheSize : {false, true}) {
    zeros = beforeTheSize;
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.request) + (beforeTheSize ? ", zeros before its size" : ", trailers after it"));
      taken = 0;
      testing::TempDir folder;
      const std::string said = folder.file("said");
      // In a process of its own, whose peak is this request's.
      testing::ForkedChild child([&](testing::ForkedChild&) {
        LocalChatModel model({server.endpoint(), "llama3.2:3b"});
        const long before = testing::statusKiB(::getpid(), "VmHWM");
        const std::string outcome = c.ask(model);
        const long grown = testing::statusKiB(::getpid(), "VmHWM") - before;
        std::ofstream(said) << grown << "\n" << outcome;
        return 0;
      });
      ASSERT_EQ(child.join(), 0);
      std::ifstream reading(said);
      long grownKiB = 0;
      std::string outcome;
      reading >> grownKiB;
      reading.ignore();
      std::getline(reading, outcome);
      EXPECT_EQ(outcome, c.expected);
      EXPECT_LE(grownKiB, kPeakAllowanceKiB);
      EXPECT_LT(taken.load(), size_t{32} * 1024 * 1024) << "the client read on";
    }
  }
}

// A server may answer every round with megabytes of calls, of which 8 run:
// a reply of 100,000 calls at each of 16 rounds was read and taken apart
// whole each time. The replies of one request are read to as much as the
// conversation may send, and the call ends once they pass it.
TEST(LocalChatModel, RepliesOfOneRequestAreReadToTheirSize) {
  using namespace std::chrono_literals;
  const json look = {{"name", "look"}, {"arguments", json::object()}};
  const std::string exceeded =
      "The model's replies to one request came to more than the 1 MiB the assistant reads of them. Ask for a shorter "
      "answer.";
  struct Case {
    size_t calls;  // in each reply, every round
    size_t run;
  } cases[] = {{100000, 0}, {16000, 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.calls);
    FakeChatServer server({"llama3.2:3b"},
                          json::array({FakeChatServer::reply("", json(std::vector<json>(c.calls, look)))}));
    std::vector<json> calls;
    LocalChatModel model({server.endpoint(), "llama3.2:3b"});
    auto session = model.makeSession("", {recordingTool("look", {}, &calls)});
    std::expected<std::string, std::string> reply;
    const auto spent = testing::threadCpuTime([&] { reply = session->respond("Look around", {}); });
    EXPECT_LT(spent, 2s);
    EXPECT_EQ(reply, std::unexpected(exceeded));
    EXPECT_EQ(calls.size(), c.run);
  }
}

}  // namespace
}  // namespace nurlo
