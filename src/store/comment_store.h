#pragma once

// The comments on test cases and sequences, in the table "comment" that the
// record Comment defines (synchronised at start-up). Every statement runs on
// the engine by itself, but for the insert, which checks in the same write
// that its test is not deleted. Deleted comments carry a deletion time and
// are never read; the comments of a deleted test are removed from the table.

#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

#include "domain/comment/comment.h"
#include "domain/id/id.h"
#include "domain/project/project.h"
#include "domain/test/case.h"
#include "domain/test/sequence.h"
#include "domain/user/user.h"
#include "platform/base/result.h"

namespace vnx::store {

namespace base = vnx::platform::base;

// The test a comment belongs to: a test case or a test sequence, or nothing,
// which every operation refuses. It refers to the record it is made from
// (nothing is copied), so it lives only as long as the call it is given to.
class CommentedTest {
 public:
  CommentedTest() = default;
  CommentedTest(const domain::test::Case& c) : case_(&c) {}                            // NOLINT: implicit by design
  CommentedTest(const domain::test::Sequence& s) : sequence_(&s) {}                    // NOLINT: implicit by design
  CommentedTest(const std::variant<domain::test::Case, domain::test::Sequence>& test)  // NOLINT: implicit by design
      : case_(std::get_if<domain::test::Case>(&test)), sequence_(std::get_if<domain::test::Sequence>(&test)) {}

  const domain::test::Case* AsCase() const { return case_; }
  const domain::test::Sequence* AsSequence() const { return sequence_; }

 private:
  const domain::test::Case* case_ = nullptr;
  const domain::test::Sequence* sequence_ = nullptr;
};

inline constexpr const char* kCommentTestInsertError = "Error while casting test to case or sequence for Id generation";
inline constexpr const char* kCommentTestReadError =
    "Error while casting test to case or sequence or testId for Id generation";

// Who reads the comments, for the parts of a comment that depend on the
// reader: the project the author's role is looked up in, and the user who
// asks. Either may be absent; the records belong to the caller.
struct CommentReader {
  const domain::project::Project* Project = nullptr;
  const domain::user::User* User = nullptr;
};

class CommentAdder {
 public:
  virtual ~CommentAdder() = default;
  // Stores a new comment on the test by the author: its test's row id, kind
  // and newest version number and the author's name are set, creation and
  // update time are now; the generated id and the times are written back.
  // A test that is deleted (or no longer stored) is a GoneError, and
  // nothing is written.
  virtual base::Result<void> InsertComment(domain::comment::Comment& comment, CommentedTest test,
                                           const domain::user::User& author) const = 0;
};

class Comments : public CommentAdder {
 public:
  // The comment with its author and the author's role in the project (none
  // without a project or membership). For an unknown or deleted id, and,
  // given a project, for a comment on a test of another project, a record
  // holding only the id.
  virtual base::Result<domain::comment::Comment> GetComment(int64_t id,
                                                            const domain::project::Project* project) const = 0;
  // The test's comments in the order they were written. With a reader,
  // each has its author, the author's role in the reader's project and the
  // reader's user as requester; without, they come as stored.
  virtual base::Result<std::vector<domain::comment::Comment>> GetCommentsForTest(CommentedTest test,
                                                                                 const CommentReader* reader) const = 0;
  // Writes the comment's row by id: the non-empty texts and numbers, both
  // flags, and the update time now (also written back). An id that no
  // comment has (also one whose test was deleted) is a GoneError.
  virtual base::Result<void> UpdateComment(domain::comment::Comment& comment) const = 0;
  // Removes the test's comments from the table.
  virtual base::Result<void> DeleteCommentsForTest(CommentedTest test) const = 0;
  // The edit of a comment's text: writes the text as it is (an empty one
  // too, which UpdateComment would leave as stored), the edit flag and the
  // update time now (also written back). An id that no comment has (also
  // one whose test was deleted) is a GoneError.
  virtual base::Result<void> UpdateCommentText(domain::comment::Comment& comment) const = 0;
};

}  // namespace vnx::store
