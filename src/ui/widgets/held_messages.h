// Qt's messages held back while the application object is made: trying a
// display that cannot be used makes Qt say so, plugin by plugin, before it
// falls back, and the user is better served by the one line that tells them
// what to do than by those.
#pragma once

#include <QString>
#include <QtGlobal>
#include <string>
#include <vector>

namespace nurlo::ui {

class HeldMessages {
 public:
  // Holds every message from here on.
  HeldMessages();
  // Lets messages through again, releasing what was held.
  ~HeldMessages();

  // Forgets what was held so far.
  void drop();

 private:
  struct Message {
    QtMsgType type;
    std::string category;
    QString text;
  };
  static void hold(QtMsgType type, const QMessageLogContext& context, const QString& text);

  QtMessageHandler previous_ = nullptr;
  std::vector<Message> held_;
};

}  // namespace nurlo::ui
