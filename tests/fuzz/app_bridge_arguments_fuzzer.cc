// The JSON arguments the application hands the app bridge for a tool call
// (the assistant's tools, a replayed step): through the bridge's reading of
// the text, the gateway (policy, the audit record's redaction) and, for
// system_info, the tool itself. No text may crash them, and every answer is
// valid UTF-8 text.
//
// The first byte chooses the tool; the rest is the arguments' text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "fuzz_environment.h"
#include "runtime/qorvel_app_bridge.h"
#include "support/utf8_text.h"

using namespace nurlo;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzing::prepareEnvironment();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<std::string> tools = [] {
    auto names = QORVELAppBridge::toolNames();
    names.push_back("no_such_tool");
    return names;
  }();
  if (size == 0) return 0;
  // system_info, the one tool the fuzzing policy lets run, for half the inputs.
  const std::string& tool = data[0] & 1 ? tools[(data[0] >> 1) % tools.size()] : std::string("system_info");
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  const std::string answer = QORVELAppBridge::callToolWithArgumentsJSON(tool, text);
  fuzzing::require(!answer.empty() && Utf8Text::isValid(answer), "an answer that is no text");
  const nlohmann::json arguments = nlohmann::json::parse(text, nullptr, false);
  if (!arguments.is_discarded()) {
    const std::string again = QORVELAppBridge::callTool(tool, arguments);
    fuzzing::require(!again.empty() && Utf8Text::isValid(again), "an answer that is no text");
  }
  return 0;
}
