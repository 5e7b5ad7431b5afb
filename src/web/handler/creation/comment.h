#pragma once

// A new comment on a test case or sequence: PUT on the test's page
// (…/testcases/:testcase/ or …/testsequences/:testsequence/) with the form
// value "commentText", taken as sent (it may be empty). The comment is
// written against the test's newest version by the signed-in user, with
// the user's role in the project; the answer is the comment's fragment,
// which the page script inserts into the list.
//
// The fragment is written by WriteComment (web/handler/comment_fragment.h),
// which also answers the editing of a comment.

#include "domain/comment/comment.h"
#include "platform/base/result.h"
#include "platform/http/handler.h"
#include "web/handler/creation/stores.h"

namespace vnx::web::handler::creation {

// Checks, in this order: a signed-in user and the test (500, empty body),
// DisplayProject (403); then stores the comment (a failure is the 500 page
// "Not yet recognized error!") and answers with its fragment.
platform::http::Handler CaseCommentPut(const Stores& stores);      // comments
platform::http::Handler SequenceCommentPut(const Stores& stores);  // comments

}  // namespace vnx::web::handler::creation
