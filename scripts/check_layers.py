#!/usr/bin/env python3
"""Holds src/ to the layering written in the README's Layout.

Each folder of src/ has a line there naming the folders it may include; a
folder may also include whatever those may include. An include of another
folder outside that is refused, unless it is one of the known exceptions
below: arrows that still run back up, kept until someone turns them round.
The list may only shrink: an exception that no longer happens must go.
Includes between files must not form a loop either.

Text from outside the process is read into a JSON value only through
JsonReader::read (src/support/json_reader), which refuses a text nested
deeper than its reader's bound before parsing it: copies, comparisons,
writers and walks of a value recurse once per level. A call of nlohmann's
parser anywhere else is refused, unless listed below with why its text is
our own; that list may only shrink too.
"""
import os
import re
import sys

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

# file -> included header, each running against the layering
KNOWN_EXCEPTIONS = """
src/accessibility/text_page_render.cc -> observation/png_codec.h
src/cursor/agent_cursor.cc -> input/human_path.h
src/cursor/agent_cursor_overlay.h -> input/human_path.h
src/input/desktop_spaces.cc -> accessibility/ax_attributes.h
src/input/desktop_spaces.cc -> accessibility/ax_tree_walk.h
src/input/focus_custody.cc -> config/server_config.h
src/observation/capture_arguments.h -> tools/tool_arguments.h
src/observation/text_recognition_tool.cc -> tools/text_result.h
src/observation/text_recognition_tool.h -> tools/tool_arguments.h
src/platform/local_chat_model.cc -> system/http_client.h
src/security/path_policy.cc -> config/server_config.h
src/security/policy_decision.h -> confirmation/confirmation_request.h
src/security/policy_engine.cc -> config/server_config.h
src/security/secure_field.cc -> accessibility/ax_element_reads.h
src/security/target_resolver.cc -> accessibility/element_registry.h
src/security/target_resolver.cc -> system/app_resolution.h
src/session/runtime_store.h -> audit/audit_record.h
src/session/runtime_store.h -> confirmation/confirmation_request.h
src/tools/typed_tool_router.cc -> adapters/adapter_registry.h
src/workflow/workflow_player.cc -> gateway/tool_gateway.h
src/workflow/workflow_player.cc -> tools/text_result.h
src/workflow/workflow_player.h -> tools/tool_call_context.h
src/workflow/workflow_recorder.h -> tools/tool_call_context.h
""".split("\n")

# file -> why it may call nlohmann's parser itself
OWN_PARSES = {
    "src/support/json_reader.cc": "the one reader of outside text, and numbers its own reader took out",
    "src/mcp/server.cc": "answers and params this process wrote itself from values it held",
}

LINE = re.compile(r"^- `src/([a-z_]+)`:.*May include (.*)\.\s*$")
NAMES = re.compile(r"`([a-z_]+)`")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def layout(readme):
    text = open(readme, encoding="utf-8").read()
    section = text.split("\n## Layout\n", 1)[1].split("\n## ", 1)[0]
    items = []
    for line in section.split("\n"):
        if line.startswith("- "):
            items.append(line)
        elif line.startswith("  ") and items:
            items[-1] += " " + line.strip()
    rules = {}
    for item in items:
        m = LINE.match(item)
        if m:
            rules[m.group(1)] = set() if m.group(2).startswith("nothing") else set(NAMES.findall(m.group(2)))
    return rules


def closure(rules):
    allowed = {}

    def reach(folder, path):
        if folder in path:
            sys.exit("README Layout: the folders may include each other in a loop: " + " -> ".join(path + [folder]))
        if folder not in allowed:
            below = set()
            for other in rules.get(folder, ()):
                below |= {other} | reach(other, path + [folder])
            allowed[folder] = below
        return allowed[folder]

    for folder in rules:
        reach(folder, [])
    return allowed


# What src/ names nlohmann's value types: the library's names and aliases.
JSON_ALIAS = re.compile(r"\busing\s+(\w+)\s*=\s*nlohmann::(?:ordered_)?json\s*;|\busing\s+nlohmann::(\w*json)\s*;")
PARSE_CALL = r"\b(?:{names})\s*::\s*(?:parse|from_bson|from_bjdata|from_cbor|from_msgpack|from_ubjson)\s*\("


def direct_parses(texts):
    """Files of src/ that call nlohmann's parser themselves, with a line of each."""
    names = {"json", "ordered_json", "basic_json"}
    for text in texts.values():
        for alias, imported in JSON_ALIAS.findall(text):
            names.add(alias or imported)
    call = re.compile(PARSE_CALL.format(names="|".join(sorted(names))))
    found = {}
    for path, text in sorted(texts.items()):
        for number, line in enumerate(text.split("\n"), 1):
            if call.search(line.split("//", 1)[0]):
                found.setdefault("src/" + path, number)
    return found


def main():
    src = os.path.join(ROOT, "src")
    rules = layout(os.path.join(ROOT, "README.md"))
    allowed = closure(rules)
    problems = []
    folders = sorted(d for d in os.listdir(src) if os.path.isdir(os.path.join(src, d)))
    for folder in folders:
        if folder not in rules:
            problems.append(f"src/{folder} has no line in the README's Layout")
    for folder, names in sorted(rules.items()):
        for name in sorted(names - set(folders)):
            problems.append(f"README Layout: src/{folder} may include `{name}`, which is no folder of src/")

    files = {}
    texts = {}
    for dirpath, _, names in os.walk(src):
        for name in names:
            if name.endswith((".h", ".cc")):
                path = os.path.relpath(os.path.join(dirpath, name), src)
                with open(os.path.join(src, path), encoding="utf-8", errors="replace") as f:
                    texts[path] = f.read()
                files[path] = [m.group(1) for m in map(INCLUDE.match, texts[path].split("\n")) if m]
    exceptions = {line.strip() for line in KNOWN_EXCEPTIONS if line.strip() and not line.startswith("#")}
    seen = set()
    for path, includes in sorted(files.items()):
        here = path.split("/")[0]
        for header in includes:
            if header not in files:
                continue
            there = header.split("/")[0]
            if there == here or there in allowed.get(here, set()):
                continue
            arrow = f"src/{path} -> {header}"
            if arrow in exceptions:
                seen.add(arrow)
            else:
                problems.append(f"{arrow}: src/{here} may not include src/{there} (README, Layout)")
    for arrow in sorted(exceptions - seen):
        problems.append(f"{arrow} no longer runs against the layering: take it off the known exceptions")

    parses = direct_parses(texts)
    for path, number in parses.items():
        if path not in OWN_PARSES:
            problems.append(f"{path}:{number} parses JSON itself: read outside text through JsonReader::read "
                            "(support/json_reader.h), which refuses a text nested too deeply before parsing it")
    for path in sorted(OWN_PARSES.keys() - parses.keys()):
        problems.append(f"{path} no longer parses JSON itself: take it off the parses of our own text")

    # a loop of includes between files
    state = {}

    def visit(path, stack):
        state[path] = 1
        for header in files.get(path, ()):
            if header in files:
                if state.get(header) == 1:
                    loop = stack[stack.index(header):] + [header] if header in stack else [path, header]
                    problems.append("include loop: " + " -> ".join(loop))
                elif header not in state:
                    visit(header, stack + [header])
        state[path] = 2

    sys.setrecursionlimit(10000)
    for path in sorted(files):
        if path not in state:
            visit(path, [path])

    for problem in problems:
        print(problem, file=sys.stderr)
    if problems:
        return 1
    print(f"layering: {len(files)} files follow the README's Layout ({len(exceptions)} known exceptions), "
          f"and {len(parses)} parse JSON themselves")
    return 0


if __name__ == "__main__":
    sys.exit(main())
