// The seven tools the assistant's model may call, each running one Mac
// action and answering with its text.
#pragma once

#include <vector>

#include "platform/language_model.h"

namespace nurlo {

class MacActions;

namespace AssistantTools {

// In the order the model is given them: open_app, open_url, search_web,
// click, read_screen, write_note, type_text. They act through `actions`,
// which must outlive them.
std::vector<LanguageModelTool> make(MacActions& actions);

}  // namespace AssistantTools

}  // namespace nurlo
