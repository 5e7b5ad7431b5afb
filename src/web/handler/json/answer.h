#pragma once

// How the JSON endpoints answer: the document typed application/json, and
// what a reader may see of it.
//
// The documents carry records of other people: the testers of a version
// (with their e-mail addresses) and the testers of protocols. A tester's
// e-mail is shown only to that tester and to administrators (the writers
// are handed domain::user::UserForReader), and the name of whoever ran a
// protocol marked anonymous is never shown (protocols are written through
// ProtocolJson), so that a public project's JSON does not hand every
// visitor its testers' addresses and names.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "domain/test/case.h"
#include "domain/test/protocol.h"
#include "domain/test/sequence.h"
#include "domain/user/user.h"
#include "platform/base/json.h"
#include "platform/base/result.h"
#include "platform/base/turns.h"
#include "platform/http/request.h"
#include "platform/http/response.h"
#include "web/handler/stores.h"

namespace vnx::web::handler::json {

// The entity tag of a document: a quoted hash of its text. A client that
// read a list with its tag sends it back in "If-Match" with the list it
// changed, so that a list changed by someone else meanwhile is refused
// instead of overwritten.
std::string DocumentTag(const platform::base::Json& document);
inline constexpr const char* kTagHeader = "ETag";
inline constexpr const char* kIfMatchHeader = "If-Match";

// Status 200 with the document as body, typed application/json.
void WriteJson(platform::http::ResponseWriter& w, const platform::base::Json& document);
// The same for a document already written as text.
void WriteJsonText(platform::http::ResponseWriter& w, std::string text);
// A list of protocols in the order of the reader that `open` gives (newest
// first), each written through ProtocolJson: a list longer than one piece
// is streamed, read a batch at a time (the next while the last is written
// and sent), each read and each write a task of the heavy threads (its
// route is heavy), the reader opened (its keys read) with the first batch.
// An error of the opening or the first batch is returned before anything
// is written, for the caller to answer. The batches read ahead take their
// places of `held` (json::Stores::piecesAhead).
template <class P>
using ProtocolsOpen = std::function<platform::base::Result<std::unique_ptr<store::ProtocolReader<P>>>()>;
platform::base::Result<void> WriteProtocols(platform::http::ResponseWriter& w, const platform::http::Request& r,
                                            const std::shared_ptr<platform::base::Turns>& held,
                                            const ProtocolsOpen<domain::test::CaseExecutionProtocol>& open);
platform::base::Result<void> WriteProtocols(platform::http::ResponseWriter& w, const platform::http::Request& r,
                                            const std::shared_ptr<platform::base::Turns>& held,
                                            const ProtocolsOpen<domain::test::SequenceExecutionProtocol>& open);

}  // namespace vnx::web::handler::json
