#include "platform/base/fields.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vnx::platform::base {
namespace {

// A record and a row that holds some of its fields under the same keys,
// one of them of another type.
struct record {
  std::string Name;
  int32_t Number = 0;
  std::vector<int32_t> Marks;
  int64_t Size = 0;  // the row keeps another type under this key
  bool Kept = false;

  int32_t Twice() const { return 2 * Number; }
};

constexpr auto FieldsOf(const record&) {
  return Fields{Field{"Name", &record::Name}, Field{"Number", &record::Number}, Field{"Marks", &record::Marks},
                Field{"Size", &record::Size}, Field{"Kept", &record::Kept},     Field{"Twice", &record::Twice}};
}

struct row {
  int64_t ID = 0;
  int32_t Size = 0;
  int32_t Number = 0;
  std::vector<int32_t> Marks;
  std::string Name;
  int32_t Twice = 0;  // a computed field of the record is never set
};

constexpr auto FieldsOf(const row&) {
  return Fields{Field{"ID", &row::ID},       Field{"Size", &row::Size}, Field{"Number", &row::Number},
                Field{"Marks", &row::Marks}, Field{"Name", &row::Name}, Field{"Twice", &row::Twice}};
}

// The row keeps its own id, the size of its own type and the number the
// record computes.
constexpr auto KeysByHand(const row&) { return Keys{"ID", "Size", "Twice"}; }
static_assert(kFitsIn<row, record>);

TEST(Fields, FindsAFieldByItsKey) {
  static_assert(kFieldsOf<record>.Find("Number") == 1);
  static_assert(kFieldsOf<record>.Find("Twice") == 5);
  static_assert(kFieldsOf<record>.Find("number") == kFieldsOf<record>.kSize);
  EXPECT_EQ(kFieldsOf<row>.At<4>().Key, "Name");
}

TEST(Fields, CopiesTheFieldsOfTheSameKeyAndType) {
  const row stored{7, 9, 3, {1, 2}, "long enough to live on the heap, not in the string", 40};
  record r;
  r.Size = -1;
  r.Kept = true;
  CopyFields(stored, r);
  EXPECT_EQ(r.Name, stored.Name);
  EXPECT_EQ(r.Number, 3);
  EXPECT_EQ(r.Marks, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(r.Size, -1) << "a field of another type stays";
  EXPECT_TRUE(r.Kept) << "a field the row lacks stays";
  EXPECT_EQ(stored.Marks.size(), 2u) << "a copy leaves its source";

  row back;
  CopyFields(r, back);
  EXPECT_EQ(back.Name, stored.Name);
  EXPECT_EQ(back.Number, 3);
  EXPECT_EQ(back.Twice, 0) << "what the record computes is no field to copy";
  EXPECT_EQ(back.ID, 0);
  EXPECT_TRUE(SameFields(r, back));
  EXPECT_TRUE(SameFields(back, r));
  back.Marks.push_back(3);
  EXPECT_FALSE(SameFields(r, back));
}

TEST(Fields, MovesOutOfTheSource) {
  row stored{1, 2, 3, {4, 5, 6}, "a name long enough to live on the heap rather than in place", 0};
  const char* text = stored.Name.data();
  record r;
  MoveFields(std::move(stored), r);
  EXPECT_EQ(r.Name.data(), text) << "the text itself changed hands";
  EXPECT_EQ(r.Marks, (std::vector<int32_t>{4, 5, 6}));
}

}  // namespace
}  // namespace vnx::platform::base
