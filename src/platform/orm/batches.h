#pragma once

// A list too long to hold or to send at once, read a batch at a time, each
// batch in a read transaction of its own that has ended before the batch is
// handed on. An answer written while it is sent waits for its client
// between two batches, for as long as the client likes; a transaction kept
// over that wait would keep its snapshot and, with it, every page that
// writers add to the WAL meanwhile (engine.h). So every answer that streams
// records reads them through this.
//
// The keys of the list (row ids with what orders them) are read once, in
// the list's order; each batch then reads the records of its keys, each
// record whole inside the batch's one transaction. So every record given is
// one that was stored at some moment, each key comes at most once, a record
// deleted meanwhile is left out, and one added after the keys were read is
// not in the list; but records of different batches may be from different
// moments. Records that one change alters together and that must agree in
// the answer belong in one batch.
//
//   auto batches = orm::KeyedBatches<Row, Case>::Open(
//       engine, [&](orm::Handle& h) { return listRows(h, project); },
//       [project](orm::Handle& h, const std::vector<Row>& rows, std::vector<Case>& out) {
//         return readCases(h, project, rows, out);
//       });
//   while (!batches->Done()) {
//     if (auto r = batches->NextInto(50, cases); !r) ...;
//     send(cases);  // no transaction is open here
//   }
//
// Batches may also be taken first and read afterwards, several at once on
// threads of their own (Take, then ReadTaken): the takes keep the list's
// order, and the reader puts the batches back in it.

#include <algorithm>
#include <cstddef>
#include <functional>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include "platform/base/result.h"
#include "platform/orm/engine.h"

namespace vnx::platform::orm {

// The keys of one batch taken from the list: [first, last) of its keys.
struct TakenKeys {
  std::size_t first = 0;
  std::size_t last = 0;
  bool Empty() const { return first == last; }
};

template <class Key, class Item>
class KeyedBatches {
 public:
  // The keys of the whole list, in its order.
  using ListKeys = std::function<base::Result<std::vector<Key>>(Handle&)>;
  // The records of the keys into `out`, in the keys' order, leaving out the
  // keys that have no record now. `out` may hold the records of the batch
  // before, whose memory the reader may reuse; on an error it may hold
  // anything.
  using ReadItems = std::function<base::Result<void>(Handle&, const std::vector<Key>&, std::vector<Item>&)>;

  // Reads the keys in a read transaction that ends before this returns.
  static base::Result<KeyedBatches> Open(std::shared_ptr<Engine> engine, const ListKeys& list, ReadItems read) {
    auto keys = InTransaction(*engine, TxKind::kRead, [&](Transaction& tx) { return list(tx); });
    if (!keys) return std::move(keys).Err();
    return KeyedBatches(std::move(engine), std::move(*keys), std::move(read));
  }

  // The records of the next `count` keys (at least one) into `out`; when
  // none of them has a record any more, those of the keys after them, so
  // that `out` is empty only once every key is read. One read transaction,
  // ended before this returns. After an error the list ends and `out` is
  // empty.
  base::Result<void> NextInto(std::size_t count, std::vector<Item>& out) {
    if (Done()) {
      out.clear();
      return {};
    }
    auto read = InTransaction(*engine_, TxKind::kRead, [&](Transaction& tx) -> base::Result<void> {
      do {
        const std::size_t end = next_ + std::min(std::max<std::size_t>(count, 1), keys_.size() - next_);
        batch_.assign(std::make_move_iterator(keys_.begin() + static_cast<std::ptrdiff_t>(next_)),
                      std::make_move_iterator(keys_.begin() + static_cast<std::ptrdiff_t>(end)));
        next_ = end;
        if (auto r = read_(tx, batch_, out); !r) return r;
      } while (out.empty() && !Done());
      return {};
    });
    if (!read) {
      next_ = keys_.size();
      out.clear();
      return read;
    }
    // The keys given are not needed again, unless a batch taken may still
    // be read.
    if (Done() && !taken_) keys_ = std::vector<Key>();
    return {};
  }

  // Takes the next `count` keys (at least one) for ReadTaken; none once
  // every key is read or taken. Takes and NextInto are made by one thread
  // at a time, in the list's order.
  TakenKeys Take(std::size_t count) {
    if (Done()) return TakenKeys{next_, next_};
    const std::size_t end = next_ + std::min(std::max<std::size_t>(count, 1), keys_.size() - next_);
    const TakenKeys taken{next_, end};
    next_ = end;
    taken_ = taken_ || !taken.Empty();
    return taken;
  }

  // The records of the taken keys into `out` (see ReadItems), in one read
  // transaction of its own ended before this returns; `out` is empty when
  // none of them has a record any more. Batches taken apart may be read at
  // once on several threads, beside the next Take. An error leaves `out`
  // empty, and the list goes on: the caller ends it.
  base::Result<void> ReadTaken(const TakenKeys& taken, std::vector<Item>& out) const {
    if (taken.Empty()) {
      out.clear();
      return {};
    }
    const std::vector<Key> batch(keys_.begin() + static_cast<std::ptrdiff_t>(taken.first),
                                 keys_.begin() + static_cast<std::ptrdiff_t>(taken.last));
    auto read = InTransaction(*engine_, TxKind::kRead, [&](Transaction& tx) { return read_(tx, batch, out); });
    if (!read) out.clear();
    return read;
  }

  // Whether every key is read.
  bool Done() const { return next_ >= keys_.size(); }

  // About the bytes the list's keys take (the room of their vectors; what
  // a key's own texts take beyond is not counted), while it is read: what
  // an answer that streams the list holds however slowly it is sent. May
  // be asked beside Take and ReadTaken.
  std::size_t HeldBytes() const { return (keys_.capacity() + batch_.capacity()) * sizeof(Key); }

 private:
  KeyedBatches(std::shared_ptr<Engine> engine, std::vector<Key> keys, ReadItems read)
      : engine_(std::move(engine)), keys_(std::move(keys)), read_(std::move(read)) {}

  std::shared_ptr<Engine> engine_;
  std::vector<Key> keys_;  // in the list's order
  ReadItems read_;
  std::vector<Key> batch_;  // the keys being read; its room serves every batch
  std::size_t next_ = 0;    // the first key not read or taken yet
  bool taken_ = false;      // a batch was taken, whose keys ReadTaken reads
};

}  // namespace vnx::platform::orm
