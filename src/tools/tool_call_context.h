// What travels with one tool call from the gateway down to the tool: the
// calling session, whether a workflow is being replayed, whether text from
// outside may have chosen the call, and the call's cancellation. Passed explicitly, never kept in globals or thread-locals,
// because a call hops threads.
#pragma once

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "security/judged_places.h"

namespace nurlo {

struct ToolCallContext {
  // The session the call belongs to; none means the process's current one.
  std::optional<std::string> sessionID;
  // On while a workflow is replayed: the recorder keeps nothing and results
  // keep their record text. Nested calls inherit it.
  bool replaying = false;
  // Requested by the emergency stop or by the client's cancellation of the
  // call; tools look at it in their sleeps and polling waits.
  std::stop_token stop;
  // On when the caller chose this call after reading text nobody vouches for
  // (what a window or a web page shows), which may have been written to
  // steer it: policy then asks the user before anything that acts, and no
  // grant stands in for the answer. Nested calls inherit it.
  bool afterOutsideText = false;
  // The canonical places policy judged the call by (its path arguments, where
  // they lead and what they name), and whether it judged the call as one
  // carrying hidden places across the home folder's edge. A file tool reaches
  // a hidden place of the home folder only at one of them, and carries one
  // across only so judged: a link changed, or a folder filled, after the
  // judgement can't lead it where nobody was asked about. Not inherited.
  JudgedPlaces judgedPlaces;
  // Requested once the caller's client has left (before `stop`): a question
  // asked for the call is answered for nobody, and withdrawn. Not inherited.
  std::stop_token askerGone;
  // Once the tool has run: why the server stopped the call (its client left
  // while it ran), when it did, so that it answers how far it got with those
  // words rather than as cancelled by its client. The first look settles it:
  // a stop after that changes nothing of the answer. Not inherited.
  std::function<std::optional<std::string>()> stoppedByServer;
  // For a call that will not begin: why the server stopped it (its client
  // gone, its session ended), as a reason to be read before "before the call
  // began", when it did; none when its client cancelled it. Not inherited.
  std::function<std::optional<std::string>()> stoppedBeforeItBegan;
};

}  // namespace nurlo
