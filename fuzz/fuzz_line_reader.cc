// The line reader over arbitrary bytes and buffer sizes, against a plain reference splitter:
// CR, LF and CR LF each end a line, 0x1A ends the input, a last line without a line end counts.
//
// Input: the first byte picks the buffer size, the rest is the text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "run/line_reader.h"

namespace {

std::vector<std::string> referenceLines(std::string_view text) {
  const std::size_t mark = text.find('\x1A');
  if (mark != std::string_view::npos) text = text.substr(0, mark);
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(line);
      line.clear();
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

std::size_t bufferSizeFor(std::uint8_t choice) {
  // Mostly tiny buffers, so that line ends and CR LF pairs fall on buffer edges; now and then the
  // program's own buffer size.
  if (choice < 200) return choice % 17 + 1;
  if (choice < 250) return (choice - 199) * 7;
  return tallyrep::LineReader::DEFAULT_BUFFER_SIZE;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t bufferSize = bufferSizeFor(data[0]);
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::vector<std::string> expected = referenceLines(text);

  tallyrep::LineReader reader(bufferSize);
  reader.openInMemory(text);
  std::size_t count = 0;
  while (!reader.atEnd()) {
    const std::string_view line = reader.readLine();
    FUZZ_CHECK(count < expected.size());
    FUZZ_CHECK(line == expected[count]);
    ++count;
  }
  FUZZ_CHECK(count == expected.size());
  FUZZ_CHECK(reader.readLine().empty());
  FUZZ_CHECK(!reader.close().has_value());
  return 0;
}
