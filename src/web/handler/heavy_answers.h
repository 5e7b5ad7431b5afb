#pragma once

// The answers that read or print a whole project (the project's export,
// the JSON lists of its cases, sequences and protocols, the PDFs, and the
// pages built whole: the dashboard, the lists and their print views,
// memory_release.h) each need tens of megabytes while a piece of them is
// built, and clients may ask for many at once. Their routes are declared
// heavy in the route table (web/routing/routes.cpp), and nowhere else: the
// server runs them on the heavy threads, HeavyThreads() of them, whose line
// is shared fairly between clients (platform/http/handler_pool.h). So at
// most that many pieces are built at a time, the others wait in line, and
// one whose client goes meanwhile leaves the line without being built. A
// streamed answer builds each of its pieces in a task of those threads, not
// for its whole time, so that a slow client, which holds only its answer's
// one batch, holds up nobody; the batches of a list read ahead are tasks of
// the same threads (ReadAhead), within the places that the route table
// makes once for all its lists (NewPiecesReadAhead).

#include <cstddef>
#include <functional>
#include <memory>

#include "platform/base/turns.h"

namespace vnx::web::handler {

// The heavy threads: half the cores, at least two.
std::size_t HeavyThreads();

// Hands a piece read ahead to the heavy threads, as a next step of the
// heavy answer whose task calls it (its client's); false off them (the
// piece is then read when the list is sent).
bool ReadAhead(std::function<void()> task);

// The places of the batches read ahead and not yet sent, of all lists of
// a route table together (kPiecesHeldAheadPerThread for each heavy
// thread): some megabytes in all, however many clients read slowly or not
// at all. While they are all held, a list reads its next batch when it is
// sent. The route table makes them once and hands them to the lists'
// handlers (json::Stores::piecesAhead); a list holds them while any of its
// batches may still be read ahead, so that a list dropped at any time, even
// while the process ends, gives its places back to places still there.
inline constexpr std::size_t kPiecesHeldAheadPerThread = 4;
std::shared_ptr<platform::base::Turns> NewPiecesReadAhead();

}  // namespace vnx::web::handler
