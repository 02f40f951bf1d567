// The dialog in which the user decides about one held-back action: what
// would run and where, how risky and reversible it is, why they are asked,
// and the answers deny (the default), allow once, for the session, and
// always when a permanent grant is offered. It knows nothing of the service:
// its host forwards the answer and removes it.
#pragma once

#include <QWidget>
#include <functional>
#include <vector>

#include "kit/confirmation_request.h"
#include "ui/components/confirmation_card_model.h"
#include "ui/design/animation_clock.h"

class QInputEvent;
class QKeyEvent;
class QMouseEvent;
class QLabel;
class QLayout;
class QTextEdit;

namespace nurlo::ui {

class InputStamps;

class ConfirmationCard : public QWidget {
 public:
  using Answer = std::function<void(CardAnswer)>;

  // Keys are placed in time by `stamps`, the application's when none is given.
  ConfirmationCard(kit::ConfirmationRequest request, Answer answer, AnimationClock& clock,
                   QWidget* parent = nullptr, InputStamps* stamps = nullptr);

  const ConfirmationCardModel& model() const { return model_; }
  // While the emergency stop is on the card says so and offers the deny
  // alone. Answers whether that changed what it shows.
  bool setStopped(bool stopped);
  // The preview's text, which scrolls, when the request has a preview.
  QTextEdit* previewText() const { return previewText_; }
  // The card came up while another program had the keyboard, and left it
  // there: no answer takes a press until the person makes its window
  // active (the click that does so answers nothing, as a first click in an
  // inactive window on a Mac), and the arming time counts from then.
  void waitForActivation() { awaitingActivation_ = true; }
  bool awaitingActivation() const { return awaitingActivation_; }
  // Whether the card had been in front for its arming time when the
  // pointer was pressed.
  bool armedFor(const QMouseEvent& press);
  // A press on the card's window as it waits to be made active, or just
  // after it was: the display's stamp on the click that made it active,
  // from which its arming time runs whatever the main thread's delays.
  void pressedOn(const QMouseEvent& press);

  static constexpr int cardWidth = 520;
  static constexpr int previewMaxHeight = 280;
  // A fact's value taller than this scrolls in a box of that height, and a
  // longer one shows a part at a time, as the preview does.
  static constexpr int kLongFactHeight = 120;

  // Room kept between the card and the screen's edges, for its window's
  // frame and title bar.
  static constexpr int kScreenMargin = 80;

  // How long after the card takes the keyboard (it is made, its window
  // becomes active, or the focus comes from another window) its allowing
  // key does nothing: a key pressed then was meant for the window that had
  // the keyboard, as a browser's permission prompt takes it. Its allows
  // answer no press of the pointer for as long once it came to the front
  // (shown, or its window active again): a click meant for the window it
  // came over lands on whatever answer lies there.
  static constexpr double kArmingSeconds = 1.0;
  // A press this soon after the card was made active is the click that did.
  static constexpr double kActivatingSeconds = 0.5;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool event(QEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  // Drops a press on an answer while the card waits to be made active, and
  // one on an allow, held ones too, made before the card was armed for it.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  class CardBody;

  // Holds the card to the screen it is on, less its margin.
  void fitScreen();
  QWidget* buildHeader();
  QWidget* buildFacts();
  QWidget* buildLongFact(const CardFact& fact, int width);
  QWidget* buildPreview();
  QWidget* buildWhy();
  QLayout* buildAnswers(AnimationClock& clock);
  QWidget* buildControl(const CardControl& control, AnimationClock& clock, bool link);
  // Every answer goes through here: one the card no longer offers (a click
  // or a hold under way as the stop tripped) is dropped.
  void give(CardAnswer answer);
  void tookKeyboard();
  // Whether the card had held the keyboard for its arming time when the
  // key was pressed: a main thread busy as the keyboard came back takes a
  // key pressed at once only later.
  bool armedFor(const QKeyEvent& key);
  // Whether the input was made at least the arming time after `since`.
  bool armedSince(double since, const QInputEvent& input);

  ConfirmationCardModel model_;
  Answer answer_;
  AnimationClock& clock_;
  double keyboardSince_ = 0;
  double shownSince_ = 0;
  bool awaitingActivation_ = false;
  // The display's stamp on the click that last made the card active; none
  // before one did.
  unsigned long long activatingStamp_ = 0;
  InputStamps* stamps_ = nullptr;
  QTextEdit* previewText_ = nullptr;
  CardBody* body_ = nullptr;
  // How long the preview is, or the steps through its parts: beside the
  // answers, out of the part that scrolls.
  QWidget* previewFoot_ = nullptr;
  // What only an allow needs: its controls and the notes about them.
  std::vector<QWidget*> allowing_;
  QLabel* stopNote_ = nullptr;
};

}  // namespace nurlo::ui
