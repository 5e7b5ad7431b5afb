// The comment store: comments of cases and sequences with their author,
// the author's role and the requester; editing and removal.

#include "store/comment_rows.h"
#include "store/comment_sql.h"

#include <gmock/gmock.h>

#include "store/case_rows.h"
#include "store/case_sql.h"
#include "store/gone_error.h"
#include "store/project_rows.h"
#include "store/project_sql.h"
#include "store/records_test_support.h"

namespace vnx::store {
namespace {

using domain::comment::Comment;
using domain::id::ActorID;
using domain::test::Case;
using domain::test::Sequence;
using ::testing::ElementsAre;

// Gives each test a stored project of alice's with bob as Tester, a case "login" with three
// versions, and a sequence sharing the case's row ID. That shared ID makes any query that forgets
// is_case return or remove the other test's comments.
class CommentStore : public testing::RecordsTest {
 protected:
  void SetUp() override {
    RecordsTest::SetUp();
    AddUser("alice");
    AddUser("bob");
    project_ = std::make_shared<domain::project::Project>(ProjectRecord("alice", "demo"));
    project_->AddMember(ActorID("bob"), "Tester");
    ASSERT_TRUE(projectsSQL(engine_).Add(*project_).Ok());
    ASSERT_TRUE(casesSQL(engine_).Add(CaseRecord(project_->ID(), "login", 3)).Ok());
    // The case is read back because the comment store finds a test by its row ID, which the record
    // passed to Add above was a temporary and cannot supply.
    auto c = casesSQL(engine_).Get(domain::id::NewTestID(project_->ID(), "login", domain::id::TestKind::Case));
    ASSERT_TRUE(c.Ok() && c->has_value());
    case_ = **c;
    // A stored sequence of the same row id as the case.
    Exec("INSERT INTO test_sequences (id, project_id, name) SELECT id, project_id, 'tour' FROM test_cases WHERE id = ?",
         {case_.Id});
    // This record is put together by hand, and its versions are not stored. That is enough, since
    // for a sequence the store checks just that the row exists and takes the version number from
    // the record.
    sequence_.Id = case_.Id;
    sequence_.Project = project_->ID();
    sequence_.Name = "tour";
    sequence_.SequenceVersions.resize(2);
    // The newest version is the front entry, so this is the number that comments on the sequence
    // record.
    sequence_.SequenceVersions[0].VersionNr = 2;
    store_ = std::make_unique<commentsSql>(engine_);
  }

  // Returns the comment as InsertComment leaves it, with its ID and times filled in. The author
  // need not have a users row, which lets a test write as a missing user. A failure is recorded
  // but does not stop the test.
  Comment Insert(CommentedTest test, const std::string& text, const std::string& author) {
    Comment c;
    c.Text = text;
    auto r = store_->InsertComment(c, test, UserRecord(author));
    EXPECT_TRUE(r.Ok()) << r.Err().Message();
    return c;
  }
  // Reads without a reader, so the texts come in ID order and no author is loaded. A failed read
  // is recorded and gives an empty list.
  std::vector<std::string> Texts(CommentedTest test) {
    auto comments = store_->GetCommentsForTest(test, nullptr);
    EXPECT_TRUE(comments.Ok()) << comments.Err().Message();
    std::vector<std::string> texts;
    if (comments) {
      for (const auto& c : *comments) texts.push_back(c.Text);
    }
    return texts;
  }

  std::shared_ptr<domain::project::Project> project_;
  Case case_;
  Sequence sequence_;
  std::unique_ptr<commentsSql> store_;
};

TEST_F(CommentStore, ACommentRecordsItsTestAndTheNewestVersion) {
  const Comment c = Insert(case_, "looks good", "bob");
  EXPECT_GT(c.Id, 0);
  EXPECT_FALSE(c.CreatedAt.IsZero());
  // Both times come from one reading of the clock, so they are equal and not just close.
  EXPECT_EQ(c.UpdatedAt, c.CreatedAt);
  EXPECT_EQ(c.AuthorId, "bob");
  // The row reads as test ID, version 3, is_case 1 and is_edit 0.
  EXPECT_EQ(Scalar("SELECT test_id || ' ' || test_version_nr || ' ' || is_case || ' ' || is_edit FROM comment"),
            std::to_string(case_.Id) + " 3 1 0");
  EXPECT_EQ(Scalar("SELECT deleted_at FROM comment"), "NULL");

  // A later version leaves the comment where it was written.
  Case next = case_;
  // Saving the case again adds version 4 but must not touch comment rows: the number tells which
  // version was newest when the comment was written.
  next.AddVersion(VersionRecord(4, "fourth"));
  ASSERT_TRUE(casesSQL(engine_).Add(next).Ok());
  EXPECT_EQ(Scalar("SELECT test_version_nr FROM comment"), "3");
}

TEST_F(CommentStore, CasesAndSequencesOfOneRowIDKeepTheirOwnComments) {
  Insert(case_, "on the case", "bob");
  Insert(sequence_, "on the sequence", "bob");
  // Both comments have the same test_id, so only is_case keeps the lists apart.
  EXPECT_THAT(Texts(case_), ElementsAre("on the case"));
  EXPECT_THAT(Texts(sequence_), ElementsAre("on the sequence"));
  EXPECT_EQ(Scalar("SELECT test_version_nr FROM comment WHERE is_case = 0"), "2");
}

TEST_F(CommentStore, ReadersGetAuthorRoleAndRequester) {
  Insert(case_, "first", "bob");
  Insert(case_, "second", "alice");
  // No user "ghost" was ever added. The insert takes the name without looking it up, and the join
  // later finds no users row for it.
  Insert(case_, "by a removed user", "ghost");

  const domain::user::User alice = UserRecord("alice");
  // The reader holds plain pointers, so alice and project_ must outlive the calls that use it.
  CommentReader reader{.Project = project_.get(), .User = &alice};
  auto comments = store_->GetCommentsForTest(case_, &reader);
  ASSERT_TRUE(comments.Ok()) << comments.Err().Message();
  ASSERT_EQ(comments->size(), 3u);
  const auto& first = comments->at(0);
  EXPECT_EQ(first.Text, "first");
  // Stops the test before the optionals are dereferenced below.
  ASSERT_TRUE(first.Author && first.AuthorRole && first.Requester);
  EXPECT_EQ(*first.Author, UserRecord("bob"));
  EXPECT_EQ(first.AuthorRole->Name, "Tester");
  EXPECT_EQ(first.Requester->Name, "alice");
  // alice was not added as a member in SetUp; her role comes from owning the project.
  EXPECT_EQ(comments->at(1).AuthorRole->Name, "Owner");
  const auto& orphan = comments->at(2);
  ASSERT_TRUE(orphan.Author);
  // A missing account gives an author that is set but empty, while the role stays unset.
  EXPECT_EQ(*orphan.Author, domain::user::User{});
  EXPECT_FALSE(orphan.AuthorRole);

  // Without a project nobody has a role; without a reader nothing is filled.
  reader.Project = nullptr;
  comments = store_->GetCommentsForTest(case_, &reader);
  ASSERT_TRUE(comments.Ok());
  EXPECT_FALSE(comments->at(0).AuthorRole);
  comments = store_->GetCommentsForTest(case_, nullptr);
  ASSERT_TRUE(comments.Ok());
  // This call takes the plain select, which skips the join and the requester.
  EXPECT_FALSE(comments->at(0).Author || comments->at(0).Requester);
}

// The listing reads every comment with its author in one go; each must come
// out as the comment read on its own does, in the order written, with the
// author of each and a deleted account as the empty user.
TEST_F(CommentStore, TheListingGivesEachCommentItsOwnAuthor) {
  AddUser("carol");
  AddUser("dave");
  // Roles are looked up in the project object handed to the reader, so carol must be a member of
  // project_ itself.
  project_->AddMember(ActorID("carol"), "Manager");
  ASSERT_TRUE(projectsSQL(engine_).Add(*project_).Ok());
  // Authors repeat and alternate, so an author carried over from the previous row or matched to
  // the wrong comment would show up.
  const std::vector<std::pair<std::string, std::string>> written = {
      {"alice", "one"}, {"bob", "two"},   {"carol", "three"}, {"bob", "four"},
      {"dave", "five"}, {"alice", "six"}, {"carol", "seven"}};
  std::vector<int64_t> ids;
  for (const auto& [author, text] : written) ids.push_back(Insert(case_, text, author).Id);
  // Has the same test_id as the others and must stay out of the list.
  Insert(sequence_, "on another test", "bob");
  // Sets the deletion mark while keeping the row, so the listing has to filter it out.
  Exec("UPDATE comment SET deleted_at = '2020-01-01 00:00:00' WHERE text = 'four'");
  // dave's account goes after he wrote; his comment stays.
  Exec("DELETE FROM users WHERE name = 'dave'");

  const domain::user::User alice = UserRecord("alice");
  const CommentReader reader{.Project = project_.get(), .User = &alice};
  auto comments = store_->GetCommentsForTest(case_, &reader);
  ASSERT_TRUE(comments.Ok()) << comments.Err().Message();
  std::vector<std::string> texts;
  for (const Comment& c : *comments) texts.push_back(c.Text);
  // Seven comments were written on the case; without the marked "four", six remain in the order of
  // writing.
  EXPECT_THAT(texts, ElementsAre("one", "two", "three", "five", "six", "seven"));

  for (const Comment& c : *comments) {
    SCOPED_TRACE(c.Text);
    // GetComment loads the author with a second query instead of the join, so the two paths check
    // each other.
    auto alone = store_->GetComment(c.Id, project_.get());
    ASSERT_TRUE(alone.Ok()) << alone.Err().Message();
    EXPECT_EQ(c.Id, alone->Id);
    EXPECT_EQ(c.AuthorId, alone->AuthorId);
    EXPECT_EQ(c.CreatedAt, alone->CreatedAt);
    EXPECT_EQ(c.TestVersionNr, alone->TestVersionNr);
    EXPECT_EQ(c.Author, alone->Author);
    EXPECT_EQ(c.AuthorRole, alone->AuthorRole);
    ASSERT_TRUE(c.Requester);
    EXPECT_EQ(c.Requester->Name, "alice");
  }
  // Guards the fixed positions below. They count without "four", so position 3 is "five" by dave.
  ASSERT_EQ(comments->size(), 6u);
  EXPECT_EQ(*comments->at(1).Author, UserRecord("bob"));
  EXPECT_EQ(comments->at(2).AuthorRole->Name, "Manager");
  EXPECT_EQ(comments->at(0).AuthorRole->Name, "Owner");
  // The name stays in the comment's own column although the account is gone.
  EXPECT_EQ(comments->at(3).AuthorId, "dave");
  EXPECT_EQ(*comments->at(3).Author, domain::user::User{});
  EXPECT_FALSE(comments->at(3).AuthorRole);
}

TEST_F(CommentStore, GetCommentFillsTheAuthor) {
  const Comment c = Insert(case_, "hello", "bob");
  auto got = store_->GetComment(c.Id, project_.get());
  ASSERT_TRUE(got.Ok());
  EXPECT_EQ(got->Text, "hello");
  EXPECT_EQ(got->CreatedAt, c.CreatedAt);
  ASSERT_TRUE(got->AuthorRole);
  EXPECT_EQ(got->AuthorRole->Name, "Tester");

  // An unknown ID is not an error: the result carries the requested ID, no text and an empty
  // author.
  auto unknown = store_->GetComment(999, project_.get());
  ASSERT_TRUE(unknown.Ok());
  EXPECT_EQ(unknown->Id, 999);
  EXPECT_TRUE(unknown->Text.empty() && unknown->AuthorId.empty());
  EXPECT_EQ(unknown->Author, domain::user::User{});

  // A comment marked deleted reads like an unknown one, both on its own and in the listing.
  Exec("UPDATE comment SET deleted_at = '2020-01-01 00:00:00'");
  auto deleted = store_->GetComment(c.Id, project_.get());
  ASSERT_TRUE(deleted.Ok());
  EXPECT_TRUE(deleted->Text.empty());
  EXPECT_TRUE(Texts(case_).empty());
}

TEST_F(CommentStore, EditingSetsTheFlagsAndKeepsTheCreationTime) {
  Comment c = Insert(case_, "first words", "bob");
  // Moves both times far into the past, so a changed updated_at shows even if the whole test runs
  // within one clock tick.
  Exec("UPDATE comment SET created_at = '2001-02-03 04:05:06', updated_at = '2001-02-03 04:05:06'");
  // UpdateComment skips an empty text, so the stored words must survive while the edit flag
  // changes.
  c.Text = "";
  c.IsEdit = true;
  // created_at is not among the columns UpdateComment sets, so this value must not reach the row.
  c.CreatedAt = platform::base::Time::Date(2030, 1, 1, 0, 0, 0);
  ASSERT_TRUE(store_->UpdateComment(c).Ok());
  EXPECT_EQ(Scalar("SELECT text || ' ' || is_edit || ' ' || created_at FROM comment"),
            "first words 1 2001-02-03 04:05:06");
  EXPECT_NE(Scalar("SELECT updated_at FROM comment"), "2001-02-03 04:05:06");
  EXPECT_FALSE(c.UpdatedAt.IsZero());

  c.Text = "second words";
  // Unlike an empty text, a false flag is written, so is_edit goes back from 1 to 0.
  c.IsEdit = false;
  ASSERT_TRUE(store_->UpdateComment(c).Ok());
  EXPECT_EQ(Scalar("SELECT text || ' ' || is_edit FROM comment"), "second words 0");

  Comment missing;
  missing.Id = 4242;
  missing.Text = "nowhere";
  // The update matches no row, and UpdateComment turns that count into an error.
  auto r = store_->UpdateComment(missing);
  ASSERT_FALSE(r.Ok());
  EXPECT_EQ(r.Err().Message(), "no comment with the id 4242");
}

TEST_F(CommentStore, DeletingATestsCommentsRemovesTheirRows) {
  Insert(case_, "one", "bob");
  Insert(case_, "two", "alice");
  Insert(sequence_, "stays", "bob");
  ASSERT_TRUE(store_->DeleteCommentsForTest(case_).Ok());
  // Counts the rows directly, which shows that they were removed and not just marked; the one left
  // belongs to the sequence with the same row ID.
  EXPECT_EQ(Scalar("SELECT count(*) FROM comment"), "1");
  EXPECT_THAT(Texts(sequence_), ElementsAre("stays"));
}

// A comment written on a test loaded before its deletion is refused, and
// so is the edit of a comment that went with its test.
TEST_F(CommentStore, CommentsOfDeletedTestsAreGone) {
  const Comment kept = Insert(case_, "before", "bob");
  ASSERT_TRUE(casesSQL(engine_).Delete(case_).Ok());
  Exec("DELETE FROM test_sequences WHERE id = ?", {sequence_.Id});
  // Both records still carry their old row IDs, so the refusal has to come from the check inside
  // the insert's transaction.
  for (const CommentedTest test : {CommentedTest(case_), CommentedTest(sequence_)}) {
    Comment c;
    c.Text = "after";
    auto inserted = store_->InsertComment(c, test, UserRecord("bob"));
    ASSERT_FALSE(inserted.Ok());
    EXPECT_TRUE(IsGone(inserted.Err())) << inserted.Err().Message();
  }
  Comment edit = kept;
  edit.Text = "changed";
  auto updated = store_->UpdateCommentText(edit);
  ASSERT_FALSE(updated.Ok());
  EXPECT_TRUE(IsGone(updated.Err())) << updated.Err().Message();
  // Shows that deleting the case took "before" with it and that neither refused insert left a row.
  EXPECT_EQ(Scalar("SELECT count(*) FROM comment"), "0");
}

TEST_F(CommentStore, NoTestIsRefused) {
  Comment c;
  // An empty CommentedTest names neither a case nor a sequence, so the call fails before it
  // reaches the database.
  auto inserted = store_->InsertComment(c, CommentedTest{}, UserRecord("bob"));
  ASSERT_FALSE(inserted.Ok());
  EXPECT_EQ(inserted.Err().Message(), kCommentTestInsertError);
  auto read = store_->GetCommentsForTest(CommentedTest{}, nullptr);
  ASSERT_FALSE(read.Ok());
  EXPECT_EQ(read.Err().Message(), kCommentTestReadError);
  EXPECT_FALSE(store_->DeleteCommentsForTest(CommentedTest{}).Ok());
  EXPECT_EQ(Scalar("SELECT count(*) FROM comment"), "0");

  // A test handed over as a case-or-sequence value works too.
  const std::variant<Case, Sequence> test = sequence_;
  EXPECT_TRUE(store_->InsertComment(c, test, UserRecord("bob")).Ok());
  // The comment was never given a text, and the store accepts that: the list holds one empty
  // string.
  EXPECT_THAT(Texts(sequence_), ElementsAre(""));
}

}  // namespace
}  // namespace vnx::store
