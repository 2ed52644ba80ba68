// Sorted run files: items made of the input written into a few sorted run files and merged
// back, and the input itself read as a sorted run file, as a damaged one would be.
//
// Input: byte 0 the payload size (0 to 24) and, with its top bit, how many files (two or
// seven); byte 1 how many files a merge may read at once (2 to 9); the rest, cut at every 0xFF
// byte, the texts of the items (their payloads are taken from the texts), and also the bytes
// of a sorted run file read on its own.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "board_home.h"
#include "fuzz_check.h"
#include "platform/file_system.h"
#include "run/sorted_runs.h"

namespace {

using namespace tallyrep;
using Item = std::pair<std::string, std::string>;  // text, payload

class Collect final : public SortedRunConsumer {
 public:
  explicit Collect(std::size_t payloadSize) : payloadSize_(payloadSize) {}
  void put(std::string_view text, const char* payload) override {
    items.emplace_back(std::string(text), std::string(payload, payloadSize_));
  }
  std::vector<Item> items;

 private:
  std::size_t payloadSize_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  makeBoardHome();
  InBoardHome inBoardHome;
  const std::size_t payloadSize = (data[0] & 0x7F) % 25;
  const std::size_t fileCount = (data[0] & 0x80) != 0 ? 7 : 2;
  const std::size_t width = 2 + data[1] % 8;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 2, size - 2);

  std::vector<Item> items;
  for (std::size_t at = 0; at <= bytes.size();) {
    const std::size_t end = std::min(bytes.find('\xFF', at), bytes.size());
    std::string text(bytes.substr(at, end - at));
    std::string payload(payloadSize, '\0');
    for (std::size_t i = 0; i < payloadSize && i < text.size(); ++i) payload[i] = text[text.size() - 1 - i];
    items.emplace_back(std::move(text), std::move(payload));
    at = end + 1;
  }

  // Written into files, merged, and read back whole and in order.
  SortedRunNames names("sorted");
  std::vector<std::string> files;
  for (std::size_t r = 0; r < fileCount; ++r) {
    std::vector<Item> part;
    for (std::size_t i = r; i < items.size(); i += fileCount) part.push_back(items[i]);
    std::sort(part.begin(), part.end(), [](const Item& a, const Item& b) { return a.first < b.first; });
    files.push_back(names.next());
    SortedRunWriter writer(payloadSize);
    FUZZ_CHECK(!writer.open(files.back()));
    for (const Item& item : part) writer.put(item.first, item.second.data());
    FUZZ_CHECK(!writer.close());
  }
  Collect merged(payloadSize);
  FUZZ_CHECK(!mergeSortedRuns(files, names, payloadSize, 1 << 16, merged, width));
  FUZZ_CHECK(std::is_sorted(merged.items.begin(), merged.items.end(),
                            [](const Item& a, const Item& b) { return a.first < b.first; }));
  std::sort(merged.items.begin(), merged.items.end());
  std::sort(items.begin(), items.end());
  FUZZ_CHECK(merged.items == items);
  for (const std::string& name : names.made()) FUZZ_CHECK(!platform::deleteFile(name));

  // The bytes as a sorted run file: read to a clean end or to a failure, never past what they
  // hold.
  writeFile("damaged", bytes);
  SortedRunReader reader(payloadSize, 4096);
  FUZZ_CHECK(!reader.open("damaged"));
  std::size_t textBytes = 0;
  while (reader.next()) {
    textBytes += reader.text().size();
    FUZZ_CHECK(textBytes <= bytes.size() * bytes.size() + 1);
  }
  if (const platform::FileOutcome failure = reader.close()) {
    FUZZ_CHECK(failure->error.reason == "the sorted run file is cut short or damaged");
  }
  ::unlink("damaged");
  return 0;
}
