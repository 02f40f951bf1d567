/*
 * Prepares a confirmation request for display and decides which answers it can take. The
 * constructor does the one-off work: it marks the preview, looks for the first hidden character
 * and run, and builds the list of controls; the other methods read those results or word a text
 * from the request on demand. Only the stop flag changes afterwards. It never alters the list, so
 * a view has to ask offers about each control and takes about each answer, and the allows come
 * back once the stop is lifted.
 */
#include "ui/components/confirmation_card_model.h"

#include <algorithm>

#include "support/hidden_characters.h"
#include "support/middle_elision.h"
#include "support/number_text.h"
#include "ui/design/model_tints.h"

namespace nurlo::ui {

using Lifetime = kit::Grant::Lifetime;

ConfirmationCardModel::ConfirmationCardModel(kit::ConfirmationRequest request) : request_(std::move(request)) {
  if (request_.preview) preview_ = HiddenCharacters::marked(*request_.preview);
  // In the card's order, so the note names the first mark a reader meets.
  const std::string none;
  // The raw texts are searched, not preview_, where the characters already stand as marks. An
  // absent text points at the empty string, so the loop needs no null check.
  const std::string* texts[] = {&request_.action, &request_.target, request_.preview ? &*request_.preview : &none,
                                &request_.why, request_.permanentScope ? &*request_.permanentScope : &none};
  for (const std::string* text : texts) {
    // Once set, neither is overwritten, so the earliest text wins. The two are sought separately
    // and may come from different texts.
    if (!firstHidden_) firstHidden_ = HiddenCharacters::first(*text);
    if (!firstRun_) firstRun_ = HiddenCharacters::firstRun(*text);
  }
  const bool hold = request_.requiresHold;
  // "Allow once" turns into the hold button. The grants keep their links'
  // look and words, but on such a request they too act only on a completed
  // hold: a grant allows this call as surely as "allow once" does. A
  // request whose grant must not outlast the call is not grantable and
  // offers neither.
  controls_.push_back({CardControl::Kind::allowOnce, hold ? "Hold to allow once" : "Allow once", Lifetime::once, hold});
  // needsHold stays false: refusing takes a plain press even where every allow needs a hold.
  controls_.push_back({CardControl::Kind::deny, request_.isReversible ? "Don’t do it" : "Don’t run it", std::nullopt});
  if (request_.grantable) {
    controls_.push_back({CardControl::Kind::allowSession, "Allow for this session", Lifetime::session, hold});
  }
  if (request_.permanentScope) {
    // Marked first and shortened second, so a hidden character in the parts that stay is seen as
    // its mark. The limits therefore count the marked text, in which one hidden character takes up
    // several.
    const std::string scope =
        MiddleElision::elided(HiddenCharacters::marked(*request_.permanentScope), kScopeHead, kScopeTail);
    controls_.push_back({CardControl::Kind::allowPersistent, "Always allow " + scope, Lifetime::persistent, hold});
  }
}

std::string ConfirmationCardModel::headerSymbol() const {
  return request_.risk == kit::RiskLevel::high ? "terminal" : "folder";
}

Tint ConfirmationCardModel::headerTint() const { return tint(request_.risk); }

std::string ConfirmationCardModel::askingLine() const {
  return request_.client.name + " is asking. Nothing has happened yet.";
}

std::vector<CardFact> ConfirmationCardModel::facts() const {
  return {{"Client", request_.client.name},
          {"Exact action", HiddenCharacters::marked(request_.action)},
          {"Where", HiddenCharacters::marked(request_.target)}};
}

std::optional<std::string> ConfirmationCardModel::hiddenNote() const {
  std::string note;
  if (firstHidden_) {
    note =
        "This question holds characters that show as nothing or turn the text around them. Each is shown as a "
        "mark, such as " +
        HiddenCharacters::mark(*firstHidden_) + ", and every line reads from left to right in the order it will run.";
  }
  if (firstRun_) {
    // An empty note means no hidden character was found, so this sentence has to open the note
    // instead of adding to it.
    note += note.empty() ? "This question holds" : " It also holds";
    note += firstRun_->blanks ? " a run of blanks that would push what follows out of sight."
                              : " a long run of characters that show as nothing, which would push what follows "
                                "out of sight.";
    note += " Each such run is shown as one mark that counts it, such as " + firstRun_->mark + ".";
  }
  if (note.empty()) return std::nullopt;
  return note;
}

std::string ConfirmationCardModel::reversibleText() const {
  return request_.isReversible ? "Yes — you can undo this" : "No. Assume it cannot be undone.";
}

std::string ConfirmationCardModel::reversibleSymbol() const { return request_.isReversible ? "checkmark" : "xmark"; }

Tint ConfirmationCardModel::reversibleTint() const {
  return request_.isReversible ? SystemColor::green : SystemColor::red;
}

std::string ConfirmationCardModel::previewCaption() const {
  return request_.isCode ? "The command, exactly as it will run" : "What it would touch";
}

std::string ConfirmationCardModel::previewLength() const {
  // Two newlines make 3 lines, and an empty preview counts as 1.
  const auto lines = static_cast<size_t>(std::ranges::count(preview_, '\n')) + 1;
  if (lines == 1) return "1 line — scroll to read it all";
  return NumberText::grouped(lines) + " lines — scroll to read them all";
}

std::string ConfirmationCardModel::why() const { return HiddenCharacters::marked(request_.why); }

std::string ConfirmationCardModel::policyLine() const { return "Policy: " + request_.policy; }

std::vector<CardControl> ConfirmationCardModel::controls() const { return controls_; }

// The result of find is used unchecked because the constructor gives every card a deny. The
// reference points into controls_, so it must not outlive the model.
const CardControl& ConfirmationCardModel::deny() const {
  return *std::ranges::find(controls_, CardControl::Kind::deny, &CardControl::kind);
}

// Tests the same field as the constructor does for the permanent control, so a card has either
// that control or this note.
std::optional<std::string> ConfirmationCardModel::permanentNote() const {
  if (request_.permanentScope) return std::nullopt;
  return "Permanent grants are not offered for this";
}

std::optional<std::string> ConfirmationCardModel::holdNote() const {
  if (!request_.requiresHold) return std::nullopt;
  return "Allowing this one needs a held press, so it cannot fire from a tap.";
}

std::optional<std::string> ConfirmationCardModel::stopNote() const {
  if (!stopped_) return std::nullopt;
  return "Emergency stop is on, so this can’t be allowed. Press Start on Live to allow actions again.";
}

// There are two layers of optional here: an empty outer one means the key does nothing, while a
// full outer one holding an empty answer is a deny.
std::optional<CardAnswer> ConfirmationCardModel::answerForKey(CardKey key) const {
  switch (key) {
    // Denying works even while the stop is on or a hold is needed.
    case CardKey::returnKey: return deny().answer;
    case CardKey::commandReturn:
      if (request_.requiresHold || stopped_) return std::nullopt;
      return CardAnswer{Lifetime::once};
    // Escape is not a deny: it leaves the request unanswered.
    case CardKey::escape: return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace nurlo::ui
