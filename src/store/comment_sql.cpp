#include "store/comment_rows.h"
#include "store/comment_sql.h"

#include <cassert>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "platform/orm/query.h"
#include "store/case_rows.h"
#include "store/comment_table.h"
#include "store/database.h"
#include "store/gone_error.h"
#include "store/sequence_rows.h"
#include "store/user_rows.h"

namespace vnx::store {

using base::Error;
using base::Result;
using domain::comment::Comment;
using domain::id::TestKind;
using domain::test::Case;
using domain::test::Sequence;

std::shared_ptr<commentsSql> GetCommentStore(std::shared_ptr<orm::Engine> e) {
  return std::make_shared<commentsSql>(std::move(e));
}

namespace {

// Comments that are not marked deleted; a zero time counts as no mark.
constexpr const char* kNotDeleted = "(deleted_at IS NULL OR deleted_at = '0001-01-01 00:00:00')";

struct testRef {
  int64_t rowID = 0;
  TestKind kind = TestKind::Sequence;
  int32_t newestVersionNr = 0;
};

// The column is_case of the comments of a test of that kind.
int64_t isCaseColumn(TestKind kind) { return kind == TestKind::Case ? 1 : 0; }

std::optional<testRef> resolve(const CommentedTest& test) {
  if (const Case* c = test.AsCase()) {
    return testRef{c->Id, TestKind::Case, c->TestCaseVersions.empty() ? 0 : c->TestCaseVersions.front().VersionNr};
  }
  if (const Sequence* s = test.AsSequence()) {
    return testRef{s->Id, TestKind::Sequence, s->SequenceVersions.empty() ? 0 : s->SequenceVersions.front().VersionNr};
  }
  return std::nullopt;
}

// The time written into the comment's columns, as it reads back.
base::Time now() { return base::Time::Now().Truncate(); }

// Sets the author (an empty user when the account is gone) and the
// author's role in the project.
void setAuthor(Comment& c, domain::user::User author, const domain::project::Project* project) {
  const domain::project::Role* role = domain::project::GetRole(project, &author);
  c.AuthorRole = role ? std::optional<domain::project::Role>(*role) : std::nullopt;
  c.Author = std::move(author);
}

// Fills in the author from the users row named by AuthorId (an empty user
// when there is none) and the author's role in the project.
Result<void> lazyLoad(orm::Handle& h, Comment& c, const domain::project::Project* project) {
  auto row = getUserRow(h, c.AuthorId);
  if (!row) return std::move(row).Err();
  setAuthor(c, row->has_value() ? userFromRow(**row) : domain::user::User{}, project);
  return {};
}

// The test's comments not marked deleted, by id, each with the users row
// its AuthorId names joined in: one statement for the whole list, however
// many comments and authors it has. An author whose account is gone joins
// no row and reads as the empty user, as lazyLoad gives it.
Result<std::vector<Comment>> commentsWithAuthors(orm::Handle& h, const testRef& ref,
                                                 const domain::project::Project* project) {
  const auto& commentColumns = commentTable().Columns();
  const auto& userColumns = userTable().Columns();
  std::string select;
  for (const auto& col : commentColumns) {
    if (!select.empty()) select += ", ";
    select += "c." + orm::QuoteIdentifier(col.Name());
  }
  for (const auto& col : userColumns) select += ", u." + orm::QuoteIdentifier(col.Name());
  const std::string sql = fmt::format(
      "SELECT {} FROM {} c LEFT JOIN {} u ON u.name = c.author_id WHERE c.test_id = ? AND c.is_case = ? AND "
      "(c.deleted_at IS NULL OR c.deleted_at = '0001-01-01 00:00:00') ORDER BY c.id ASC",
      select, commentTable().QuotedName(), userTable().QuotedName());
  // The users row's id comes first among its columns: NULL there means no
  // row was joined.
  const int firstUserColumn = static_cast<int>(commentColumns.size());
  std::vector<Comment> comments;
  auto scanned = h.Scan(
      sql, {orm::Value(ref.rowID), orm::Value(isCaseColumn(ref.kind))}, [&](const orm::Cursor& row) -> Result<void> {
        Comment& c = comments.emplace_back();
        for (std::size_t i = 0; i < commentColumns.size(); ++i) {
          if (auto r = commentColumns[i].Load(c, row, static_cast<int>(i)); !r) {
            return base::Errorf("reading column {} of comment: {}", commentColumns[i].Name(), r.Err().Message());
          }
        }
        domain::user::User author;
        if (row.Type(firstUserColumn) != orm::StoredType::kNull) {
          userRow user;
          for (std::size_t i = 0; i < userColumns.size(); ++i) {
            const int column = firstUserColumn + static_cast<int>(i);
            if (auto r = userColumns[i].Load(user, row, column); !r) {
              return base::Errorf("reading column {} of users: {}", userColumns[i].Name(), r.Err().Message());
            }
          }
          author = userFromRow(user);
        }
        setAuthor(c, std::move(author), project);
        return {};
      });
  if (!scanned) return std::move(scanned).Err();
  return comments;
}

// Whether the test of the reference is stored and not deleted: a case row
// with versions, a sequence row.
Result<bool> testIsLive(orm::Handle& h, const testRef& ref) {
  if (ref.kind == TestKind::Case) return caseHasVersions(h, ref.rowID);
  auto row = getSequenceRowByID(h, ref.rowID);
  if (!row) return std::move(row).Err();
  return row->has_value();
}

Error deletedTestError(const CommentedTest& test) {
  if (const Case* c = test.AsCase()) return deletedCaseError(c->Name);
  return deletedSequenceError(test.AsSequence()->Name);
}

}  // namespace

Result<void> commentsSql::InsertComment(Comment& comment, CommentedTest test, const domain::user::User& author) const {
  auto ref = resolve(test);
  if (!ref) return Error(kCommentTestInsertError);
  Comment row = comment;
  row.Id = 0;
  row.TestId = ref->rowID;
  row.TestVersionNr = ref->newestVersionNr;
  row.IsCase = ref->kind == TestKind::Case;
  row.AuthorId = author.Name;
  row.CreatedAt = now();
  row.UpdatedAt = row.CreatedAt;
  row.DeletedAt.reset();
  // The test and the insert are one write: a comment never outlives the
  // deletion of its test, which removes the comments it finds.
  auto inserted = orm::InTransaction(*e_, orm::TxKind::kWrite, [&](orm::Transaction& tx) -> Result<void> {
    auto live = testIsLive(tx, *ref);
    if (!live) return std::move(live).Err();
    if (!*live) return deletedTestError(test);
    return orm::Insert(tx, commentTable(), row);
  });
  if (!inserted) return inserted;
  comment = std::move(row);
  return {};
}

Result<Comment> commentsSql::GetComment(int64_t id, const domain::project::Project* project) const {
  orm::Where where = orm::Where().Eq("id", id).Sql(kNotDeleted);
  if (project != nullptr) {
    // A comment on a test of another project is none of this project's:
    // it reads as unknown, so that no request below one project reaches
    // the comments of another.
    where.Sql(
        "test_id IN (SELECT t.id FROM (SELECT id, project_id, 1 AS is_case FROM test_cases UNION ALL "
        "SELECT id, project_id, 0 FROM test_sequences) t JOIN projects p ON p.id = t.project_id "
        "JOIN owners o ON o.id = p.owner_id WHERE t.is_case = comment.is_case AND o.name = ? AND p.name = ?)",
        {orm::Value(project->Owner.Actor()), orm::Value(project->Name)});
  }
  auto found = orm::First(*e_, commentTable(), where);
  if (!found) return std::move(found).Err();
  Comment c;
  if (found->has_value()) {
    c = std::move(**found);
  } else {
    c.Id = id;
  }
  if (auto r = lazyLoad(*e_, c, project); !r) return std::move(r).Err();
  return c;
}

Result<std::vector<Comment>> commentsSql::GetCommentsForTest(CommentedTest test, const CommentReader* reader) const {
  auto ref = resolve(test);
  if (!ref) return Error(kCommentTestReadError);
  if (!reader) {
    return orm::Select(*e_, commentTable(),
                       orm::Where().Eq("test_id", ref->rowID).Eq("is_case", isCaseColumn(ref->kind)).Sql(kNotDeleted),
                       orm::OrderBy("id"));
  }
  auto comments = commentsWithAuthors(*e_, *ref, reader->Project);
  if (!comments) return comments;
  for (auto& c : *comments) {
    c.Requester = reader->User ? std::optional<domain::user::User>(*reader->User) : std::nullopt;
  }
  return comments;
}

Result<void> commentsSql::UpdateComment(Comment& comment) const {
  std::string sets;
  std::vector<orm::Value> args;
  auto set = [&](const char* column, orm::Value v) {
    if (!sets.empty()) sets += ", ";
    sets += fmt::format("{} = ?", column);
    args.push_back(std::move(v));
  };
  if (!comment.Text.empty()) set("text", comment.Text);
  if (comment.TestId != 0) set("test_id", comment.TestId);
  if (!comment.AuthorId.empty()) set("author_id", comment.AuthorId);
  if (comment.TestVersionNr != 0) set("test_version_nr", int64_t{comment.TestVersionNr});
  set("is_case", int64_t{comment.IsCase ? 1 : 0});
  set("is_edit", int64_t{comment.IsEdit ? 1 : 0});
  const base::Time updated = now();
  set("updated_at", orm::StoreTime(updated));
  args.emplace_back(comment.Id);

  auto n =
      e_->Exec(fmt::format("UPDATE {} SET {} WHERE id = ?", orm::QuoteIdentifier(commentTable().Name()), sets), args);
  if (!n) return std::move(n).Err();
  if (*n != 1) return goneError(fmt::format("no comment with the id {}", comment.Id));
  comment.UpdatedAt = updated;
  return {};
}

Result<void> commentsSql::UpdateCommentText(Comment& comment) const {
  const base::Time updated = now();
  auto n = e_->Exec(fmt::format("UPDATE {} SET text = ?, is_edit = ?, updated_at = ? WHERE id = ?",
                                orm::QuoteIdentifier(commentTable().Name())),
                    {comment.Text, int64_t{comment.IsEdit ? 1 : 0}, orm::StoreTime(updated), comment.Id});
  if (!n) return std::move(n).Err();
  if (*n != 1) return goneError(fmt::format("no comment with the id {}", comment.Id));
  comment.UpdatedAt = updated;
  return {};
}

Result<void> commentsSql::DeleteCommentsForTest(CommentedTest test) const {
  auto ref = resolve(test);
  if (!ref) return Error(kCommentTestReadError);
  return deleteCommentsForTestRow(*e_, ref->rowID, ref->kind);
}

Result<void> deleteCommentsForTestRow(orm::Handle& h, int64_t testRowID, TestKind kind) {
  assert(testRowID > 0 && "the comments of a stored test");
  auto n = orm::Delete(h, commentTable(), orm::Where().Eq("test_id", testRowID).Eq("is_case", isCaseColumn(kind)));
  if (!n) return std::move(n).Err();
  return {};
}

}  // namespace vnx::store
