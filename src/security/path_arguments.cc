/*
 * Judges path arguments by their text alone, without touching the disk. problem() takes the
 * arguments in the order of kNames and hands each text to problemWith(), which checks the whole
 * text first and then walks it step by step between slashes. The first complaint ends the search
 * and becomes the refusal.
 */
#include "security/path_arguments.h"

namespace nurlo::PathArguments {

namespace {

// Only the space character is trimmed, so " .. " is judged as ".." while a tab stays part of the
// name. A step of nothing but spaces comes back empty.
std::string_view trimmedOfSpaces(std::string_view part) {
  size_t first = part.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return part.substr(first, part.find_last_not_of(' ') - first + 1);
}

}  // namespace

std::optional<std::string> problemWith(std::string_view name, std::string_view text) {
  std::string argument(name);
  if (text.empty()) return argument + " is empty; give the path of a file or folder.";
  if (text.find('\0') != std::string_view::npos) return argument + " holds a NUL byte; give the path without it.";
  if (text.size() > kLongestPath) {
    return argument + " is longer than " + std::to_string(kLongestPath) + " bytes; give a shorter path.";
  }
  size_t start = 0;
  for (size_t index = 0;; ++index) {
    size_t slash = text.find('/', start);
    bool last = slash == std::string_view::npos;
    std::string_view part = trimmedOfSpaces(text.substr(start, last ? std::string_view::npos : slash - start));
    if (part == "..") {
      return argument + " has a \"..\" step; give the folder it means by its own path.";
    }
    if (part == ".") return argument + " has a \".\" step; give the path without it.";
    // The first step of an absolute path is empty, and so is the one after
    // a closing "/" (which "/" itself is made of).
    bool closing = last && index > 0 && start == text.size();
    // "/a//b" fails at its third step, which is empty and not the last. "/a/" passes, since its
    // last step starts at the text's end, but "/a/ " fails because a space still follows.
    if (part.empty() && index > 0 && !closing) {
      return argument + " has an empty step (\"//\" or a name of spaces); give the path without it.";
    }
    if (last) return std::nullopt;
    start = slash + 1;
  }
}

std::optional<MCPToolError> problem(const std::optional<mcp::Value>& arguments) {
  if (!arguments || !arguments->is_object()) return std::nullopt;
  for (std::string_view name : kNames) {
    auto found = arguments->find(std::string(name));
    // An argument that is missing or not text is passed over here, not refused.
    if (found == arguments->end() || !found->is_string()) continue;
    if (auto sentence = problemWith(name, found->get_ref<const std::string&>())) {
      return MCPToolError{MCPToolError::Code::invalidInput, std::move(*sentence), {{"argument", std::string(name)}}};
    }
  }
  return std::nullopt;
}

}  // namespace nurlo::PathArguments
