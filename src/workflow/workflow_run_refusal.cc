/*
 * Words the reason a workflow run is refused, for one of two readers. A person gets the step
 * number, paths shortened to the home folder and what to do by hand; a client gets the tool, full
 * paths and argument names, mostly with a ready workflow_edit call. The file refusals are split
 * the same way for both: a files_write target that exists, any other target that exists, then a
 * file that is not there. Nothing is checked on disk here, as the refusal passed in already holds
 * the outcome.
 */
#include "workflow/workflow_run_refusal.h"

#include <string_view>

#include "kit/flow_argument_label.h"
#include "mcp/types.h"
#include "security/path_canonicalization.h"
#include "support/user_paths.h"

namespace nurlo::WorkflowRunRefusal {
namespace {

using Kind = WorkflowFileCheck::Refusal::Kind;

// The workflow_edit call that sets the step's argument; an unknown value
// shows as an ellipsis.
std::string editCall(const std::string& workflowId, int64_t number, const std::string& key, std::string_view value) {
  // The id and key are dumped as JSON, quotes and escapes included, but the value goes in as
  // given, so a caller passes text already quoted. Step 3 of "w1" with overwrite gives
  // {"id":"w1","step":3,"key":"overwrite","value":"true"}.
  return "workflow_edit {\"id\":" + mcp::Value(workflowId).dump() + ",\"step\":" + std::to_string(number) +
         ",\"key\":" + mcp::Value(key).dump() + ",\"value\":" + std::string(value) + "}";
}

// A place under the home folder as the person knows it: "~/Notes/todo.txt".
std::string shown(const std::string& place) {
  // The home folder is made canonical first, since a home reached through a link would not match
  // the start of a canonical place.
  const std::string home = PathCanonicalization::canonicalPath(UserPaths::home());
  if (place == home) return "~";
  // A place that starts with home and is not equal to it is longer, so the index is in range. The
  // slash test keeps /home/ab from being shortened under /home/a.
  if (home != "/" && place.starts_with(home) && place[home.size()] == '/') return "~" + place.substr(home.size());
  return place;
}

// What the step would do with the place, as a verb: "move".
std::string_view verb(const std::string& tool) {
  // Tools not listed here read as "move". The callers word an existing files_write target and a
  // missing files_trash file themselves before asking for a verb.
  if (tool == "files_read") return "read";
  if (tool == "files_copy") return "copy";
  if (tool == "files_rename") return "rename";
  return "move";
}

std::string forPerson(const WorkflowFileCheck::Refusal& refusal) {
  const std::string step = "Step " + std::to_string(refusal.number);
  const std::string place = shown(refusal.place);
  // The Flows tab shows one line: the step, the file and what to do come first.
  const std::string fix = " Move or rename it, then run again.";
  // Tested before the general case, whose sentence names a source as well as a target.
  if (refusal.kind == Kind::exists && refusal.tool == "files_write") {
    return step + " would write over " + place + ", which already exists." + fix;
  }
  if (refusal.kind == Kind::exists) {
    return step + " would " + std::string(verb(refusal.tool)) + " " + shown(refusal.source) + " to " + place +
           ", which already exists." + fix;
  }
  // From here on the file is missing instead of in the way, so the advice is to put it back or
  // drop the step.
  const std::string putBack = " Put it back or delete step " + std::to_string(refusal.number) + ", then run again.";
  if (refusal.tool == "files_trash")
    return step + " would put " + place + " in the Trash, but it is not there." + putBack;
  return step + " would " + std::string(verb(refusal.tool)) + " " + place + ", which is not there." + putBack;
}

std::string forClient(const WorkflowFileCheck::Refusal& refusal, const std::string& workflowId) {
  const std::string step = "Step " + std::to_string(refusal.number) + " (" + refusal.tool + ")";
  // The one case whose edit sets overwrite instead of the refused argument, and it asks for the
  // user's confirmation first because the old file would be lost.
  if (refusal.kind == Kind::exists && refusal.tool == "files_write") {
    return step + " would write over " + refusal.place +
           ", which exists, and the step does not pass overwrite: true. Move that file away, or after the user "
           "confirms set overwrite with " +
           editCall(workflowId, refusal.number, "overwrite", "\"true\"") + ", then run again.";
  }
  // Starts with a comma because it continues the sentence of each case below. The new path is not
  // known here, so the call shows an ellipsis for it.
  const std::string change = ", or set " + refusal.argument + " with " +
                             editCall(workflowId, refusal.number, refusal.argument, "\u2026") + ", then run again.";
  if (refusal.kind == Kind::exists) {
    return step + " would " + std::string(verb(refusal.tool)) + " " + refusal.source + " to " + refusal.place +
           ", which exists. Move that file away" + change;
  }
  if (refusal.tool == "files_trash") {
    return step + " would move " + refusal.place + " to the Trash, but it does not exist. Put it back" + change;
  }
  return step + " would " + std::string(verb(refusal.tool)) + " " + refusal.place +
         ", which does not exist. Put it back" + change;
}

}  // namespace

std::string hidden(const Hidden& step, const std::string& workflowId, Reader reader) {
  const std::string number = std::to_string(step.number);
  if (reader == Reader::person) {
    // The step card's field is captioned with this label and shows "hidden when recorded".
    const std::string label = kit::flowArgumentLabel(step.argument);
    return "Step " + number + "'s " + label + " was hidden when recorded. Open step " + number +
           " below and fill it in, then run again.";
  }
  // The client sees the argument's own name and not its label, because that name is the key the
  // edit call needs.
  return "Step " + number + " (" + step.tool + ") needs " + step.argument +
         ", which was hidden when it was recorded. Set it with " +
         editCall(workflowId, step.number, step.argument, "\u2026") + " or in the Flows tab, then run again.";
}

// The workflow id serves only the client's edit calls; the person's text does without it.
std::string files(const WorkflowFileCheck::Refusal& refusal, const std::string& workflowId, Reader reader) {
  return reader == Reader::person ? forPerson(refusal) : forClient(refusal, workflowId);
}

}  // namespace nurlo::WorkflowRunRefusal
