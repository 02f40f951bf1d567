/*
 * Turns the MCP value types into JSON and reads tool calls and tool results back out of it. The
 * JSON library finds the to_json overloads by argument type, so a tool converts its annotations,
 * and a result its list of content, by plain assignment. A tool result has two writers, its
 * to_json and appendWire, whose output must stay identical: a member added to one belongs in the
 * other, at its sorted place. The parse functions check the shape of what they read before keeping
 * it.
 */
#include "mcp/types.h"

#include "support/json_text.h"

namespace nurlo::mcp {

bool isSupportedProtocolVersion(const std::string& version) {
  for (const char* supported : kSupportedProtocolVersions) {
    if (version == supported) return true;
  }
  return false;
}

Content Content::makeText(std::string text) {
  Content content;
  content.kind = Kind::text;
  content.text = std::move(text);
  return content;
}

Content Content::makeImage(std::string base64, std::string mimeType) {
  Content content;
  content.kind = Kind::image;
  content.data = std::move(base64);
  content.mimeType = std::move(mimeType);
  return content;
}

// Images are skipped, so a result of an image followed by a text gives that text.
std::string CallToolResult::text() const {
  for (const auto& item : content) {
    if (item.kind == Content::Kind::text) return item.text;
  }
  return "";
}

CallToolResult CallToolResult::makeText(std::string text, bool isError) {
  CallToolResult result;
  result.content.push_back(Content::makeText(std::move(text)));
  // Left unset on success, so the key is absent from the wire instead of being written as false.
  if (isError) result.isError = true;
  return result;
}

void to_json(Value& j, const Implementation& value) {
  j = Value{{"name", value.name}, {"version", value.version}};
  if (value.title) j["title"] = *value.title;
}

void to_json(Value& j, const ToolAnnotations& value) {
  // Starts from an empty object, so annotations with nothing set are written as {} and not as
  // null.
  j = Value::object();
  if (value.title) j["title"] = *value.title;
  // Tests whether the hint was given, not its value: a hint set to false is still written.
  if (value.readOnlyHint) j["readOnlyHint"] = *value.readOnlyHint;
  if (value.destructiveHint) j["destructiveHint"] = *value.destructiveHint;
  if (value.idempotentHint) j["idempotentHint"] = *value.idempotentHint;
  if (value.openWorldHint) j["openWorldHint"] = *value.openWorldHint;
}

void to_json(Value& j, const Tool& value) {
  j = Value{{"name", value.name}, {"description", value.description}, {"inputSchema", value.inputSchema}};
  if (value.title) j["title"] = *value.title;
  if (value.annotations) j["annotations"] = *value.annotations;
}

void to_json(Value& j, const Content& value) {
  if (value.kind == Content::Kind::text) {
    j = Value{{"type", "text"}, {"text", value.text}};
  } else {
    j = Value{{"type", "image"}, {"data", value.data}, {"mimeType", value.mimeType}};
  }
}

void to_json(Value& j, const CallToolResult& value) {
  j = Value{{"content", value.content}};
  if (value.structuredContent) j["structuredContent"] = *value.structuredContent;
  if (value.isError) j["isError"] = *value.isError;
  if (value.meta) j["_meta"] = *value.meta;
}

void to_json(Value& j, const Resource& value) {
  j = Value{{"name", value.name}, {"uri", value.uri}};
  if (value.description) j["description"] = *value.description;
}

void to_json(Value& j, const TextResourceContents& value) {
  j = Value{{"uri", value.uri}, {"mimeType", value.mimeType}, {"text", value.text}};
}

void appendWire(std::string& out, const CallToolResult& result) {
  // The members in the order the value keeps its keys: "_meta" sorts first.
  out += '{';
  // The content member is written in every case, so "_meta" can end with a comma and the later
  // members can begin with one.
  if (result.meta) {
    out += R"("_meta":)";
    out += JsonText::wire(*result.meta);
    out += ',';
  }
  out += R"("content":[)";
  bool first = true;
  for (const Content& item : result.content) {
    if (!first) out += ',';
    first = false;
    // The keys within an item are sorted too: text, type for a text, and data, mimeType, type for
    // an image.
    if (item.kind == Content::Kind::text) {
      out += R"({"text":)";
      JsonText::appendWireString(out, item.text);
      out += R"(,"type":"text"})";
    } else {
      out += R"({"data":)";
      JsonText::appendWireString(out, item.data);
      out += R"(,"mimeType":)";
      JsonText::appendWireString(out, item.mimeType);
      out += R"(,"type":"image"})";
    }
  }
  out += ']';
  if (result.isError) out += *result.isError ? R"(,"isError":true)" : R"(,"isError":false)";
  if (result.structuredContent) {
    out += R"(,"structuredContent":)";
    out += JsonText::wire(*result.structuredContent);
  }
  out += '}';
}

// The copy is an rvalue, so this calls the overload below and not itself, and the caller's
// parameters stay whole.
std::optional<CallToolParams> parseCallToolParams(const Value& params) { return parseCallToolParams(Value(params)); }

// Each refusal comes before the first move, so refused parameters are left untouched; accepted
// ones have lost what the call now holds.
std::optional<CallToolParams> parseCallToolParams(Value&& params) {
  if (!params.is_object()) return std::nullopt;
  auto name = params.find("name");
  if (name == params.end() || !name->is_string()) return std::nullopt;
  auto arguments = params.find("arguments");
  // A null here counts as no arguments, while an array or a string refuses the call.
  const bool hasArguments = arguments != params.end() && !arguments->is_null();
  if (hasArguments && !arguments->is_object()) return std::nullopt;
  CallToolParams call;
  // Moves the string out but leaves its key in the object, so the iterator to the arguments stays
  // valid.
  call.name = std::move(name->get_ref<std::string&>());
  if (hasArguments) call.arguments = std::move(*arguments);
  if (auto meta = params.find("_meta"); meta != params.end() && meta->is_object()) call.meta = std::move(*meta);
  return call;
}

CallToolResult parseCallToolResult(const Value& result) {
  CallToolResult parsed;
  if (!result.is_object()) return parsed;
  if (auto content = result.find("content"); content != result.end() && content->is_array()) {
    for (const auto& item : *content) {
      // Any type other than "image" is read as text, and a missing member becomes an empty string.
      if (item.value("type", "") == "image") {
        parsed.content.push_back(Content::makeImage(item.value("data", ""), item.value("mimeType", "")));
      } else {
        parsed.content.push_back(Content::makeText(item.value("text", "")));
      }
    }
  }
  // A null is kept as a present value, unlike null arguments in a call.
  if (auto structured = result.find("structuredContent"); structured != result.end()) {
    parsed.structuredContent = *structured;
  }
  if (auto isError = result.find("isError"); isError != result.end() && isError->is_boolean()) {
    parsed.isError = isError->get<bool>();
  }
  if (auto meta = result.find("_meta"); meta != result.end()) parsed.meta = *meta;
  return parsed;
}

}  // namespace nurlo::mcp
