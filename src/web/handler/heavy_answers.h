#pragma once

// The answers that read or print a whole project (the project's export,
// the JSON lists of its cases, sequences and protocols, the PDFs, and the
// pages built whole: the dashboard, the lists and their print views,
// memory_release.h) each need tens of megabytes while a piece of them is
// built, and clients may ask for many at once. They take turns: at most
// HeavyAnswers().AtOnce() pieces are built at a time, the others wait in
// line; one whose client goes meanwhile leaves the line (Take with the
// request's ClientGone). A streamed answer takes a turn for each piece it
// builds, not for its whole time, so that a slow client, which holds only
// its answer's one batch, holds up nobody. A turn is taken before the
// answer's first read of the store, the read of a list's keys included.
//
//   platform::base::Turns::Turn turn = HeavyAnswers().Take(r.ClientGone());  // may wait
//   if (!turn.Held()) return Abandoned();                                   // nobody to answer
//   build the piece;                                                        // turn ends
//
// They run on handler threads of their own, too (the routes declare them
// heavy, web/routing): however many clients ask for them, the other pages
// keep their threads.

#include <cstddef>

#include "platform/base/turns.h"
#include "platform/base/workers.h"

namespace vnx::web::handler {

// Half the cores, at least two.
platform::base::Turns& HeavyAnswers();

// The threads that read the batches of the streamed lists ahead, shared by
// every list: as many as the heavy answers have turns, since each batch is
// read in one of them, so that more threads would only wait.
platform::base::Workers& ReadAheadThreads();

// The batches read ahead and not yet sent, of all lists together
// (kPiecesHeldAheadPerThread for each read-ahead thread): some megabytes in
// all, however many clients read slowly or not at all. While they are all
// held, a list reads its next batch when it is sent.
inline constexpr std::size_t kPiecesHeldAheadPerThread = 4;
platform::base::Turns& PiecesReadAhead();

}  // namespace vnx::web::handler
