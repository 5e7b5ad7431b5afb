#pragma once

// The execution of one version of a test sequence, case after case through
// the case wizard: its start page (SequenceStartPageGet) and the pages of the
// wizard (SequenceExecutionPost).
//
// As with a single case, the server keeps nothing between the pages. Every
// POST carries the sequence protocol ("seqProtocol") beside the case
// wizard's values, and "case" names the case (1 to m) the page belongs to.
// "version" chooses the sequence's version only; each of its cases runs in
// its newest version, whatever number of versions it has.
// Dispatch, with s = "step":
//
//   case 1 to m        the case flow runs that case (its start, step and
//                      summary pages and its save)
//   case 0, step 0     the start page of case 1
//   case 0, step 1,    303 to the sequence's page: the run is over
//   or case m + 1
//   anything else      the wizard's 404
//
// After each saved case the run goes on with the start page of the next
// case; after the last, the sequence protocol is saved and its summary
// shown. The server decides what a sequence protocol holds: before a case
// is saved, the posted protocol must name this sequence and version, and
// list exactly the case protocols of the cases before it, each of this
// project, of the case at its position, stored and part of no other
// sequence protocol; its precondition results must be those of the
// version; the time needed so far must be one the next page can read (not
// null while cases follow). Anything else is refused (403 for another sequence or
// project, 404 for a list of the wrong length, 400 otherwise) before
// anything is stored. Tester, number, date and result come from the
// session, the numbering, the clock and the stored case protocols.

#include "web/handler/execution/stores.h"
#include "web/handler/route.h"

namespace vnx::web::handler::execution {

// Checks the version "version" names (400), then shows the sequence's start
// page. Needs protocols.
Body SequenceStartPageGet(const Stores& stores);
// A run whose session ended on the way meets the 403 that offers the sign-in,
// so the wizard can keep its entries. Checks, in this order, the version
// (400), the meter's reading of the request, then dispatches as above. Needs
// protocols, caseProtocols, sequenceProtocols and cases.
Body SequenceExecutionPost(const Stores& stores);

}  // namespace vnx::web::handler::execution
