// What the client set-up reads from the programs it runs: the process list,
// `ollama list`, the login shell's `command -v` and a client tool's failure.
// Any bytes may come back, so each reader takes whatever arrives.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace nurlo::ClientToolOutput {

// From `ps -axww -o pid=,command=`: the process ids of the lines that
// contain the needle, in the listing's order.
std::vector<pid_t> processIDs(const std::string& listing, const std::string& needle);

// From `ollama list`: the first word of every line after the header.
std::vector<std::string> ollamaModels(const std::string& listing);

// The letters, marks and digits of every script in the text, and ". _ : -":
// what a model name may keep on a shell script's command line.
std::string modelCharacters(const std::string& text);

// From `command -v`: the path it printed, trimmed; none when blank.
std::optional<std::string> commandPath(const std::string& output);

// Why a tool failed, in its own words: its standard error, then its standard
// output, each trimmed, on lines of their own; empty when both are blank.
std::string failureText(const std::string& errors, const std::string& output);

// A tool's words as a sentence of ours quotes them to a person: every
// hidden or direction character as its mark, so none turns our words after
// them around, and at most a few lines of a few hundred characters, their
// start and their end, so they take no more of a page than a sentence.
std::string quoted(const std::string& words);

}  // namespace nurlo::ClientToolOutput
