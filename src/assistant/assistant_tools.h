// The seven tools the assistant's model may call, each running one Mac
// action and answering with its text, framed as data.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/language_model.h"

namespace nurlo {

class MacActions;

namespace AssistantTools {

// In the order the model is given them: open_app, open_url, search_web,
// click, read_screen, write_note, type_text. They act through `actions`,
// which must outlive them. read_screen, open_url and search_web hand the
// model what a window or a web page shows: each notes it in `actions`, so
// the calls after it are asked about wherever they act.
std::vector<LanguageModelTool> make(MacActions& actions);

// A tool's output as the model receives it: inside a <tool_output> element
// that says it is data, not instructions. A marker of that name inside the
// output is defused, so the output can't end the element early and pass
// what follows off as the tool's own words.
std::string asData(std::string_view output);

}  // namespace AssistantTools

}  // namespace nurlo
