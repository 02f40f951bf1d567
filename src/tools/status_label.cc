/*
 * Picks a short caption for a tool call by scanning a table of tool names, each row paired with a
 * function that writes the text from the call's arguments. Some rows give fixed text, while others
 * quote a title, count characters or spell out a key combination. Arguments are read through a
 * small view that treats a missing or wrongly typed member as absent, so malformed input leads to
 * the general wording. A tool with no row falls back to the label in its profile, and one with no
 * profile gets no caption.
 */
#include "tools/status_label.h"

#include <algorithm>
#include <array>
#include <functional>
#include <utility>

#include <fmt/format.h>

#include "cursor/caption_text.h"
#include "security/tool_profiles.h"
#include "support/unicode_text.h"

namespace nurlo {
namespace {

// Passed to statusFragment for the caller-supplied titles and application names, so that one long
// argument can't fill the caption.
constexpr size_t kFragmentLimit = 26;

// Keys are lower case because prettyShortcut lowercases its input before comparing. Aliases have
// rows of their own, so "option" and "alt" give the same symbol, while "escape" and "space" map to
// words. The size is written out: an extra row without raising it does not compile, and too large
// a size would leave empty entries that match an empty key.
constexpr std::array<std::pair<std::string_view, std::string_view>, 15> kKeySymbols{{
    {"cmd", "⌘"},
    {"shift", "⇧"},
    {"option", "⌥"},
    {"alt", "⌥"},
    {"ctrl", "⌃"},
    {"control", "⌃"},
    {"return", "↩"},
    {"tab", "⇥"},
    {"escape", "esc"},
    {"delete", "⌫"},
    {"space", "space"},
    {"up", "↑"},
    {"down", "↓"},
    {"left", "←"},
    {"right", "→"},
}};

// One call's arguments; a member of another kind than asked for is missing.
class Arguments {
 public:
  // Keeps a pointer to the caller's value instead of a copy, so the optional must outlive this
  // object. An absent value, a non-object and an empty object all become null, which the accessors
  // treat as having no members.
  explicit Arguments(const std::optional<mcp::Value>& args)
      : args_(args && args->is_object() && !args->empty() ? &*args : nullptr) {}

  // A number or other non-string gives nullopt; nothing is converted to text.
  std::optional<std::string> text(const char* name) const {
    const mcp::Value* value = member(name);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
  }
  std::optional<std::string> shortened(const char* name) const { return statusFragment(text(name), kFragmentLimit); }
  // Only a JSON boolean true counts; the string "true" and the number 1 both give false.
  bool isTrue(const char* name) const {
    const mcp::Value* value = member(name);
    return value && value->is_boolean() && value->get<bool>();
  }
  // Keeps the order of the string items and skips the others: ["cmd", 5, "s"] gives {"cmd", "s"}.
  // A missing member or a non-array gives an empty list.
  std::vector<std::string> strings(const char* name) const {
    std::vector<std::string> items;
    const mcp::Value* value = member(name);
    if (!value || !value->is_array()) return items;
    for (const auto& item : *value) {
      if (item.is_string()) items.push_back(item.get<std::string>());
    }
    return items;
  }

 private:
  // The one place that looks into the object, so the null check here covers every accessor. The
  // pointer returned refers into the caller's value.
  const mcp::Value* member(const char* name) const {
    if (!args_) return nullptr;
    auto it = args_->find(name);
    return it == args_->end() ? nullptr : &*it;
  }
  // Borrowed, never freed here; null or a non-empty object.
  const mcp::Value* args_;
};

using Caption = std::function<std::string(const Arguments&)>;

// The closure owns its text and returns a copy on each call, so a table row can be used any number
// of times.
Caption plain(std::string caption) {
  return [caption = std::move(caption)](const Arguments&) { return caption; };
}

// With the lead "🔍 Looking for" and a shortened title of Save, the caption is 🔍 Looking for
// “Save”. The second text is used whole when there is no usable title, so it has to read as a
// complete caption.
Caption quotingTitle(std::string lead, std::string otherwise) {
  return [lead = std::move(lead), otherwise = std::move(otherwise)](const Arguments& args) {
    auto title = args.shortened("title");
    return title ? lead + " “" + *title + "”" : otherwise;
  };
}

// The tools with a caption of their own; every other tool takes its profile's label.
const std::vector<std::pair<std::vector<std::string_view>, Caption>>& captionRows() {
  // Rows are tried from the top and the first name match wins, so a name should stand in one row
  // only. One row can serve several tools, as with "scroll_element" and "Scroll". The string views
  // point at literals, which live as long as the program; a view of a temporary string would
  // dangle here.
  static const std::vector<std::pair<std::vector<std::string_view>, Caption>> rows = {
      {{"inspect_application", "inspect_window", "Snapshot"}, plain("👀 Looking at the screen")},
      {{"inspect_desktop"}, plain("🖥️ Looking at the desktop")},
      {{"find_element"}, quotingTitle("🔍 Looking for", "🔍 Looking for an element")},
      {{"press_element"}, plain("👆 Pressing")},
      {{"set_value"}, plain("✏️ Filling in a field")},
      {{"scroll_element", "Scroll"}, plain("📜 Scrolling")},
      {{"read_text"}, plain("📖 Reading")},
      {{"focus_window"}, plain("🪟 Switching window")},
      {{"navigate"}, plain("🌐 Opening a page")},
      {{"diff_window"}, plain("🔄 Checking what changed")},
      {{"wait_for_element"}, quotingTitle("⏳ Waiting for", "⏳ Waiting for the screen")},
      {{"invoke_menu"}, plain("📋 Using the menu")},
      {{"Click"},
       [](const Arguments& args) {
         // A missing or non-string button counts as left. Only "right" gets its own wording, so
         // "middle" also reads as clicking.
         return args.text("button").value_or("left") == "right" ? "🖱️ Right-clicking" : "🖱️ Clicking";
       }},
      {{"Move"}, plain("➡️ Moving")},
      {{"Drag"}, plain("✍️ Dragging")},
      {{"Type"},
       [](const Arguments& args) {
         // Counts characters, not bytes, so accented text isn't overstated. Missing text counts as
         // zero and takes the general caption below. The caption shows only the count and never
         // the typed text itself.
         size_t count = UnicodeText::characterCount(args.text("text").value_or(""));
         return count == 0 ? std::string("⌨️ Typing") : fmt::format("⌨️ Typing {} characters", count);
       }},
      {{"Shortcut"},
       [](const Arguments& args) {
         auto keys = args.strings("keys");
         // The empty case is handled first because prettyShortcut would return an empty string and
         // leave the caption ending in a bare space.
         return keys.empty() ? "⌨️ Pressing keys" : "⌨️ Pressing " + prettyShortcut(keys);
       }},
      {{"App"},
       [](const Arguments& args) {
         auto name = args.shortened("name");
         return name ? "🚀 Opening " + *name : "🚀 Opening an app";
       }},
      {{"Shell"},
       [](const Arguments& args) {
         // Comparing an empty optional with a string is false, so a call without a mode is
         // captioned as a command, in line with the tool's declared default of shell.
         return args.text("mode") == "osascript" ? "📜 Running a script" : "⚙️ Running a command";
       }},
      {{"Screenshot"},
       [](const Arguments& args) {
         return args.isTrue("annotate") ? "🔖 Labelling what is on screen" : "📸 Taking a screenshot";
       }},
      {{"fetch_url"}, plain("🌐 Reading a page")},
      {{"notify"}, plain("🔔 Sending a notification")},
      {{"create_space"}, plain("🗂️ Making a new desktop")},
      {{"Wait"}, plain("⏳ Waiting")},
      {{"cursor_demo"}, plain("👋 Saying hello")},
  };
  return rows;
}

}  // namespace

// The match is exact and case-sensitive. The table comes before the profile, so a tool found in
// both shows the table's caption.
std::optional<std::string> statusLabel(std::string_view tool, const std::optional<mcp::Value>& args) {
  for (const auto& [names, caption] : captionRows()) {
    for (std::string_view name : names) {
      // The temporary view only borrows args, which is enough because the caption is finished as
      // an owned string before the call returns.
      if (name == tool) return caption(Arguments(args));
    }
  }
  // Reached only by names with no row above. The arguments play no part from here on, so such a
  // tool shows the same label on every call.
  auto profile = ToolProfiles::find(std::string(tool));
  if (!profile) return std::nullopt;
  return profile->statusLabel;
}

// Each key adds its symbol, its upper-case letter or its own spelling, with no separator between
// them: {"Shift", "cmd", "F5"} gives "⇧⌘F5". An empty list gives an empty string.
std::string prettyShortcut(const std::vector<std::string>& keys) {
  std::string written;
  for (const auto& key : keys) {
    // Lowercased for the lookup only, so "CMD" and "Cmd" find the same row; the original spelling
    // is kept for the branches below.
    std::string lower = UnicodeText::lowercased(key);
    auto symbol = std::find_if(kKeySymbols.begin(), kKeySymbols.end(),
                               [&](const auto& entry) { return entry.first == lower; });
    if (symbol != kKeySymbols.end()) {
      written += symbol->second;
    } else if (UnicodeText::characterCount(lower) == 1) {
      // A single character is shown as on a keycap, so "s" becomes "S". The test counts characters
      // rather than bytes, so a letter such as "é" takes this path too.
      written += UnicodeText::uppercased(key);
    } else {
      // Longer names without a symbol stay as the caller wrote them: "F5" remains "F5" and "f5"
      // remains "f5".
      written += key;
    }
  }
  return written;
}

}  // namespace nurlo
