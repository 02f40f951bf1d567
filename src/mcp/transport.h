// A connection that carries JSON-RPC messages to and from one MCP peer.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace nurlo::mcp {

class Transport {
 public:
  virtual ~Transport() = default;

  // Waits for the next message and returns its text, valid until the next
  // call; none once the input ended, failed or was closed. One thread reads
  // at a time, but successive reads may come from different threads, so a
  // reader can hand reading on and go off to answer what it read.
  virtual std::optional<std::string_view> next() = 0;

  // Reads messages and hands each one's text to the callback until the
  // input ends or fails; then returns.
  void receive(const std::function<void(std::string_view message)>& onMessage) {
    while (auto message = next()) onMessage(*message);
  }

  // Whether a whole message has been read already and waits to be handed
  // out; asked by the thread reading at the moment.
  virtual bool hasWaitingMessage() const { return false; }

  // Sends one message; safe from any thread.
  virtual void send(const std::string& message) = 0;

  // Whether answers handed to send() wait to be written (the client has not
  // taken them yet), and whether more of them wait than the client may leave
  // untaken: reading then stops until it catches up.
  virtual bool answersWaiting() const { return false; }
  virtual bool behind() const { return false; }
  // Runs, on the thread that wrote, each time the client has caught up after
  // falling behind. Set before reading starts.
  virtual void whenCaughtUp(std::function<void()> /*caughtUp*/) {}

  // Why an answer could not be written (the client closed what it reads
  // answers from), once one could not; none before. Reading ends with it:
  // nothing read from then on could be answered.
  virtual std::optional<std::string> outputFailure() const { return std::nullopt; }

  // Stops receiving; the pending receive() returns.
  virtual void close() = 0;
};

}  // namespace nurlo::mcp
