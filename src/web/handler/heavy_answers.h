#pragma once

// The answers that read or print a whole project (the project's export,
// the JSON lists of its cases, sequences and protocols, the PDFs, and the
// pages built whole: the dashboard and the lists, memory_release.h) each
// need tens of megabytes while a piece of them is built, and clients may
// ask for many at once. They take turns: at most HeavyAnswers().AtOnce() pieces are
// built at a time, the others wait in line (never refused). A streamed
// answer takes a turn for each piece it builds, not for its whole time, so
// that a slow client, which holds only its answer's one batch, holds up
// nobody.
//
//   platform::base::Turns::Turn turn = HeavyAnswers().Take();  // may wait
//   build the piece;                                           // turn ends

#include "platform/base/turns.h"

namespace vnx::web::handler {

// Half the cores, at least two.
platform::base::Turns& HeavyAnswers();

}  // namespace vnx::web::handler
