#include "ui/widgets/held_messages.h"

#include <QString>
#include <cstdio>

namespace nurlo::ui {

namespace {

// Messages come on the thread that makes the application object, which holds
// this until it is done.
HeldMessages* holder = nullptr;

}  // namespace

HeldMessages::HeldMessages() {
  holder = this;
  previous_ = qInstallMessageHandler(&HeldMessages::hold);
}

HeldMessages::~HeldMessages() {
  qInstallMessageHandler(previous_);
  holder = nullptr;
  for (const auto& message : held_) {
    QMessageLogContext context;
    context.category = message.category.c_str();
    if (previous_) {
      previous_(message.type, context, message.text);
    } else {
      std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(message.type, context, message.text)));
    }
  }
}

void HeldMessages::drop() { held_.clear(); }

void HeldMessages::hold(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (!holder) return;
  holder->held_.push_back({type, context.category ? context.category : "", text});
}

}  // namespace nurlo::ui
