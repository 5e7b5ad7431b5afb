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
#include "web/handler/creation/stores.h"
#include "web/handler/route.h"

namespace vnx::web::handler::creation {

// Stores the comment (a test deleted meanwhile is 404, any other failure the
// 500 page "Not yet recognized error!") and answers with its fragment.
Body CaseCommentPut(const Stores& stores);      // comments
Body SequenceCommentPut(const Stores& stores);  // comments

}  // namespace vnx::web::handler::creation
