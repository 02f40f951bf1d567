// One line from an MCP client over stdio, handed to the server object as the
// stdio transport hands it: whatever the line, every answer is one valid JSON
// text, and the process lives.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fuzz_environment.h"
#include "mcp/server.h"
#include "server/mcp_serving.h"
#include "support/json_text.h"
#include "support/thread_annotations.h"

using namespace nurlo;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzing::prepareEnvironment();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // As its client has initialized: every request reaches its handler.
  static std::shared_ptr<mcp::Server> server = [] {
    auto made = makeMCPServer();
    made->continueInitialized();
    return made;
  }();
  std::string_view line(reinterpret_cast<const char*>(data), size);
  line = line.substr(0, line.find('\n'));

  // Answers may come on the server's worker threads.
  struct Replies {
    Mutex mutex;
    std::vector<std::string> texts GUARDED_BY(mutex);
  };
  auto replies = std::make_shared<Replies>();
  server->handleText(line, [replies](mcp::Value reply) {
    std::string text = JsonText::wire(reply);
    MutexLock lock(replies->mutex);
    replies->texts.push_back(std::move(text));
  });
  server->waitUntilCompleted();

  MutexLock lock(replies->mutex);
  for (const auto& text : replies->texts) {
    fuzzing::require(fuzzing::isStrictJson(text), "an answer is not valid JSON");
    fuzzing::require(text.find('\n') == std::string::npos, "an answer spans lines");
  }
  return 0;
}
