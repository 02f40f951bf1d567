// The JSON layouts our files and messages are written in. Every file format
// goes through here so that one format never drifts from another.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <cstddef>
#include <string>
#include <string_view>

namespace nurlo::JsonText {

// One line, no spaces, "/" escaped as "\/" (markers, grants, audit lines,
// pending captures, gallery files).
std::string compact(const nlohmann::json& value);
// The same, with the keys in the order they were inserted (files whose rows
// list their keys in a fixed order: the account registry, the gallery).
std::string compact(const nlohmann::ordered_json& value);

// Two-space indentation with " : " between key and value (workflow documents,
// run logs, the configuration file when a preference is rewritten).
std::string pretty(const nlohmann::json& value);

// The pretty layout with "/" left plain, so that paths stay readable in the
// configuration file when a preference rewrites it.
std::string prettyPlainSlashes(const nlohmann::json& value);

// One line without escaping "/": what goes over the wire. Byte for byte
// nlohmann's dump with ill-formed UTF-8 replaced, written without it for all
// but fractional numbers (every answer's id goes through here).
std::string wire(const nlohmann::json& value);

// Appends the text as a JSON string the way compact() writes one, for
// writers that lay out a fixed object themselves rather than build a value.
void appendCompactString(std::string& out, std::string_view text);

// The bytes appendCompactString() writes for the text, quotes included,
// counted without writing them: what a file written compactly or
// pretty-printed gives the text.
size_t compactStringSize(std::string_view text);

// Appends the text as a JSON string the way wire() writes one.
void appendWireString(std::string& out, std::string_view text);

}  // namespace nurlo::JsonText
