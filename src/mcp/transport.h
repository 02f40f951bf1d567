// A connection that carries JSON-RPC messages to and from one MCP peer.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace nurlo::mcp {

class Transport {
 public:
  virtual ~Transport() = default;

  // Reads messages and hands each one's text to the callback until the
  // input ends or fails; then returns.
  virtual void receive(const std::function<void(std::string_view message)>& onMessage) = 0;

  // Sends one message; safe from any thread.
  virtual void send(const std::string& message) = 0;

  // Stops receiving; the pending receive() returns.
  virtual void close() = 0;
};

}  // namespace nurlo::mcp
