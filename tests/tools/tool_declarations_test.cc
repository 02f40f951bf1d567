// The declared tool set as a client's model reads it: names, order, input
// schemas and the descriptions that state defaults and limits.
#include <algorithm>
#include <cstring>
#include <set>
#include <tuple>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tools/core_tools.h"
#include "tools/typed_tools.h"
#include "security/tool_profiles.h"

namespace nurlo {
namespace {

using ::testing::ElementsAreArray;

// Order matters: this is the order of coreTools and of the first 28 rows of the profile table. A
// new core tool needs its place here, a profile row at the same index, and new totals in the tests
// that count tools.
const std::vector<std::string> kCoreNames = {
    "inspect_application", "inspect_desktop", "inspect_window", "find_element", "press_element", "set_value",
    "scroll_element", "read_text", "focus_window", "navigate", "diff_window", "wait_for_element", "invoke_menu",
    "Click", "Move", "Drag", "Type", "Shortcut", "Scroll", "App", "Shell", "fetch_url", "notify", "create_space",
    "Screenshot", "Snapshot", "Wait", "cursor_demo"};

// The 42 names that follow the core ones; 28 and 42 make the 70 checked below.
const std::vector<std::string> kTypedNames = {
    "listen_to_audio", "ocr_region", "files_list", "files_search", "files_read", "files_write", "files_copy",
    "files_move", "files_rename", "files_create_directory", "files_trash", "files_metadata", "apps_list",
    "apps_launch", "apps_activate", "apps_hide", "apps_quit", "windows_list", "windows_focus", "windows_move",
    "windows_resize", "windows_minimize", "windows_close", "shortcuts_list", "shortcuts_run", "system_info",
    "workflow_start_recording", "workflow_stop_recording", "workflow_list", "workflow_search", "workflow_inspect",
    "workflow_preview", "workflow_validate", "workflow_run", "workflow_result", "workflow_history",
    "workflow_rename", "workflow_edit", "workflow_delete", "adapter_invoke", "cleanup_preview", "cleanup_apply"};

std::vector<std::string> names(const std::vector<mcp::Tool>& tools) {
  std::vector<std::string> out;
  for (const auto& tool : tools) out.push_back(tool.name);
  return out;
}

std::vector<mcp::Tool> allDeclarations() {
  // A copy, so that appending the typed tools leaves the shared core list as it is.
  auto all = coreTools();
  all.insert(all.end(), typedTools().begin(), typedTools().end());
  return all;
}

// Searches the core list, then the typed one, and returns a reference into the list itself. A name
// found in neither throws, so a misspelt name in a test table fails loudly instead of comparing
// against an empty tool.
const mcp::Tool& declared(const std::string& name) {
  for (const auto* list : {&coreTools(), &typedTools()}) {
    for (const auto& tool : *list) {
      if (tool.name == name) return tool;
    }
  }
  throw std::runtime_error("no tool " + name);
}

// Checks one property schema against the declaration rules; returns what is wrong.
std::string propertyProblem(const mcp::Value& property) {
  // Anything else is reported by name, so a property declared as "integer" gives "type integer".
  static const std::set<std::string> kTypes = {"string", "number", "boolean", "array", "object"};
  if (!property.is_object() || !property.contains("type")) return "no type";
  std::string type = property["type"].get<std::string>();
  if (!kTypes.contains(type)) return "type " + type;
  for (const auto& [key, value] : property.items()) {
    if (key == "type") continue;
    // An enum passes only on a string property and only as a non-empty array; otherwise it falls
    // through to the keyword report below.
    if (key == "enum" && type == "string" && value.is_array() && !value.empty()) continue;
    // The element schema has to follow the same rules, so its verdict becomes that of the array.
    if (key == "items" && type == "array") return propertyProblem(value);
    if (key == "properties" && type == "object") {
      for (const auto& [name, nested] : value.items()) {
        // Each level puts its property name in front, so a point whose x is declared as "integer"
        // is reported as "x: type integer".
        if (auto problem = propertyProblem(nested); !problem.empty()) return name + ": " + problem;
      }
      continue;
    }
    // Reached by a keyword that no rule above accepts: a "minimum" on a number gives "keyword
    // minimum".
    return "keyword " + key;
  }
  if (type == "array" && !property.contains("items")) return "array without items";
  return "";
}

TEST(ToolDeclarations, NamesAndOrder) {
  // ElementsAreArray compares length and order as well as content, so a tool that moved fails like
  // one that is missing.
  EXPECT_THAT(names(coreTools()), ElementsAreArray(kCoreNames));
  EXPECT_THAT(names(typedTools()), ElementsAreArray(kTypedNames));
  auto all = names(allDeclarations());
  // A set drops repeats, so a name declared in both lists would leave fewer than 70.
  EXPECT_EQ(std::set<std::string>(all.begin(), all.end()).size(), 70u) << "a name occurs twice";
}

TEST(ToolDeclarations, EveryToolHasAProfileAndEveryProfileATool) {
  auto all = names(allDeclarations());
  std::vector<std::string> profiled;
  for (const auto& row : ToolProfiles::list()) profiled.push_back(row.name);
  // The profile table lists the core tools in catalogue order too.
  EXPECT_EQ(std::vector<std::string>(profiled.begin(), profiled.begin() + 28), kCoreNames);
  // Only the core part of the profile table is held to an order, so both sides are sorted here.
  // They stay vectors, not sets, so a profile listed twice still makes them differ.
  std::sort(all.begin(), all.end());
  std::sort(profiled.begin(), profiled.end());
  EXPECT_EQ(all, profiled);
}

TEST(ToolDeclarations, EverySchemaFollowsTheRules) {
  for (const auto& tool : allDeclarations()) {
    SCOPED_TRACE(tool.name);
    EXPECT_FALSE(tool.description.empty());
    // Declarations leave title and annotations unset; in the finished catalogue both come from the
    // tool's profile.
    EXPECT_FALSE(tool.title.has_value());
    EXPECT_FALSE(tool.annotations.has_value());
    const auto& schema = tool.inputSchema;
    // The ASSERT lines guard the loops below, which need these kinds. A failed one ends the whole
    // test, so the tools after it are not checked in that run.
    ASSERT_TRUE(schema.is_object());
    EXPECT_EQ(schema.size(), 3u);
    EXPECT_EQ(schema["type"], "object");
    ASSERT_TRUE(schema["properties"].is_object());
    ASSERT_TRUE(schema["required"].is_array());
    for (const auto& [name, property] : schema["properties"].items()) {
      EXPECT_EQ(propertyProblem(property), "") << name;
    }
    // The schema helper accepts required names that are not among the properties, so a misspelt
    // one is caught only by a check like this.
    for (const auto& required : schema["required"]) {
      EXPECT_TRUE(schema["properties"].contains(required.get<std::string>())) << required;
    }
  }
}

TEST(ToolDeclarations, RequiredListsInOrder) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"inspect_application", {}},
      {"inspect_desktop", {}},
      {"inspect_window", {"windowId"}},
      {"find_element", {}},
      {"press_element", {"elementId"}},
      {"set_value", {"elementId", "value"}},
      {"navigate", {"windowId", "url"}},
      {"wait_for_element", {}},
      {"invoke_menu", {"menu", "item"}},
      {"Click", {"x", "y"}},
      {"Move", {"x", "y"}},
      {"Drag", {}},
      {"Type", {"text"}},
      {"Shortcut", {"keys"}},
      {"Scroll", {}},
      {"App", {"name"}},
      {"Shell", {"command"}},
      {"fetch_url", {"url"}},
      {"notify", {"message"}},
      {"create_space", {}},
      {"Screenshot", {}},
      {"Wait", {"seconds"}},
      {"files_search", {"path", "query"}},
      {"files_write", {"path", "content"}},
      {"files_copy", {"from", "to"}},
      {"shortcuts_run", {"name"}},
      {"workflow_search", {"query"}},
      {"workflow_inspect", {}},
      {"workflow_history", {}},
      {"workflow_rename", {"id", "name"}},
      {"workflow_edit", {"step"}},
      {"workflow_delete", {}},
      {"adapter_invoke", {"app", "operation"}},
      {"cleanup_apply", {}},
  };
  for (const auto& [name, required] : cases) {
    // JSON arrays compare in order, so {"to", "from"} would not pass for files_copy. An empty
    // vector turns into [], which means the member must be there even when nothing is required.
    EXPECT_EQ(declared(name).inputSchema["required"], mcp::Value(required)) << name;
  }
}

TEST(ToolDeclarations, ExactSchemas) {
  // These compare the whole schema, so an added or lost property fails too. The order of members
  // inside an object does not count, which is why Drag can put "required" first.
  const std::vector<std::pair<std::string, mcp::Value>> cases = {
      {"inspect_window",
       mcp::Value::parse(R"({"type":"object","properties":{"windowId":{"type":"number"}},"required":["windowId"]})")},
      {"Snapshot", mcp::Value::parse(R"({"type":"object","properties":{},"required":[]})")},
      {"cursor_demo", mcp::Value::parse(R"({"type":"object","properties":{},"required":[]})")},
      {"apps_list", mcp::Value::parse(R"({"type":"object","properties":{},"required":[]})")},
      {"Drag", mcp::Value::parse(R"({"type":"object","required":[],"properties":{
          "from":{"type":"object","properties":{"x":{"type":"number"},"y":{"type":"number"}}},
          "to":{"type":"object","properties":{"x":{"type":"number"},"y":{"type":"number"}}},
          "path":{"type":"array","items":{"type":"object","properties":{"x":{"type":"number"},"y":{"type":"number"}}}},
          "button":{"type":"string","enum":["left","right","middle"]},
          "app":{"type":"string"},"human":{"type":"boolean"}}})")},
      {"Shortcut", mcp::Value::parse(R"({"type":"object","required":["keys"],"properties":{
          "keys":{"type":"array","items":{"type":"string"}},"windowId":{"type":"number"},"app":{"type":"string"},
          "elementId":{"type":"number"},"hold":{"type":"number"}}})")},
      {"files_list", mcp::Value::parse(R"({"type":"object","properties":{"path":{"type":"string"}},"required":["path"]})")},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(declared(name).inputSchema, expected) << name;
}

TEST(ToolDeclarations, Enums) {
  // The order of the values is part of the check, as they compare as JSON arrays.
  const std::vector<std::tuple<std::string, std::string, mcp::Value>> cases = {
      {"inspect_desktop", "section", {"all", "menubar", "dock", "desktop", "overlays"}},
      {"find_element", "titleMatch", {"contains", "exact", "fuzzy"}},
      {"wait_for_element", "titleMatch", {"contains", "exact", "fuzzy"}},
      {"Click", "button", {"left", "right", "middle"}},
      {"Drag", "button", {"left", "right", "middle"}},
      {"Shell", "mode", {"shell", "osascript"}},
      {"Screenshot", "scope", {"display", "application", "window", "region"}},
      {"workflow_edit", "action", {"set", "unset", "move", "result"}},
      {"adapter_invoke", "app", {"finder", "safari", "terminal", "settings", "chrome", "brave", "edge", "chromium"}},
  };
  for (const auto& [tool, property, values] : cases) {
    EXPECT_EQ(declared(tool).inputSchema["properties"][property]["enum"], values) << tool << "." << property;
  }
  // These two carry no enum, although the Screenshot property of the same name, scope, does.
  EXPECT_FALSE(declared("notify").inputSchema["properties"]["sound"].contains("enum"));
  EXPECT_FALSE(declared("ocr_region").inputSchema["properties"]["scope"].contains("enum"));
}

TEST(ToolDeclarations, PropertyCountsAndTypes) {
  EXPECT_EQ(declared("Screenshot").inputSchema["properties"].size(), 11u);
  EXPECT_EQ(declared("adapter_invoke").inputSchema["properties"].size(), 19u);
  EXPECT_EQ(declared("workflow_edit").inputSchema["properties"].size(), 10u);
  EXPECT_TRUE(declared("press_element").inputSchema["properties"].contains("verify"));
  EXPECT_FALSE(declared("Move").inputSchema["properties"].contains("button"));
  EXPECT_FALSE(declared("Scroll").inputSchema["properties"].contains("human"));
  EXPECT_EQ(declared("cleanup_preview").inputSchema["properties"]["categories"]["type"], "string");
  // Only the typed tools follow this rule: among the core ones, Shortcut takes a windowId without
  // requiring it.
  for (const auto& tool : typedTools()) {
    const auto& properties = tool.inputSchema["properties"];
    if (!properties.contains("windowId")) continue;
    EXPECT_EQ(properties["windowId"]["type"], "number") << tool.name;
    bool required = std::ranges::find(tool.inputSchema["required"], mcp::Value("windowId")) !=
                    tool.inputSchema["required"].end();
    // ocr_region is the one typed tool that may be called without its windowId; for the others
    // that have the property it must be required.
    EXPECT_EQ(required, tool.name != "ocr_region") << tool.name;
  }
}

TEST(ToolDeclarations, DescriptionsKeepEveryCharacter) {
  EXPECT_NE(declared("press_element").description.find("(the usual SwiftUI/System Settings case)"), std::string::npos);
  EXPECT_NE(declared("scroll_element").description.find("Chromium and some SwiftUI panes ignore"), std::string::npos);
  EXPECT_NE(declared("inspect_desktop").description.find(R"(the default "all" does every one.)"), std::string::npos);
  EXPECT_NE(declared("Shortcut").description.find(R"(e.g. ["cmd","c"] for Cmd+C.)"), std::string::npos);

  const std::string& adapter = declared("adapter_invoke").description;
  auto blank = adapter.find("\n\n");
  // The position is used in the arithmetic below, so the test cannot go on without it.
  ASSERT_NE(blank, std::string::npos);
  // Starts behind both newlines of the blank line, so it finds only a further break.
  EXPECT_EQ(adapter.find('\n', blank + 2), std::string::npos) << "one blank line and no other line break";
  EXPECT_TRUE(adapter.starts_with("Higher-level Finder, Safari, Terminal, System Settings or Chromium-browser"));
  EXPECT_TRUE(adapter.substr(blank + 2).starts_with("PREFER THIS FOR BROWSER WORK."));
  EXPECT_NE(adapter.find("moves the cursor \u2014 the user"), std::string::npos);
  EXPECT_NE(adapter.find("title \u2014 survives"), std::string::npos);
  EXPECT_NE(adapter.find("(View \u25B8 Developer in Chrome)"), std::string::npos);
  EXPECT_NE(adapter.find(R"("Allow JavaScript from Apple Events")"), std::string::npos);

  // Apart from those three characters, and in every other description, the text is ASCII on one line.
  for (const auto& tool : allDeclarations()) {
    std::string text = tool.description;
    if (tool.name == "adapter_invoke") {
      // The dash is listed twice because each pass erases one occurrence, the first it finds.
      // strlen gives the length in UTF-8 bytes, three for each of these symbols. If one is
      // missing, erase gets npos and throws, which fails the test as well.
      for (const char* allowed : {"\u2014", "\u2014", "\u25B8", "\n\n"}) text.erase(text.find(allowed), strlen(allowed));
    }
    // Line breaks fall below 0x20, and the bytes of a non-ASCII character fail one of the two
    // bounds whether char is signed or not.
    EXPECT_TRUE(std::ranges::all_of(text, [](char c) { return c >= 0x20 && c < 0x7f; })) << tool.name;
  }
}

}  // namespace
}  // namespace nurlo
