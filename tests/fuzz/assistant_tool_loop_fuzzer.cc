// What a model server on this computer answers the assistant's chat requests
// with, served from 127.0.0.1 to the session's tool loop: whatever the reply
// (calls of tools it was not given, arguments missing or of the wrong kind,
// endless calls, broken JSON), the loop ends with a reply or a sentence, a
// tool runs only with every argument it declares, of its kind, and what a
// tool returns reaches the model framed once as data, whatever it holds.
//
// The whole input is the body of every reply; the tools echo what they are
// given.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "assistant/assistant_tools.h"
#include "fuzz_environment.h"
#include "loopback_server.h"
#include "platform/local_chat_model.h"

using namespace nurlo;
using Kind = LanguageModelToolArgument::Kind;

namespace {

size_t markers(std::string_view text) {
  size_t count = 0;
  std::string lowered(text);
  for (char& c : lowered) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  for (size_t at = lowered.find("tool_output"); at != std::string::npos; at = lowered.find("tool_output", at + 1)) {
    ++count;
  }
  return count;
}

std::string framedEcho(const nlohmann::json& arguments, const char* name) {
  fuzzing::require(arguments.is_object(), "a tool ran without an object of arguments");
  fuzzing::require(arguments.contains(name), "a tool ran without an argument it declares");
  const std::string text = arguments[name].is_string() ? arguments[name].get<std::string>()
                                                       : arguments[name].dump();
  std::string framed = AssistantTools::asData(text);
  fuzzing::require(markers(framed) == 2, "a tool's output can open or close its frame");
  return framed;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzing::prepareEnvironment();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Lives as long as the process.
  static auto* server = new fuzzing::LoopbackServer(fuzzing::LoopbackServer::Waits::requestHead);
  static auto* model = new LocalChatModel(
      LocalChatModel::Settings{.endpoint = "http://127.0.0.1:" + std::to_string(server->port())});
  const std::string body(reinterpret_cast<const char*>(data), size);
  server->answerWith("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                     std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);

  std::vector<LanguageModelTool> tools = {
      {"read_screen", "Reads.", {{"app", Kind::text, "An app."}},
       [](const nlohmann::json& arguments) {
         fuzzing::require(arguments["app"].is_string(), "a text argument reached a tool as another kind");
         return framedEcho(arguments, "app");
       }},
      {"type_text", "Types.", {{"text", Kind::text, "The text."}, {"submit", Kind::boolean, "Return."}},
       [](const nlohmann::json& arguments) {
         fuzzing::require(arguments.contains("submit") && arguments["submit"].is_boolean(),
                          "a boolean argument reached a tool as another kind");
         return framedEcho(arguments, "text");
       }},
  };
  auto session = model->makeSession("Answer briefly.", std::move(tools));
  std::stop_source stop;
  auto reply = session->respond("What does my screen say?", stop.get_token());
  const std::string& said = reply ? *reply : reply.error();
  fuzzing::require(reply || !said.empty(), "the loop failed without a sentence");
  return 0;
}
