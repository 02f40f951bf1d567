// A listener on 127.0.0.1 whose connections are answered byte by byte by
// the test: for replies no real server would send (trailers without end, a
// reply that never finishes). Each connection gets its own thread; all are
// ended and joined at scope end.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace nurlo::testing {

class RawHttpServer {
 public:
  class Connection {
   public:
    explicit Connection(int fd, const std::atomic<bool>& stopping) : fd_(fd), stopping_(stopping) {}
    // Reads one request: its head and the body its Content-Length gives.
    std::string readRequest();
    // False once the client has gone (or the server is stopping).
    bool send(std::string_view bytes);
    // Waits, ending early when the server stops; false then.
    bool pause(std::chrono::milliseconds time);

   private:
    int fd_;
    const std::atomic<bool>& stopping_;
  };
  // Called with each connection, in the order they come (counting from 0).
  using Handler = std::function<void(Connection&, int index)>;

  explicit RawHttpServer(Handler handler);
  ~RawHttpServer();
  RawHttpServer(const RawHttpServer&) = delete;
  RawHttpServer& operator=(const RawHttpServer&) = delete;

  uint16_t port() const { return port_; }
  std::string endpoint() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int connections() const { return accepted_; }

 private:
  void acceptAll();

  Handler handler_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_ = false;
  std::atomic<int> accepted_ = 0;
  std::mutex mutex_;
  std::vector<std::thread> served_;
  std::vector<int> open_;
  std::thread acceptor_;
};

}  // namespace nurlo::testing
