// A sink that takes sums (TransferSink::takesSums), for holding a scan that sums to the
// transfers of another (a TransferList): each keeps what it was given as runs of one key, each
// run summed in order, a transfer handed alone counting as sums of one file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "extract/scan_reference.h"

namespace tallyrep {

/// The files and bytes each way of a run of transfers under one key, one after the other.
struct KeySums {
  std::string key;
  DirectionSums received;
  DirectionSums sent;
  bool operator==(const KeySums&) const = default;
};

inline void addToRuns(std::vector<KeySums>& runs, std::string_view key, const DirectionSums& received,
                      const DirectionSums& sent) {
  if (runs.empty() || runs.back().key != key) runs.push_back(KeySums{std::string(key), {}, {}});
  runs.back().received.add(received);
  runs.back().sent.add(sent);
}

inline void addFileToRuns(std::vector<KeySums>& runs, std::string_view key, Direction direction, std::int64_t count) {
  const DirectionSums file{1, count};
  addToRuns(runs, key, direction == Direction::Sent ? DirectionSums() : file,
            direction == Direction::Sent ? file : DirectionSums());
}

// The transfers as runs of one key, each summed.
inline std::vector<KeySums> sumsOfRuns(const std::vector<Transfer>& transfers) {
  std::vector<KeySums> runs;
  for (const Transfer& transfer : transfers) addFileToRuns(runs, transfer.key, transfer.direction, transfer.count);
  return runs;
}

class SummedTransferList final : public TransferSink {
 public:
  bool takesSums() const override { return true; }
  void addTransfer(std::string_view key, Direction direction, std::string_view, std::int64_t count) override {
    addFileToRuns(runs, key, direction, count);
  }
  void addSums(std::string_view key, const DirectionSums& received, const DirectionSums& sent) override {
    addToRuns(runs, key, received, sent);
  }

  std::vector<KeySums> runs;
};

}  // namespace tallyrep
