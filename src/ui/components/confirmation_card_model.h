// Everything the confirmation card shows and offers for one request: its
// texts, which answers it offers, which of them need a held press, and what
// the keyboard does. The card itself keeps no state.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kit/confirmation_request.h"
#include "kit/grant.h"
#include "support/hidden_characters.h"
#include "ui/design/system_color.h"

namespace nurlo::ui {

// An answer: a lifetime allows, none denies.
using CardAnswer = std::optional<kit::Grant::Lifetime>;

enum class CardKey { returnKey, commandReturn, escape };

struct CardFact {
  std::string label;  // "Client", "Exact action", "Where"
  std::string value;
};

struct CardControl {
  enum class Kind { deny, allowOnce, allowSession, allowPersistent };
  Kind kind;
  std::string title;
  CardAnswer answer;
  bool needsHold = false;
};

class ConfirmationCardModel {
 public:
  explicit ConfirmationCardModel(kit::ConfirmationRequest request);

  const kit::ConfirmationRequest& request() const { return request_; }

  std::string headerSymbol() const;  // "terminal" for high risk, else "folder"
  Tint headerTint() const;
  std::string askingLine() const;  // "<client> is asking. Nothing has happened yet."
  // The request's own texts are shown with each hidden character as its
  // mark ("⟨U+202E⟩"): a direction override would show a command other
  // than the one that runs. The whole target is the "Where" fact's.
  std::vector<CardFact> facts() const;
  // Said when any text of the request holds a hidden character, or a run
  // shown as one mark, naming the first of each as the card shows it.
  std::optional<std::string> hiddenNote() const;

  std::string reversibleText() const;
  std::string reversibleSymbol() const;
  Tint reversibleTint() const;

  bool hasPreview() const { return request_.preview.has_value(); }
  // The preview as shown, its hidden characters marked.
  const std::string& previewText() const { return preview_; }
  std::string previewCaption() const;
  // Said under a preview longer than its box shows: how many lines it has,
  // "302 lines — scroll to read them all".
  std::string previewLength() const;
  std::string why() const;

  std::string policyLine() const;  // "Policy: " and the policy

  // Row 1 then row 2, in the card's order: allow once (or its hold), deny;
  // allow for the session; always allow, when offered. On a request that
  // needs a held press every allow needs one. The permanent grant names its
  // scope in a bounded form, its middle left out of a long one, so it fits
  // the card whatever it covers.
  std::vector<CardControl> controls() const;
  const CardControl& deny() const;
  // The note in place of the permanent answer when none is offered.
  std::optional<std::string> permanentNote() const;
  std::optional<std::string> holdNote() const;

  // What a key press answers, when it answers at all: Return denies, and
  // Command-Return allows once. A request that needs a hold never allows
  // from a key, nor does any while the stop is on.
  std::optional<CardAnswer> answerForKey(CardKey key) const;

  // While the emergency stop is on, an allow could not take effect (its
  // asker may be suspended and not yet have seen the stop): the card says
  // so and offers the deny alone.
  void setStopped(bool stopped) { stopped_ = stopped; }
  bool stopped() const { return stopped_; }
  std::optional<std::string> stopNote() const;
  // Whether the card offers the control, and takes the answer, now.
  bool offers(const CardControl& control) const { return !stopped_ || control.kind == CardControl::Kind::deny; }
  bool takes(const CardAnswer& answer) const { return !stopped_ || !answer; }

 private:
  // Characters of a long scope the permanent grant's title keeps of its
  // start and of its end.
  static constexpr size_t kScopeHead = 60;
  static constexpr size_t kScopeTail = 60;

  kit::ConfirmationRequest request_;
  std::string preview_;
  std::optional<char32_t> firstHidden_;
  std::optional<HiddenCharacters::Run> firstRun_;
  std::vector<CardControl> controls_;
  bool stopped_ = false;
};

}  // namespace nurlo::ui
