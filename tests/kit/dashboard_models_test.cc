// The dashboard's shared values: raw texts, stable identifiers, equality and
// the folder rule's display path.
#include <gtest/gtest.h>

#include <unordered_set>

#include "kit/activity_entry.h"
#include "kit/activity_kind.h"
#include "kit/agent_status.h"
#include "kit/folder_rule.h"
#include "kit/gallery_report_reason.h"
#include "kit/grant.h"
#include "kit/mcp_client.h"
#include "kit/on_device_chat_message.h"
#include "kit/risk_level.h"
#include "kit/session_snapshot.h"
#include "kit/tool_descriptor.h"
#include "kit/uuid.h"

namespace nurlo::kit {
namespace {

// Holds the dashboard's value types to the exact texts, identifiers and comparisons that other
// code can depend on. Enumerations go from text to case and back, and refuse near misses. The
// value tests mostly copy an object, change one member and compare, which shows what equality,
// hashes and identifiers take in; an identifier may stay the same where equality sees a
// difference. The folder rule's path is checked as a table of path and home pairs.
TEST(StableUuid, IsTwoFnvHashesOfTheBytesAsTheyAre) {
  EXPECT_EQ(Uuid::stable("").text(), "CBF29CE4-8422-2325-9E37-79B97F4A7C15");
  // One 64-bit hash fills the first three groups and the other fills the last two. No version or
  // variant bits are stamped in, so changing the layout or a hash changes every identifier made
  // from the same text.
  EXPECT_EQ(Uuid::stable("abc").text(), "E71FA219-0541-574B-09E0-885C0C03D09B");
  EXPECT_EQ(Uuid::stable("a").text(), "AF63DC4C-8601-EC8C-22C0-4A334B91791C");
  EXPECT_EQ(Uuid::stable("abc"), Uuid::stable("abc"));
  EXPECT_NE(Uuid::stable("abc"), Uuid::stable("ABC"));
  EXPECT_NE(Uuid::stable("caf\u00e9"), Uuid::stable("cafe\u0301"));  // no normalisation
  EXPECT_NE(std::hash<Uuid>{}(Uuid::stable("a")), std::hash<Uuid>{}(Uuid::stable("b")));
}

TEST(DashboardEnumerations, OnlyRawTextsConvert) {
  EXPECT_EQ(agentStatusFrom("ready"), AgentStatus::ready);
  EXPECT_EQ(riskLevelFrom("low"), RiskLevel::low);
  EXPECT_EQ(galleryReportReasonFrom("spam"), GalleryReportReason::spam);
  EXPECT_EQ(activityKindFrom("policyDenial"), ActivityKind::policyDenial);
  // The raw text of a tool rule is the sentence shown to people, not the enumerator's name, which
  // is why "strictOnly" is refused below. Rewording that sentence also changes what converts.
  EXPECT_EQ(toolRuleFrom("Asks in Strict"), ToolDescriptor::Rule::strictOnly);
  EXPECT_EQ(chatRoleFrom("user"), OnDeviceChatMessage::Role::user);
  EXPECT_FALSE(agentStatusFrom("Ready"));
  EXPECT_FALSE(riskLevelFrom("LOW"));
  EXPECT_FALSE(galleryReportReasonFrom("Spam"));
  EXPECT_FALSE(galleryReportReasonFrom("Spam or misleading"));
  EXPECT_FALSE(toolRuleFrom("strictOnly"));
  EXPECT_FALSE(toolRuleFrom("asks in strict"));
  EXPECT_FALSE(chatRoleFrom("User"));
  EXPECT_FALSE(activityKindFrom("Blocked"));
}

TEST(DashboardEnumerations, CasesLabelsAndSymbols) {
  // Asserted rather than expected, because front() and back() on an empty list would be undefined.
  // The count also guards the loops below, which can't notice a case left out of the list.
  ASSERT_EQ(agentStatuses().size(), 11u);
  EXPECT_EQ(agentStatuses().front(), AgentStatus::offline);
  EXPECT_EQ(agentStatuses().back(), AgentStatus::emergencyStopped);
  ASSERT_EQ(activityKinds().size(), 9u);
  EXPECT_EQ(activityKinds().back(), ActivityKind::error);
  // The parentheses around the vector keep the macro from splitting its arguments at the commas
  // inside the braces.
  EXPECT_EQ(riskLevels(), (std::vector{RiskLevel::low, RiskLevel::medium, RiskLevel::high}));
  EXPECT_EQ(galleryReportReasons(), (std::vector{GalleryReportReason::spam, GalleryReportReason::harassment,
                                                 GalleryReportReason::illegal, GalleryReportReason::other}));
  // Each listed status must survive the trip to text and back, and just three of them count as
  // live.
  for (AgentStatus status : agentStatuses()) {
    EXPECT_EQ(agentStatusFrom(toString(status)), status);
    EXPECT_EQ(isLive(status),
              status == AgentStatus::acting || status == AgentStatus::waiting || status == AgentStatus::verifying)
        << toString(status);
  }
  for (ActivityKind kind : activityKinds()) EXPECT_EQ(activityKindFrom(toString(kind)), kind);
  // Two statuses share a symbol, so the symbol alone can't tell them apart.
  EXPECT_EQ(symbolName(AgentStatus::failed), symbolName(AgentStatus::confirmationRequired));
  EXPECT_EQ(label(AgentStatus::emergencyStopped), "Stopped");
  EXPECT_EQ(label(ActivityKind::policyDenial), label(AgentStatus::blocked));
  EXPECT_EQ(symbolName(ActivityKind::policyDenial), "lock.slash");
  EXPECT_EQ(label(RiskLevel::medium), "MEDIUM");
  EXPECT_EQ(toString(ToolDescriptor::Rule::perSession), "Asks once a session");
  EXPECT_EQ(label(GalleryReportReason::other), "Something else");
}

// Everything but the state is fixed, so when two of these clients differ, the state is the reason.
MCPClient client(MCPClient::State state) { return {"cursor", "Cursor", "stdio", std::move(state)}; }

TEST(DashboardValues, EqualityIsMemberwise) {
  EXPECT_NE(client(MCPClient::Error{"a"}), client(MCPClient::Error{"b"}));
  EXPECT_EQ(client(MCPClient::Connected{}), client(MCPClient::Connected{}));
  EXPECT_NE(client(MCPClient::Connected{}), client(MCPClient::ConfiguredOffline{}));
  // The two "a" errors collapse into one element, which needs a hash that agrees with equality;
  // the "b" error stays apart, leaving 2.
  std::unordered_set<MCPClient> clients = {client(MCPClient::Error{"a"}), client(MCPClient::Error{"a"}),
                                           client(MCPClient::Error{"b"})};
  EXPECT_EQ(clients.size(), 2u);

  ActivityEntry entry;
  entry.id = Uuid::stable("audit-1");
  // The same key appears twice and order matters: swapping Safari and Mail makes a different
  // entry. A map in place of this list would lose both properties.
  entry.details = {{"App", "Safari"}, {"App", "Mail"}};
  ActivityEntry swapped = entry;
  std::swap(swapped.details[0], swapped.details[1]);
  EXPECT_NE(entry, swapped);
  ActivityEntry captured = entry;
  captured.captureId = "C1";
  EXPECT_NE(entry, captured);
  EXPECT_EQ(entry, ActivityEntry(entry));

  Grant grant{Uuid::stable("s/g"), "Type in Notes", "type_text", Grant::Lifetime::session};
  SessionSnapshot session{
      Uuid::stable("s"), client(MCPClient::Connected{}), {}, {}, {}, {}, 3, 0, AgentStatus::ready, {grant}};
  SessionSnapshot changed = session;
  // The snapshot was copied with its grants, so this leaves the original alone, and equality has
  // to look inside the list to see the change.
  changed.grants[0].lifetime = Grant::Lifetime::persistent;
  EXPECT_NE(session, changed);
  // The two grants differ in nothing but lifetime, so the hash must take it in.
  EXPECT_NE(std::hash<Grant>{}(grant), std::hash<Grant>{}(changed.grants[0]));

  ToolDescriptor shell{"Shell", "System", "Run a command", RiskLevel::high, true, ToolDescriptor::Rule::always,
                       {},      true};
  ToolDescriptor off = shell;
  // Switching a tool off keeps its identifier, which is its name, but makes it unequal: the same
  // tool in a changed state.
  off.isEnabled = false;
  EXPECT_EQ(shell.id(), "Shell");
  EXPECT_EQ(shell.id(), off.id());
  EXPECT_NE(shell, off);
}

TEST(FolderRule, DisplayPathAbbreviatesTheHomeFolder) {
  struct Case {
    const char* path;
    const char* home;
    const char* shown;
  };
  // Home must match whole path components, so "/Users/meg" isn't under "/Users/me". A home ending
  // in a slash shortens only a path equal to it, so callers should pass it without one. An empty
  // home shortens nothing, though an empty prefix would fit any path. Letter case counts.
  const Case cases[] = {
      {"/Users/me", "/Users/me", "~"},
      {"/Users/me/Documents", "/Users/me", "~/Documents"},
      {"/Users/meg", "/Users/me", "/Users/meg"},
      {"/Volumes/Data", "/Users/me", "/Volumes/Data"},
      {"/Users/me/", "/Users/me/", "~"},
      {"/Users/me/Documents", "/Users/me/", "/Users/me/Documents"},
      {"/Users/me/Documents", "", "/Users/me/Documents"},
      {"/users/me/Documents", "/Users/me", "/users/me/Documents"},
  };
  for (const Case& c : cases) {
    FolderRule rule{c.path, FolderRule::Kind::allowed, false, {}};
    EXPECT_EQ(rule.displayPath(c.home), c.shown) << c.path << " with home " << c.home;
  }
  // Both rules have the same path, and the letter in front, a or p, keeps their identifiers apart.
  FolderRule allowed{"/p", FolderRule::Kind::allowed, true, {}};
  FolderRule protectedRule{"/p", FolderRule::Kind::protected_, true, "Keys"};
  EXPECT_EQ(allowed.id(), "a:/p");
  EXPECT_EQ(protectedRule.id(), "p:/p");
}

}  // namespace
}  // namespace nurlo::kit
