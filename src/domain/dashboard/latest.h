#pragma once

// Which protocol a cell of the dashboard shows, of the protocols of its
// test on its SUT version and variant: the one with the strictly latest
// execution date; among equal dates the first in the order of storing; one
// dated at the zero time (or before it) never counts. The matrix applies
// the rule to a test's protocols in memory, where their place in the list
// is their order, and the store to the rows it reads, in whatever order
// they come, on a form of their dates that compares as their times do
// without the times being built.

#include <concepts>
#include <cstdint>
#include <optional>

namespace vnx::domain::dashboard {

// A date as the rule compares it.
template <class Date>
concept CellDate = requires(const Date& a, const Date& b) {
  { a.After(b) } -> std::convertible_to<bool>;
  { a.Equal(b) } -> std::convertible_to<bool>;
  { a.AfterZero() } -> std::convertible_to<bool>;
};

// The protocol a cell shows so far, of those offered to it one by one.
template <CellDate Date>
class LatestOfCell {
 public:
  // Offers the protocol dated `date`, at `order` in the order of storing
  // (its place in the list, or its row); true when the cell shows it now.
  bool Offer(const Date& date, int64_t order) {
    if (!date.AfterZero()) return false;
    if (date_ && !(date.After(*date_) || (date.Equal(*date_) && order < order_))) return false;
    date_ = date;
    order_ = order;
    return true;
  }
  // Whether any protocol offered counts.
  bool Shown() const { return date_.has_value(); }
  // The date of the one shown; only when one is.
  const Date& ShownDate() const { return *date_; }

 private:
  std::optional<Date> date_;
  int64_t order_ = 0;
};

}  // namespace vnx::domain::dashboard
