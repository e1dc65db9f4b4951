#include "chartdata/column_cache.h"

#include <algorithm>
#include <iterator>

namespace volmira {

int ColumnCache::ReadAll(const SampleStore& store, SampleTime t0, SampleTime width, int n) {
  store.Columns(t0, t0 + width * n, n, columns_);
  pieceStart_.reset();
  Remember(store, t0, width, n);
  return 0;
}

void ColumnCache::Remember(const SampleStore& store, SampleTime t0, SampleTime width, int n) {
  store_ = &store;
  t0_ = t0;
  width_ = width;
  n_ = n;
  added_ = store.SamplesAdded();
  dropped_ = store.Dropped();
  settled_ = store.SettledBefore(width);
}

void ColumnCache::ReadFrom(const SampleStore& store, SampleTime t0, SampleTime width, int n,
                           int first) {
  int rest = first;
  // Runs come many to a column at short intervals: the newest column's
  // samples are read once, and at each run only those added to it.
  const SampleTime start = t0 + width * first;
  const SampleTime settled = store.SettledBefore(width);
  if (settled >= start && settled < start + width) {
    if (pieceStart_ != start) {
      pieceStart_ = start;
      pieceEnd_ = start;
      piece_ = ColumnSummary{};
    }
    if (store.AppendSamples(pieceEnd_, settled, width, piece_)) {
      pieceEnd_ = settled;
      ColumnSummary& column = columns_[static_cast<std::size_t>(first)];
      column = piece_;
      store.AppendSamples(settled, start + width, width, column);
      rest = first + 1;
    } else {
      pieceStart_.reset();
    }
  }
  if (rest < n) {
    store.Columns(t0 + width * rest, t0 + width * n, n - rest, tail_);
    std::copy(tail_.begin(), tail_.end(), std::next(columns_.begin(), rest));
  }
}

int ColumnCache::Refresh(const SampleStore& store, SampleTime t0, SampleTime width, int n) {
  // Samples added to a store that dropped nothing change it at its newest
  // end only; anything else may have changed any column.
  const bool sameGrid = &store == store_ && width == width_ && n == n_ && n > 0 && t0 >= t0_ &&
                        (t0 - t0_) % width == 0 && store.Dropped() == dropped_ && added_ > 0 &&
                        store.SamplesAdded() >= added_;
  if (!sameGrid) return ReadAll(store, t0, width, n);
  const SampleTime shift = (t0 - t0_) / width;
  if (shift >= n) return ReadAll(store, t0, width, n);
  const int moved = static_cast<int>(shift);
  if (moved > 0) {
    columns_.erase(columns_.begin(), columns_.begin() + moved);
    columns_.resize(static_cast<std::size_t>(n));
  }
  // The columns moved in are read, and when runs came, those not settled.
  int first = n - moved;
  if (store.SamplesAdded() != added_) {
    const SampleTime unsettled = settled_ < t0 ? 0 : (settled_ - t0) / width;
    first = static_cast<int>(std::min<SampleTime>(first, unsettled));
  }
  if (first < n) ReadFrom(store, t0, width, n, first);
  Remember(store, t0, width, n);
  return moved > 0 ? 0 : first;
}

}  // namespace volmira
