// The byte layouts of the workflow folder's files. Saved documents, run logs
// and results are pretty-printed with every object's keys sorted; pending
// captures are compact. Dates are whole-second UTC texts ending in "Z".
// Decoding is all or nothing: one bad field makes the whole file unreadable.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "workflow/workflow_document.h"
#include "workflow/workflow_pending_capture.h"
#include "workflow/workflow_run_record.h"
#include "workflow/workflow_run_result.h"

namespace nurlo::WorkflowFiles {

// None when a number cannot be written (a time-out or period that is not
// finite); the file is then left as it was.
std::optional<std::string> encodeSaved(const WorkflowDocument& document);
std::optional<std::string> encodePending(const WorkflowDocument& document);
// The bytes of encodePending(), handed to `put` in pieces as they are made,
// the capture's long values never copied whole. False, having put nothing,
// where encodePending() gives none.
bool writePending(const WorkflowPendingCapture& capture, const std::function<void(std::string_view)>& put);
std::optional<std::string> encodeRuns(const std::vector<WorkflowRunRecord>& runs);
std::optional<std::string> encodeResult(const WorkflowRunResult& result);

// The error is a readable reason, e.g. "steps[0].timeout is missing".
std::expected<WorkflowDocument, std::string> decodeDocument(const std::string& bytes);
// The reason the decoders give for a file that is JSON nested deeper than
// they read, which is no corruption.
std::string tooDeepReason();
std::expected<std::vector<WorkflowRunRecord>, std::string> decodeRuns(const std::string& bytes);
std::expected<WorkflowRunResult, std::string> decodeResult(const std::string& bytes);

}  // namespace nurlo::WorkflowFiles
