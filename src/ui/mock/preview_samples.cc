/*
 * Builds the sample data the mock service starts from. Samples returned by reference are
 * function-local statics: the first call builds them, and their random ids and times relative to
 * the clock then stay the same for the rest of the process. Each fixture reads the clock for
 * itself, so times in different fixtures are relative to slightly different moments. The samples
 * also refer to one another: the session and the requests embed a client row, and activity entries
 * name the pending workflow they were captured into.
 */
#include "ui/mock/preview_samples.h"

#include <chrono>
#include <cstdlib>
#include <utility>

#include "ui/mock/random_uuid.h"

namespace nurlo::ui::PreviewSamples {
namespace {

using Clock = std::chrono::system_clock;
using std::chrono::seconds;
using kit::ActivityEntry;
using kit::ActivityKind;
using kit::RiskLevel;
using kit::WorkflowArgumentSnapshot;
using kit::WorkflowStepSnapshot;

kit::MCPClient row(std::string id, std::string name, std::string detail, kit::MCPClient::State state) {
  return {std::move(id), std::move(name), std::move(detail), std::move(state)};
}

// Newlines go between the lines and not after the last, so "a" and "b" give "a\nb". A flag decides
// this rather than a test for empty text, so that an empty first line would still get its newline.
std::string joinLines(std::initializer_list<const char*> lines) {
  std::string text;
  bool first = true;
  for (const char* line : lines) {
    if (!first) text += '\n';
    text += line;
    first = false;
  }
  return text;
}

// Fills in what the sample requests have in common: a new random id and Claude Code as the client
// that asks.
kit::ConfirmationRequest request(std::string title, std::string action, std::string target, RiskLevel risk,
                                 bool reversible, std::string preview, bool isCode, std::string why,
                                 std::string policy, std::optional<std::string> permanentScope, bool hold) {
  // Only a request that offers a lasting grant can be allowed for the session.
  const bool grantable = permanentScope.has_value();
  // The initializers run in order and permanentScope is moved from before the last one, so
  // grantable was worked out beforehand and does not rest on a moved-from optional.
  return {randomUuid(),      claudeCode(),     std::move(title), std::move(action), std::move(target),
          risk,              reversible,       std::move(preview), isCode,          std::move(why),
          std::move(policy), std::move(permanentScope), hold, grantable};
}

WorkflowStepSnapshot step(int64_t number, std::string plain, std::string call,
                          std::vector<WorkflowArgumentSnapshot> arguments = {}) {
  // The fixed false marks the step as not depending on coordinates, which is why the sample
  // workflows pass 0 as their coordinate count.
  return {number, std::move(plain), std::move(call), false, std::move(arguments)};
}

// Both the latest run and the last result of the sample workflow use this text, so the two cannot
// drift apart.
const std::string& holdingsText() {
  static const std::string text = joinLines({"My Holdings — 16 Aug", "AAPL   142 sh   +1.84%   +$612.40",
                                             "NVDA    60 sh   +2.31%   +$498.10", "MSFT    75 sh   -0.42%    -$96.75",
                                             "Day gain    +$1,013.75", "Total gain  +$18,442.10  (+12.6%)"});
  return text;
}

}  // namespace

std::string home() {
  const char* value = std::getenv("HOME");
  // getenv returns null for an unset variable, and a std::string must not be built from a null
  // pointer.
  return value ? value : "";
}

// The client list and the live session both use this row, so they describe the same client.
const kit::MCPClient& claudeDesktop() {
  static const kit::MCPClient client =
      row("claude-desktop", "Claude Desktop", "stdio · ~/Library/Application Support/Claude", kit::MCPClient::Connected{});
  return client;
}

// Shared by the client list and the confirmation requests.
const kit::MCPClient& claudeCode() {
  static const kit::MCPClient client =
      row("claude-code", "Claude Code", "stdio · claude mcp add", kit::MCPClient::Connected{});
  return client;
}

// Builds a new vector on each call. Between them the rows show four states: connected, configured
// but offline, not configured, and an error that carries its own text.
std::vector<kit::MCPClient> clientRows() {
  return {
      row("apple-intelligence", "Apple Intelligence", "On this Mac · Live", kit::MCPClient::Connected{}),
      claudeDesktop(),
      claudeCode(),
      row("cursor", "Cursor", "~/.cursor/mcp.json", kit::MCPClient::ConfiguredOffline{}),
      row("chatgpt", "ChatGPT desktop", "Settings → MCP servers → STDIO", kit::MCPClient::NotConfigured{}),
      row("generic", "Generic MCP client", "Wrong binary path at 09:12", kit::MCPClient::Error{"Connection error"}),
      row("codex", "Codex", "~/.codex/config.toml", kit::MCPClient::NotConfigured{}),
      row("ollama", "Ollama", "Local models", kit::MCPClient::NotConfigured{}),
      row("manual", "Manual", "Custom MCP client", kit::MCPClient::NotConfigured{}),
  };
}

const kit::SessionSnapshot& liveSession() {
  // The lambda runs once, on the first call, so later callers get the same session id and the same
  // grant ids.
  static const kit::SessionSnapshot session = [] {
    kit::SessionSnapshot value;
    value.id = randomUuid();
    value.client = claudeDesktop();
    // 252 seconds is 4 minutes 12 seconds, so the session looks well under way when first shown.
    // The start is then fixed and its age keeps growing.
    value.startedAt = Clock::now() - seconds(252);
    value.controlledApp = "Safari";
    value.currentActionLabel = "👆 Pressing “Send”";
    value.actionCount = 24;
    value.coordinateFallbacks = 1;
    value.status = kit::AgentStatus::acting;
    // One grant of each lifetime, persistent and session, so that a screen has both to show.
    value.grants = {{randomUuid(), "Press and type in Safari", "Safari", kit::Grant::Lifetime::persistent},
                    {randomUuid(), "~/Downloads, read only", "~/Downloads", kit::Grant::Lifetime::session}};
    return value;
  }();
  return session;
}

// The bare booleans are, in order, reversible, isCode and hold: this request cannot be undone,
// previews code and wants a hold. Without a permanent scope it cannot be allowed for the session
// either. The first preview line ends in a backslash, so the two lines form one shell command.
const kit::ConfirmationRequest& shellRequest() {
  static const kit::ConfirmationRequest value = request(
      "Run a command in the shell?", "Shell · zsh -c · timeout 10s", "~/Developer/nurlo", RiskLevel::high, false,
      joinLines({"curl -fsSL https://get.example.com/nurlo/setup.sh \\",
                 "  -H \"Authorization: Bearer ••••••••\" | sh"}),
      true, "Shell always asks, on every preset, and cannot be granted permanently.", "Tools → Shell → Always asks",
      std::nullopt, true);
  return value;
}

// The counterpart to shellRequest: reversible, with a plain text preview and no hold. It is the
// only sample request with a permanent scope, and so the only one whose grantable flag is true.
const kit::ConfirmationRequest& fileRequest() {
  static const kit::ConfirmationRequest value = request(
      "Move 2 files to the Trash?", "Move to Trash (not delete)", "~/Downloads", RiskLevel::medium, true,
      joinLines({"~/Downloads/invoice-draft-3.pdf   412 KB", "~/Downloads/screenshot.png   1.8 MB"}), false,
      "Anything that changes files asks first, on every preset except Developer.",
      "Folders → ~/Downloads is read only for this session", "moving files in ~/Downloads", false);
  return value;
}

// The three amounts add up to the figure in the title and the preview: 8.1 + 3.2 + 1.1 = 12.4 GB,
// so changing one means changing both totals. The empty strings produce blank lines between the
// blocks. It is marked as not reversible because one of its three parts, emptying the Trash,
// cannot be undone.
const kit::ConfirmationRequest& cleanupRequest() {
  static const kit::ConfirmationRequest value = request(
      "Free 12.4 GB on this Mac?", "Clean Xcode DerivedData, Homebrew cache, Empty Trash", "This Mac · 3 locations",
      RiskLevel::high, false,
      joinLines({"Disk free now: 64.2 GB", "Would reclaim about 12.4 GB:", "",
                 "• Xcode DerivedData  8.1 GB  (rebuilds itself)", "  ~/Library/Developer/Xcode/DerivedData",
                 "  Build products. The next build recreates them.", "• Homebrew cache  3.2 GB  (rebuilds itself)",
                 "  ~/Library/Caches/Homebrew", "  Downloaded bottles. Homebrew will fetch them again if needed.",
                 "• Empty Trash  1.1 GB  (cannot undo)", "  ~/.Trash",
                 "  Permanent. Items in Trash cannot be restored after this.", "",
                 "Not touched: Documents, Desktop, photos, Mail, messages, passwords."}),
      false, "A scan already ran. Allow once applies only the list above. Deny leaves the disk unchanged.",
      "Staged verification — each cleanup asks again", std::nullopt, true);
  return value;
}

const std::vector<ActivityEntry>& activityFixture() {
  static const std::vector<ActivityEntry> entries = [] {
    // One clock reading dates all the entries, so the gaps between them are exact.
    const auto now = Clock::now();
    // `ago` counts seconds back from that reading: 120 places an entry two minutes before it. The
    // string arguments that may be missing are optionals, and each entry gets its own random id.
    auto entry = [&](int ago, ActivityKind kind, const char* tool, const char* summary, std::optional<std::string> app,
                     const char* client, RiskLevel risk, ActivityEntry::Result result, bool fallback,
                     std::optional<std::string> verification, std::optional<std::string> explanation,
                     std::vector<std::pair<std::string, std::string>> details, std::optional<std::string> capture) {
      return ActivityEntry{randomUuid(), now - seconds(ago), kind,         tool,
                           summary,      std::move(app),     client,       risk,
                           result,       fallback,           std::move(verification), std::move(explanation),
                           std::move(details), std::move(capture)};
    };
    using R = ActivityEntry::Result;
    // Must equal the id of the workflow in pendingWorkflowFixture. The first three entries carry
    // it, which ties them to that capture; the others have none.
    const std::string capture = "captured-iterm-cleanup";
    // Listed newest first. Kind, result and fallback flag are given separately and have to agree:
    // the click is a coordinateFallback with the flag true, and the refused read is a policyDenial
    // with a blocked result.
    return std::vector<ActivityEntry>{
        entry(0, ActivityKind::semanticAction, "apps_launch", "Opened iTerm", "iTerm2", "Claude Code", RiskLevel::low,
              R::done, false, std::nullopt, std::nullopt, {{"Tool", "apps_launch"}}, capture),
        entry(2, ActivityKind::semanticAction, "Wait", "Waited 2.0s", std::nullopt, "Claude Code", RiskLevel::low,
              R::done, false, std::nullopt, std::nullopt, {{"Tool", "Wait"}}, capture),
        entry(4, ActivityKind::semanticAction, "Type", "Typed a command into iTerm2", "iTerm2", "Claude Code",
              RiskLevel::medium, R::done, false, std::nullopt, std::nullopt, {{"Tool", "Type"}}, capture),
        entry(120, ActivityKind::semanticAction, "press_element", "Pressed “Send”", "Safari", "Claude Desktop",
              RiskLevel::low, R::done, false, "diff_window confirmed the expected change", std::nullopt,
              {{"Tool", "press_element"}, {"Target", "AXButton “Send”"}}, std::nullopt),
        entry(124, ActivityKind::coordinateFallback, "Click", "Clicked at (612, 344)", "Safari", "Claude Desktop",
              RiskLevel::medium, R::done, true, std::nullopt, std::nullopt,
              {{"Why the fallback", "The element reported no AXPress action"}}, std::nullopt),
        entry(180, ActivityKind::policyDenial, "read_text", "Read ~/Documents/tax", "Finder", "Claude Code",
              RiskLevel::high, R::blocked, false, std::nullopt, "Folders → only allowed folders may be read",
              {{"Decision", "Blocked before the file was opened. Nothing was read."}}, std::nullopt),
    };
  }();
  return entries;
}

const std::vector<kit::SystemPermission>& permissionFixture() {
  using State = kit::SystemPermission::State;
  // The rows differ on purpose-relevant points: Accessibility alone has true in fourth place, two
  // are denied and one was not requested yet, and speech has no settings address, so a screen must
  // cope without one.
  static const std::vector<kit::SystemPermission> permissions = {
      {"ax", "Accessibility", "person.crop.circle", true, State::denied,
       "Accessibility lets your assistant see and operate other apps you already have open — for example clicking a "
       "button in Safari after you approve the action.",
       "Naming and acting on elements in any app you have not blocked.", "nothing works at all.",
       "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility"},
      {"screen", "Screen Recording", "rectangle.inset.filled", false, State::denied,
       "Screen Recording is used only when you or your assistant takes a screenshot — for example to show the "
       "assistant what is currently on the display.",
       "The Screenshot tool.", "an agent reads the accessibility tree instead, which is usually better.",
       "x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture"},
      {"speech", "Speech Recognition", "mic", false, State::notRequested,
       "Speech Recognition transcribes system audio on this Mac only when you turn that feature on — for example to "
       "summarise a meeting playing through the speakers.",
       "On-device transcription when audio is enabled.", "audio tools stay unavailable.", std::nullopt},
  };
  return permissions;
}

const std::vector<kit::ToolDescriptor>& toolFixture() {
  static const std::vector<kit::ToolDescriptor> tools = [] {
    const auto now = Clock::now();
    using Rule = kit::ToolDescriptor::Rule;
    // The rows cover the rules never, perSession and always. The optional time is set for the
    // first three tools and empty for the last three. The two bare booleans vary independently:
    // Shell has false and then true, record_workflow has false twice.
    return std::vector<kit::ToolDescriptor>{
        {"inspect_window", "Observation", "Lists a window’s buttons, fields and their state.", RiskLevel::low, true,
         Rule::never, now - seconds(12), true},
        {"press_element", "Accessibility actions", "Presses a button, menu item or link.", RiskLevel::low, true,
         Rule::never, now, true},
        {"Click", "Input by coordinate", "Clicks a pixel position.", RiskLevel::medium, true, Rule::never,
         now - seconds(4), true},
        {"Screenshot", "Observation", "Captures the whole screen as an image.", RiskLevel::medium, true,
         Rule::perSession, std::nullopt, true},
        {"Shell", "Shell", "Runs a command or an AppleScript and returns its output.", RiskLevel::high, false,
         Rule::always, std::nullopt, true},
        {"record_workflow", "Workflows", "Records a sequence you can replay.", RiskLevel::medium, false, Rule::always,
         std::nullopt, false},
    };
  }();
  return tools;
}

const std::vector<kit::WorkflowSnapshot>& workflowFixture() {
  static const std::vector<kit::WorkflowSnapshot> workflows = [] {
    const auto now = Clock::now();
    // As a std::string it can be joined to the literals in step 3, so the step's text, call and
    // argument all carry the same address.
    const std::string address = kPortfolioAddress;
    // The numbers are written by hand and must run from 1 without gaps, because the service finds
    // a step by number in one operation and by position in others.
    std::vector<WorkflowStepSnapshot> steps = {
        step(1, "Open Google Chrome", "apps_launch name=Google Chrome", {{"name", "Google Chrome", false}}),
        step(2, "Look at Google Chrome", "inspect_application name=Google Chrome", {{"name", "Google Chrome", false}}),
        step(3, "Open " + address, "navigate AXWindow \"Google Chrome\" url=" + address, {{"url", address, false}}),
        step(4, "Wait for My Holdings", "wait_for_element AXWindow \"Google Chrome\" title=My Holdings"),
        step(5, "Press My Holdings", "press_element AXRadioButton \"My Holdings\""),
        step(6, "Wait for Hide holdings", "wait_for_element title=Hide holdings"),
        step(7, "Read Stock Portfolio Management", "read_text AXWebArea \"Stock Portfolio Management\""),
    };
    using T = kit::WorkflowRunTrigger;
    // Newest first and 3600 seconds apart, in keeping with the hourly schedule: 600, 4200, 7800
    // and 11400 seconds ago. The failed run stops at 4 instead of 7, matching the step its text
    // names.
    std::vector<kit::WorkflowRunSnapshot> runs = {
        {now - seconds(600), true, 7, "read_text", T::scheduled, 8420, holdingsText()},
        {now - seconds(4200), true, 7, "read_text", T::scheduled, 7980,
         joinLines({"My Holdings — 16 Aug", "Day gain    +$402.10"})},
        {now - seconds(7800), false, 4, "wait_for_element", T::scheduled, 10240,
         "Step 4 wait_for_element failed: “My Holdings” never appeared."},
        {now - seconds(11400), true, 7, "read_text", T::manual, 8110,
         joinLines({"My Holdings — 15 Aug", "Day gain    -$88.20"})},
    };
    // The last run was 600 seconds ago and the next is 3000 seconds ahead, together the 3600
    // seconds of an hourly schedule.
    kit::WorkflowScheduleSnapshot schedule{kit::WorkflowScheduleKind::hourly, true, now + seconds(3000),
                                           now - seconds(600), std::nullopt};
    // The counts are passed by hand, so 7 and 0 must follow the steps above if those change. The
    // result step is 7, the read_text step, and the last result repeats the time and text of the
    // newest run.
    return std::vector<kit::WorkflowSnapshot>{kit::WorkflowSnapshot(
        "yahoo-finance-portfolio", "Check Yahoo Finance portfolio", now - seconds(3600), 7, 0, std::move(steps),
        std::nullopt, 7, kit::WorkflowResultSnapshot{now - seconds(600), true, 7, "read_text", holdingsText()},
        schedule, std::move(runs))};
  }();
  return workflows;
}

const std::vector<kit::WorkflowSnapshot>& pendingWorkflowFixture() {
  static const std::vector<kit::WorkflowSnapshot> workflows = [] {
    // The typed text appears only as a redaction marker, in the call as well as in the argument.
    // That argument is the only one here whose flag is true.
    std::vector<WorkflowStepSnapshot> steps = {
        step(1, "Open iTerm", "apps_launch name=iTerm", {{"name", "iTerm", false}}),
        step(2, "Wait", "Wait seconds=2.0", {{"seconds", "2.0", false}}),
        step(3, "Type", "Type app=iTerm2 text=[redacted 27]",
             {{"app", "iTerm2", false}, {"text", "[redacted 27]", true}}),
    };
    // The id has to match the capture id in activityFixture. "Claude Code" is the origin, which
    // acceptPendingWorkflow drops on saving. There is no result and no run, and the schedule is
    // off.
    return std::vector<kit::WorkflowSnapshot>{kit::WorkflowSnapshot(
        "captured-iterm-cleanup", "Open iTerm — 16 Aug 01:58", Clock::now() - seconds(120), 3, 0, std::move(steps),
        "Claude Code", std::nullopt, std::nullopt, kit::WorkflowScheduleSnapshot::off(), {})};
  }();
  return workflows;
}

const std::vector<kit::FolderRule>& folderFixture() {
  static const std::vector<kit::FolderRule> folders = [] {
    // The home folder is read once, when the list is first built, so a later change of HOME does
    // not reach these rules.
    const std::string h = home();
    using K = kit::FolderRule::Kind;
    // The first rule allows the home folder as a whole, and the protected paths inside it are the
    // exceptions. Only the tax folder has false in third place; the blocked read in the activity
    // sample concerns the same folder. The enumerator is spelled protected_ because `protected` is
    // a keyword.
    return std::vector<kit::FolderRule>{
        {h, K::allowed, true, std::nullopt},
        {h + "/.nurlo", K::protected_, true,
         "This server's own config, grants and audit log — writable state would let a client widen its own "
         "permissions."},
        {h + "/.ssh", K::protected_, true, "Credentials."},
        {h + "/.zshrc", K::protected_, true,
         "Runs code at next login or next shell, which is the same as running code now."},
        {h + "/Documents/tax", K::protected_, false, std::nullopt},
    };
  }();
  return folders;
}

// Ids and time are constants rather than random or relative to the clock, so each call returns an
// equal post, in this process or another.
kit::GalleryPost galleryPost() {
  return {"seed-focus",
          "creator-noor",
          "Noor Halden",
          "Focus Safari on the docs tab",
          "Activate Safari and bring the Docs tab forward.",
          Clock::time_point(seconds(1'700'000'000))};
}

}  // namespace nurlo::ui::PreviewSamples
