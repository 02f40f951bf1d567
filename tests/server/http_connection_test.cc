#include "server/http_connection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include <asio.hpp>
#include <nlohmann/json.hpp>

#include "testing/http_test_client.h"

namespace nurlo {
namespace {

using asio::ip::tcp;
using testing::HTTPTestClient;

// One connection on a loopback port, served by HTTPConnection with the
// responder the test gives.
class ServedConnection {
 public:
  explicit ServedConnection(HTTPResponder responder)
      : acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)), responder_(std::move(responder)) {
    acceptor_.async_accept([this](asio::error_code error, tcp::socket socket) {
      if (error) return;
      asio::error_code ignored;
      HTTPConnection::serve(io_, socket.release(ignored), nullptr, HTTPLimits{}, responder_);
    });
    thread_ = std::thread([this] {
      for (;;) {
        try {
          io_.run();
          return;
        } catch (...) {
          escaped_ = true;
        }
      }
    });
  }
  ~ServedConnection() {
    io_.stop();
    thread_.join();
  }

  int port() const { return acceptor_.local_endpoint().port(); }
  bool somethingEscaped() const { return escaped_; }

 private:
  asio::io_context io_;
  tcp::acceptor acceptor_;
  HTTPResponder responder_;
  std::thread thread_;
  std::atomic<bool> escaped_ = false;
};

testing::HTTPTestRequest get(const std::string& target) { return {"GET", target, {{"Host", "127.0.0.1"}}, ""}; }

TEST(HTTPConnection, AResponderThatThrowsGets500AndTheConnectionGoesOn) {
  ServedConnection served([](mcp::HTTPRequest request, std::function<void(mcp::HTTPResponse)> done) {
    if (request.path == "/std") throw std::runtime_error("broken");
    if (request.path == "/int") throw 7;
    if (request.path == "/after") {
      done(mcp::HTTPResponse::data("first"));
      throw std::runtime_error("late");
    }
    done(mcp::HTTPResponse::data("fine"));
  });
  HTTPTestClient client("127.0.0.1", served.port());
  for (const char* target : {"/std", "/int"}) {
    SCOPED_TRACE(target);
    auto failed = client.exchange(get(target));
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->status, 500);
    EXPECT_EQ(failed->header("Content-Type"), "application/json");
    auto body = nlohmann::json::parse(failed->body);
    EXPECT_EQ(body["error"]["code"], -32603);
    EXPECT_TRUE(body["id"].is_null());
  }
  // An answer given before the failure stands, and is the only one.
  auto first = client.exchange(get("/after"));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 200);
  EXPECT_EQ(first->body, "first");
  auto fine = client.exchange(get("/ok"));
  ASSERT_TRUE(fine);
  EXPECT_EQ(fine->body, "fine");
  EXPECT_FALSE(served.somethingEscaped());
}

}  // namespace
}  // namespace nurlo
