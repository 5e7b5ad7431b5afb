#pragma once

// The protocols of one test as JSON, for the protocol list's script:
//
//   GET …/protocols/testcases/:testcase          CaseProtocolsGet      DisplayProject
//   GET …/protocols/testsequences/:testsequence  SequenceProtocolsGet  DisplayProject
//
// Every protocol of the test, of all its versions, newest first by
// execution date; status 200 and no content type of its own.

#include <memory>

#include "platform/http/handler.h"
#include "web/handler/stores.h"

namespace vnx::web::handler::json {

platform::http::Handler CaseProtocolsGet(std::shared_ptr<const CaseProtocolLister> protocols);
platform::http::Handler SequenceProtocolsGet(std::shared_ptr<const SequenceProtocolLister> protocols);

}  // namespace vnx::web::handler::json
