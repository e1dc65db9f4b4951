#pragma once

// The chart's columns kept from run to run: a new run reads again only the
// columns it can have changed, not every sample in view. The paint and the
// readouts share them.

#include <optional>
#include <vector>

#include "chartdata/sample_store.h"

namespace volmira {

class ColumnCache {
 public:
  // The columns of [t0, t0 + n * width) of `store`, as SampleStore::Columns
  // gives them. Those the store has settled since the last call are kept,
  // and moved along when t0 moved by whole columns. Returns the first column
  // that may differ from the last call's at the same place: 0 when the grid
  // moved or anything else changed, n when nothing did.
  int Refresh(const SampleStore& store, SampleTime t0, SampleTime width, int n);
  const std::vector<ColumnSummary>& Columns() const { return columns_; }

 private:
  int ReadAll(const SampleStore& store, SampleTime t0, SampleTime width, int n);
  // Reads columns [first, n) again.
  void ReadFrom(const SampleStore& store, SampleTime t0, SampleTime width, int n, int first);
  void Remember(const SampleStore& store, SampleTime t0, SampleTime width, int n);

  const SampleStore* store_ = nullptr;
  SampleTime t0_ = 0;
  SampleTime width_ = 0;
  int n_ = 0;
  std::int64_t added_ = 0;
  std::int64_t dropped_ = 0;
  SampleTime settled_ = 0;
  std::vector<ColumnSummary> columns_;
  std::vector<ColumnSummary> tail_;
  // What the samples of the newest column held up to pieceEnd_, a time they
  // will not change before: at the next run only the samples after it are
  // read. Only where columns read samples one by one.
  std::optional<SampleTime> pieceStart_;
  SampleTime pieceEnd_ = 0;
  ColumnSummary piece_;
};

}  // namespace volmira
