/*
 * Checks the words, controls and answers a confirmation card derives from a request. A test takes
 * a sample request, may change a few fields, then builds a ConfirmationCardModel and reads the
 * result; changes meant for a card come before it is built. Controls are compared through
 * titles(), which folds the hold requirement into the text, so one list shows order, wording and
 * hold together. The emergency stop is the one thing switched on a card already built. Answers
 * have two layers: no answer at all, and an empty CardAnswer, which is the deny.
 */
#include "ui/components/confirmation_card_model.h"

#include <gtest/gtest.h>

#include "testing/sample_requests.h"

namespace nurlo::ui {
namespace {

using Kind = CardControl::Kind;
using Lifetime = kit::Grant::Lifetime;

// Marks a control that needs a held press in its title and keeps the order of controls(), so
// comparing two lists fails on a wrong order or a missing hold as well as on a wrong word.
std::vector<std::string> titles(const ConfirmationCardModel& card) {
  std::vector<std::string> out;
  for (const auto& control : card.controls()) out.push_back(control.title + (control.needsHold ? " [hold]" : ""));
  return out;
}

// Whole lists are compared, so a grant too many fails as one too few does. The shell and cleanup
// cards end after the deny; the file card goes on with the two wider grants.
TEST(ConfirmationCardModel, ControlsOfTheThreeSamples) {
  struct Case {
    kit::ConfirmationRequest request;
    std::vector<std::string> controls;
    std::optional<std::string> permanentNote;
    bool holdNote;
  };
  const Case cases[] = {
      // Neither Shell's nor a cleanup's grant can outlast the call: no session answer.
      {testing::shellRequest(),
       {"Hold to allow once [hold]", "Don’t run it"},
       "Permanent grants are not offered for this",
       true},
      {testing::fileRequest(),
       {"Allow once", "Don’t do it", "Allow for this session", "Always allow moving files in ~/Downloads"},
       std::nullopt,
       false},
      {testing::cleanupRequest(),
       {"Hold to allow once [hold]", "Don’t run it"},
       "Permanent grants are not offered for this",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request.title);
    const ConfirmationCardModel card(c.request);
    EXPECT_EQ(titles(card), c.controls);
    EXPECT_EQ(card.permanentNote(), c.permanentNote);
    // Only the presence of the hold note is checked, not its words; it goes with the cards whose
    // allow needs a held press.
    EXPECT_EQ(card.holdNote().has_value(), c.holdNote);
    EXPECT_EQ(card.askingLine(), "Claude Code is asking. Nothing has happened yet.");
  }
}

// A grant allows the call as "allow once" does: on a request that needs a
// held press, every allow needs one, the grants keeping their words.
TEST(ConfirmationCardModel, AHoldRequestHoldsEveryAllow) {
  auto request = testing::fileRequest();
  // The file sample needs no hold by itself, so this flag is the one cause of the three hold marks
  // expected below. The deny stays a plain press.
  request.requiresHold = true;
  const ConfirmationCardModel card(request);
  EXPECT_EQ(titles(card),
            (std::vector<std::string>{"Hold to allow once [hold]", "Don’t do it", "Allow for this session [hold]",
                                      "Always allow moving files in ~/Downloads [hold]"}));
  // The longest grant stands last; the scope checks below read it through controls().back() and
  // depend on that order.
  EXPECT_EQ(card.controls().back().answer, Lifetime::persistent);
}

// A permanent grant names its scope whole up to a bound and in a bounded
// form beyond it, its start and its end; the Where fact holds it whole.
// Every text of the request shows its hidden characters as marks, and the
// card says so, naming the first a reader meets.
TEST(ConfirmationCardModel, ShowsTheRequestsTextsMarkedAndTheScopeBounded) {
  auto request = testing::fileRequest();
  // The 200 letters push the scope past its bound, and the right-to-left override sits near the
  // end, so the shortened title still has to show its mark.
  const std::string path = "/tmp/" + std::string(200, 'n') + "/\u202Ereport.txt";
  request.target = path;
  request.permanentScope = "this tool on " + path;
  request.why = "Because of \u200B" + path;
  const ConfirmationCardModel card(request);
  const std::string shownPath = "/tmp/" + std::string(200, 'n') + "/⟨U+202E⟩report.txt";
  EXPECT_EQ(card.facts()[2].value, shownPath);
  // The scope keeps 60 characters on either side of the ellipsis, counted as shown: "this tool on
  // /tmp/" is 18 and 42 letters make 60; 41 letters, the slash, the 8 characters of the mark and
  // the 10 of report.txt make 60 again. Were the hidden character counted as one, 48 letters would
  // stand at the end.
  EXPECT_EQ(card.controls().back().title,
            "Always allow this tool on /tmp/" + std::string(42, 'n') + "…" + std::string(41, 'n') + "/⟨U+202E⟩report.txt");
  EXPECT_EQ(card.why(), "Because of ⟨U+200B⟩" + shownPath);
  EXPECT_EQ(card.previewText(), *request.preview);
  ASSERT_TRUE(card.hiddenNote());
  // Two hidden characters are on this card, U+202E in the target and scope and U+200B in the
  // reason; the note must name the former.
  EXPECT_NE(card.hiddenNote()->find("⟨U+202E⟩"), std::string::npos) << *card.hiddenNote();

  // The other fields are made plain, so the mark expected in the note can come from the preview
  // alone.
  request.target = "~/Downloads";
  request.permanentScope = "moving files in ~/Downloads";
  request.why = "Plain.";
  request.preview = "echo \u2066hi";
  const ConfirmationCardModel preview(request);
  EXPECT_EQ(preview.previewText(), "echo ⟨U+2066⟩hi");
  EXPECT_EQ(preview.controls().back().title, "Always allow moving files in ~/Downloads");
  ASSERT_TRUE(preview.hiddenNote());
  EXPECT_NE(preview.hiddenNote()->find("⟨U+2066⟩"), std::string::npos);

  EXPECT_FALSE(ConfirmationCardModel(testing::fileRequest()).hiddenNote());
}

// A command padded with blanks shows what follows them, and the card says
// what the padding was, beside any hidden character it names.
TEST(ConfirmationCardModel, SaysACommandHoldsARunOfBlanksAndHowLong) {
  auto request = testing::shellRequest();
  request.preview = "ls" + std::string(1500, '\t') + "; rm -rf ~/Documents";
  const ConfirmationCardModel padded(request);
  EXPECT_EQ(padded.previewText(), "ls⟨1,500 tabs⟩; rm -rf ~/Documents");
  ASSERT_TRUE(padded.hiddenNote());
  EXPECT_NE(padded.hiddenNote()->find("⟨1,500 tabs⟩"), std::string::npos) << *padded.hiddenNote();
  // Tabs are named by a word in the run's mark, so no code point mark may appear in the note.
  EXPECT_EQ(padded.hiddenNote()->find("⟨U+"), std::string::npos) << *padded.hiddenNote();

  // The reason now holds a hidden character and the preview a run of blanks; the note must name
  // both, neither crowding out the other.
  request.why = "For \u202E.";
  request.preview = "ls" + std::string(300, '\n') + "rm -rf ~/Documents";
  const ConfirmationCardModel both(request);
  ASSERT_TRUE(both.hiddenNote());
  EXPECT_NE(both.hiddenNote()->find("⟨300 line feeds⟩"), std::string::npos) << *both.hiddenNote();
  EXPECT_NE(both.hiddenNote()->find("⟨U+202E⟩"), std::string::npos) << *both.hiddenNote();
}

// The note names as its example a mark the card shows: a character
// counted inside a run's mark is not one, and a long run of one character
// that draws nothing is counted as blanks are.
TEST(ConfirmationCardModel, TheNoteNamesMarksTheCardShows) {
  // Repeats a whole string, as the characters used here take several bytes in UTF-8 and the fill
  // constructor of std::string repeats a single char.
  auto times = [](std::string_view piece, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) text += piece;
    return text;
  };
  const std::string rm = "; rm -rf ~/Documents";
  struct Case {
    const char* name;
    std::string preview;
    std::string named;
  };
  // A run of one invisible character keeps its code point in the mark, while a mixed run gives a
  // total: 150 pairs make 300. In the split row, 100 times 60 spaces and the one added after them
  // make 6,001 spaces, with the 100 separators counted apart. The last row expects the U+202E that
  // stands alone, though fillers follow it.
  const Case cases[] = {
      {"Hangul fillers", "ls" + times("\u3164", 3000) + rm, "⟨3,000 × U+3164⟩"},
      {"next lines", "ls" + times("\u0085", 3000) + rm, "⟨3,000 × U+0085⟩"},
      {"fillers of two kinds", "ls" + times("\u3164\u115F", 150) + rm, "⟨300 hidden characters⟩"},
      {"spaces split by zero-width spaces", "ls" + times(std::string(60, ' ') + "\u200B", 100) + " " + rm,
       "⟨6,001 spaces, 100 hidden characters⟩"},
      {"a mark of its own and a run", "ls\u202E; " + times("\u3164", 9) + rm, "⟨U+202E⟩"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto request = testing::shellRequest();
    request.preview = c.preview;
    const ConfirmationCardModel card(request);
    EXPECT_NE(card.previewText().find("rm -rf"), std::string::npos);
    // The size is in bytes, marks included. U+3164 takes three bytes, so the first row's preview
    // would be over 9,000 if its run were not collapsed.
    EXPECT_LT(card.previewText().size(), 200u) << card.previewText();
    ASSERT_TRUE(card.hiddenNote());
    const std::string note = *card.hiddenNote();
    EXPECT_NE(note.find(c.named), std::string::npos) << note;
    // Every mark the note names stands in the preview as it is shown.
    for (size_t at = note.find("⟨"); at != std::string::npos; at = note.find("⟨", at + 1)) {
      // A closing bracket is three bytes long and find() gives its first, so its size is added to
      // take in the complete mark.
      const std::string mark = note.substr(at, note.find("⟩", at) + std::string_view("⟩").size() - at);
      EXPECT_NE(card.previewText().find(mark), std::string::npos) << mark << " in " << note;
    }
  }
}

TEST(ConfirmationCardModel, SaysHowManyLinesThePreviewHas) {
  auto request = testing::shellRequest();
  std::string lines = "ls\n";
  for (int i = 0; i < 300; ++i) lines += ":\n";
  request.preview = lines + "rm -rf ~/Documents";
  // One line for ls, 300 for the colons and a last one with no line feed after it make 302.
  EXPECT_EQ(ConfirmationCardModel(request).previewLength(), "302 lines — scroll to read them all");
  // A single line of 3,005 characters gets the scroll hint too, in the singular.
  request.preview = "echo " + std::string(3000, 'A');
  EXPECT_EQ(ConfirmationCardModel(request).previewLength(), "1 line — scroll to read it all");
  // Counted as shown: a run of line feeds is one mark on one line.
  request.preview = "ls" + std::string(3000, '\n') + "rm -rf ~/Documents\nls";
  // The 3,000 line feeds become one mark that breaks no line; the single line feed before the last
  // ls does, which gives two.
  EXPECT_EQ(ConfirmationCardModel(request).previewLength(), "2 lines — scroll to read them all");
}

TEST(ConfirmationCardModel, KeysAnswer) {
  struct Case {
    bool requiresHold;
    CardKey key;
    // Empty when the key does nothing; set but holding an empty CardAnswer when the key denies.
    // Mixing the two up would turn an ignored key into a refusal.
    std::optional<CardAnswer> answer;
  };
  // Return denies and Escape does nothing, hold or no hold. Command-Return allows once only where
  // no hold is needed; otherwise a key stroke would get round the held press.
  const Case cases[] = {
      {true, CardKey::returnKey, CardAnswer{}},  {true, CardKey::commandReturn, std::nullopt},
      {true, CardKey::escape, std::nullopt},     {false, CardKey::returnKey, CardAnswer{}},
      {false, CardKey::commandReturn, CardAnswer{Lifetime::once}}, {false, CardKey::escape, std::nullopt},
  };
  for (const auto& c : cases) {
    auto request = testing::fileRequest();
    request.requiresHold = c.requiresHold;
    EXPECT_EQ(ConfirmationCardModel(request).answerForKey(c.key), c.answer)
        << c.requiresHold << " " << static_cast<int>(c.key);
  }
}

// While the stop is on only the deny is offered or taken, by key too; the
// card says why.
TEST(ConfirmationCardModel, WhileStoppedOnlyTheDenyIsOfferedOrTaken) {
  // Not const: the stop is switched on this same card, and what it offers and takes must follow
  // without a new one being built.
  ConfirmationCardModel card(testing::fileRequest());
  EXPECT_EQ(card.stopNote(), std::nullopt);
  card.setStopped(true);
  std::vector<Kind> offered;
  for (const auto& control : card.controls()) {
    if (card.offers(control)) offered.push_back(control.kind);
  }
  EXPECT_EQ(offered, std::vector<Kind>{Kind::deny});
  // Asked apart from offers(), so that an allow is turned down as an answer too and not just left
  // off the buttons.
  for (auto lifetime : {Lifetime::once, Lifetime::session, Lifetime::persistent}) EXPECT_FALSE(card.takes(lifetime));
  EXPECT_TRUE(card.takes(std::nullopt));
  EXPECT_EQ(card.answerForKey(CardKey::commandReturn), std::nullopt);
  EXPECT_EQ(card.answerForKey(CardKey::returnKey), std::optional<CardAnswer>{CardAnswer{}});
  ASSERT_TRUE(card.stopNote());
  EXPECT_TRUE(card.stopNote()->starts_with("Emergency stop is on")) << *card.stopNote();
  // Lifting the stop brings the allow back by key and as an answer, so a stop leaves nothing
  // behind on the card.
  card.setStopped(false);
  EXPECT_EQ(card.answerForKey(CardKey::commandReturn), std::optional<CardAnswer>{Lifetime::once});
  EXPECT_TRUE(card.takes(Lifetime::once));
}

TEST(ConfirmationCardModel, RiskAndReversibilityWording) {
  struct Case {
    kit::RiskLevel risk;
    bool reversible;
    std::string symbol;
    Tint symbolTint;
    std::string deny;
    std::string reversibleText;
    std::string reversibleSymbol;
  };
  // The rows share one base request, so the change from folder to terminal comes with the risk and
  // reversibility set here, not with the kind of sample. Medium and low differ in the header tint
  // alone, which shows that the tint follows the risk.
  const Case cases[] = {
      {kit::RiskLevel::high, false, "terminal", SystemColor::red, "Don’t run it", "No. Assume it cannot be undone.",
       "xmark"},
      {kit::RiskLevel::medium, true, "folder", SystemColor::orange, "Don’t do it", "Yes — you can undo this",
       "checkmark"},
      {kit::RiskLevel::low, true, "folder", SystemColor::secondary, "Don’t do it", "Yes — you can undo this",
       "checkmark"},
  };
  for (const auto& c : cases) {
    auto request = testing::fileRequest();
    request.risk = c.risk;
    request.isReversible = c.reversible;
    const ConfirmationCardModel card(request);
    EXPECT_EQ(card.headerSymbol(), c.symbol);
    EXPECT_EQ(card.headerTint(), c.symbolTint);
    EXPECT_EQ(card.deny().title, c.deny);
    EXPECT_EQ(card.deny().answer, CardAnswer{});
    EXPECT_EQ(card.reversibleText(), c.reversibleText);
    EXPECT_EQ(card.reversibleSymbol(), c.reversibleSymbol);
    EXPECT_EQ(card.reversibleTint(), Tint{c.reversible ? SystemColor::green : SystemColor::red});
  }
}

TEST(ConfirmationCardModel, PreviewCaptionFactsAndPolicy) {
  auto request = testing::shellRequest();
  EXPECT_EQ(ConfirmationCardModel(request).previewCaption(), "The command, exactly as it will run");
  request.isCode = false;
  // An empty policy keeps its label, trailing space included, rather than dropping the line.
  request.policy = "";
  const ConfirmationCardModel card(request);
  EXPECT_EQ(card.previewCaption(), "What it would touch");
  EXPECT_EQ(card.policyLine(), "Policy: ");
  request.preview.reset();
  EXPECT_FALSE(ConfirmationCardModel(request).hasPreview());
  const std::vector<std::pair<std::string, std::string>> expected{
      {"Client", "Claude Code"}, {"Exact action", "Shell · zsh -c · timeout 10s"}, {"Where", "~/Developer/nurlo"}};
  // Turned into pairs so that one comparison covers labels, values and their order; Where must
  // stay third, as the scope test reads it by index.
  std::vector<std::pair<std::string, std::string>> facts;
  for (const auto& fact : card.facts()) facts.emplace_back(fact.label, fact.value);
  EXPECT_EQ(facts, expected);
}

}  // namespace
}  // namespace nurlo::ui
