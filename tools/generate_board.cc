// generate_board: writes a board home with realistic binkp mailer logs, for tests and
// benchmarks. The same seed always gives the same bytes.
//
//   generate_board DIRECTORY SIZE [SEED] [WORD...]
//
// SIZE is the total size of the two logs in bytes (suffixes k, M, G accepted); the server
// log gets about three fifths of it. The logs are transfer-heavy: about one line in three
// reports a file received or sent, between the session and noise lines a mailer writes. The
// words after the seed, in any order:
//
//   crlf, lf    the line ends: CR LF as on Windows (the default), or LF alone
//   board       a few hundred nodes (300), sessions in date order (the default shape)
//   mixed       400 nodes, sessions out of date order: the logs of several machines, or of
//               several years, joined, so that each session jumps between four clocks
//   hub         2,000 nodes, each with traffic on about every day of a year, in date order
//   addresses   about a million distinct addresses, each met in a session or two: damaged
//               logs, or a poller walking a whole net's node list
//   dense       every line a session or a transfer line, each session with a new address:
//               some 3 million distinct addresses in 500 MB, across four zones, in date
//               order: about the most rows logs of that size can ask for
//   odd-counts  half the byte counts written as a hostile mailer might: small ones, decimals
//               with long fractions and ties, exponents, negative ones, and ones near 2^53 and
//               2^63, which test the real arithmetic of the totals and the shares
//
// A year of a board of the first three shapes has the same nodes and days whatever the size,
// so bigger logs mean more sessions of the same keys.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {  // splitmix64
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  std::uint64_t below(std::uint64_t n) { return next() % n; }
  bool chance(unsigned percent) { return below(100) < percent; }

 private:
  std::uint64_t state_;
};

const char* const MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const int MONTH_DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Minutes since the start of a year that the logs do not name; they wrap into the next year.
class Clock {
 public:
  explicit Clock(std::uint64_t minute) : minute_(minute) {}
  void advance(std::uint64_t minutes) { minute_ += minutes; }
  std::string stamp() const {
    std::uint64_t inYear = minute_ % (365 * 24 * 60);
    int day = static_cast<int>(inYear / (24 * 60));
    int month = 0;
    while (day >= MONTH_DAYS[month]) day -= MONTH_DAYS[month++];
    char text[32];
    std::snprintf(text, sizeof text, "%s %02d %02d:%02d", MONTHS[month], day + 1,
                  static_cast<int>(inYear / 60 % 24), static_cast<int>(inYear % 60));
    return text;
  }

 private:
  std::uint64_t minute_;
};

std::string withSeparators(std::int64_t value) {
  bool negative = value < 0;
  std::string digits = std::to_string(negative ? -value : value);
  std::string text;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  if (negative) text.insert(text.begin(), '-');
  return text;
}

struct Node {
  std::string address;
  std::string host;
  std::string system;
};

Node makeNode(Random& random) {
  const char* const names[] = {"Harbor Light", "Night Owl", "Lighthouse", "Old Mill", "Blue Ridge", "Coastal",
                               "Amber Room", "Quiet Valley", "Northern Star", "Dockside", "Iron Bridge", "Pine Hollow"};
  Node node;
  int zone = 1 + static_cast<int>(random.below(4));
  int net = 100 + static_cast<int>(random.below(5000));
  int number = 1 + static_cast<int>(random.below(999));
  char text[64];
  std::snprintf(text, sizeof text, "%d:%d/%d", zone, net, number);
  node.address = text;
  if (random.chance(15)) {
    std::snprintf(text, sizeof text, ".%d", 1 + static_cast<int>(random.below(99)));
    node.address += text;
  }
  std::snprintf(text, sizeof text, "f%d.n%d.z%d.example.net", number, net, zone);
  node.host = text;
  node.system = std::string(names[random.below(12)]) + " BBS";
  return node;
}

std::vector<Node> makeNodes(Random& random, std::size_t count) {
  std::vector<Node> nodes;
  for (std::size_t i = 0; i < count; ++i) {
    nodes.push_back(makeNode(random));
    if (i == 7) nodes.back().address = "2:5020/1234.5678";  // one long point address
  }
  return nodes;
}

// The board's shape: who calls, and in what order the sessions stand.
struct Shape {
  std::size_t nodes = 300;
  // Clocks the sessions take turns on, each started at its own minute of the year: one keeps
  // the logs in date order.
  std::size_t clocks = 1;
  // A new node for every session, from a generator of its own (node lists of a whole net),
  // and only a file or two in each session.
  bool newNodes = false;
  // Only the lines the report reads: sessions and transfers, no noise between them.
  bool markerLinesOnly = false;
  // Minutes between two sessions are drawn below these: the days of a year and the sessions of the logs
  // decide how many nodes call on one day.
  std::uint64_t serverGap = 20;
  std::uint64_t pollGap = 40;
};

bool shapeNamed(const std::string& name, Shape& shape) {
  if (name == "board") return true;
  if (name == "mixed") {
    shape.nodes = 400;
    shape.clocks = 4;
    return true;
  }
  if (name == "hub") {
    // About four thousand sessions a day over 2,000 nodes: most nodes call every day.
    shape.nodes = 2000;
    shape.serverGap = 2;
    shape.pollGap = 2;
    return true;
  }
  if (name == "addresses") {
    shape.newNodes = true;
    return true;
  }
  if (name == "dense") {
    shape.newNodes = true;
    shape.markerLinesOnly = true;
    return true;
  }
  return false;
}

// Who the next session is with.
class Callers {
 public:
  Callers(Random& random, const Shape& shape)
      : nodes_(makeNodes(random, shape.nodes)), newNodes_(shape.newNodes), random_(newNodes_ ? random.next() : 0) {}
  const Node& next(Random& random) {
    if (!newNodes_) return nodes_[random.below(nodes_.size())];
    fresh_ = makeNode(random_);
    return fresh_;
  }
  bool fewFiles() const { return newNodes_; }

 private:
  std::vector<Node> nodes_;
  bool newNodes_;
  Random random_;
  Node fresh_;
};

class LogWriter {
 public:
  LogWriter(const std::string& path, bool crlf) : file_(std::fopen(path.c_str(), "wb")), crlf_(crlf) {
    if (!file_) {
      std::perror(path.c_str());
      std::exit(1);
    }
    buffer_.reserve(1 << 20);
  }
  ~LogWriter() {
    flush();
    std::fclose(file_);
  }
  void line(const std::string& text) {
    buffer_ += text;
    buffer_ += crlf_ ? "\r\n" : "\n";
    written_ += text.size() + (crlf_ ? 2 : 1);
    if (buffer_.size() >= (1 << 20)) flush();
  }
  std::uint64_t written() const { return written_; }

 private:
  void flush() {
    std::fwrite(buffer_.data(), 1, buffer_.size(), file_);
    buffer_.clear();
  }
  std::FILE* file_;
  bool crlf_;
  std::string buffer_;
  std::uint64_t written_ = 0;
};

std::string fileName(Random& random, std::int64_t& size) {
  char name[64];
  switch (random.below(10)) {
    case 0:
    case 1:
    case 2:
    case 3:
      std::snprintf(name, sizeof name, "%08llx.pkt", static_cast<unsigned long long>(random.next() & 0xFFFFFFFF));
      size = 200 + static_cast<std::int64_t>(random.below(60000));
      break;
    case 4:
    case 5:
    case 6: {
      const char* const days[] = {"mo", "tu", "we", "th", "fr", "sa", "su"};
      std::snprintf(name, sizeof name, "%08llx.%s%d", static_cast<unsigned long long>(random.next() & 0xFFFFFFFF),
                    days[random.below(7)], static_cast<int>(random.below(10)));
      size = 1000 + static_cast<std::int64_t>(random.below(400000));
      break;
    }
    case 7:
      std::snprintf(name, sizeof name, "nodelist.z%02d", static_cast<int>(random.below(100)));
      size = 100000 + static_cast<std::int64_t>(random.below(900000));
      break;
    case 8:
      if (random.chance(10)) {
        std::snprintf(name, sizeof name, "report(%d).txt", static_cast<int>(random.below(9)));
      } else {
        std::snprintf(name, sizeof name, "files%03d.zip", static_cast<int>(random.below(1000)));
      }
      size = 10000 + static_cast<std::int64_t>(random.below(5000000));
      break;
    default:
      std::snprintf(name, sizeof name, "%08llx.tic", static_cast<unsigned long long>(random.next() & 0xFFFFFFFF));
      size = 100 + static_cast<std::int64_t>(random.below(900));
      break;
  }
  // Now and then a file of some gigabytes, shown through the mailer's 32-bit counter.
  if (random.below(20000) == 0) size = static_cast<std::int32_t>(static_cast<std::uint32_t>(3000000000u + random.below(1000000000)));
  return name;
}

bool oddCounts = false;

std::string randomDigits(Random& random, std::size_t count) {
  std::string digits;
  for (std::size_t i = 0; i < count; ++i) digits += static_cast<char>('0' + random.below(10));
  return digits;
}

// A byte count in one of the forms that need the real arithmetic, or plain. (Built by
// appending: GCC 12 warns falsely about a literal put in front of a string.)
std::string countText(Random& random, std::int64_t size) {
  if (!oddCounts || random.chance(50)) return withSeparators(size);
  std::string text;
  switch (random.below(9)) {
    case 0:  // small: shares near a tenth of a percent
      text = std::to_string(random.below(300));
      break;
    case 1:
      text = std::to_string(random.below(1000));
      text += '.';
      text += randomDigits(random, 1 + random.below(30));
      break;
    case 2:  // a tie
      text = std::to_string(random.below(1000));
      text += ".5";
      break;
    case 3:  // just above a tie, beyond the 64 bits or not
      text = "0.5";
      text.append(random.below(25), '0');
      text += randomDigits(random, 1 + random.below(3));
      break;
    case 4: {
      const char* const letters[] = {"E", "e", "D", "d"};
      text = randomDigits(random, 1 + random.below(5));
      text += '.';
      text += randomDigits(random, random.below(8));
      text += letters[random.below(4)];
      if (random.chance(30)) text += '-';
      text += std::to_string(random.below(12));
      break;
    }
    case 5:
      text = '-';
      text += withSeparators(static_cast<std::int64_t>(random.below(100000)));
      break;
    case 6:  // near 2^53, with a fraction
      text = std::to_string((std::int64_t{1} << 53) + static_cast<std::int64_t>(random.below(2000)) - 1000);
      text += '.';
      text += randomDigits(random, 1 + random.below(3));
      break;
    case 7:  // near 2^63
      text = std::to_string(INT64_MAX - static_cast<std::int64_t>(random.below(5000)));
      if (random.chance(50)) text += ".5";
      break;
    default:  // a long fraction
      text = randomDigits(random, 1 + random.below(2));
      text += '.';
      text += randomDigits(random, 20 + random.below(40));
      break;
  }
  return text;
}

// One session's transfer lines, each followed by the line that reports it done (unless only
// marker lines are wanted): from 2 to 8, or just one or two.
void transfers(LogWriter& log, Random& random, const std::string& prefix, bool few, bool markerLinesOnly) {
  int count = few ? 1 + static_cast<int>(random.below(2)) : 2 + static_cast<int>(random.below(7));
  int received = 0, sent = 0;
  for (int i = 0; i < count; ++i) {
    std::int64_t size = 0;
    std::string name = fileName(random, size);
    bool receiving = random.chance(55);
    log.line(prefix + (receiving ? "Receiving " : "Sending ") + name + " (" + countText(random, size) + " bytes)");
    unsigned cps = 800 + static_cast<unsigned>(random.below(90000));
    (receiving ? received : sent) += 1;
    if (markerLinesOnly) continue;
    log.line(prefix + (receiving ? "Received " : "Sent ") + name + ": " + withSeparators(size) + " bytes, " +
             std::to_string(cps) + " CPS");
  }
  if (!markerLinesOnly) {
    log.line(prefix + "Session ended: " + std::to_string(received) + " received, " + std::to_string(sent) + " sent");
  }
}

void serverSession(LogWriter& log, Random& random, Clock& clock, Callers& callers, const Shape& shape) {
  const Node& node = callers.next(random);
  std::string pid = std::to_string(1 + random.below(9));
  std::string prefix = clock.stamp() + " " + pid + " ";
  if (!shape.markerLinesOnly) {
    log.line(prefix + "Incoming connection from 198.51.100." + std::to_string(1 + random.below(254)));
    log.line(prefix + "Remote system: " + node.system);
    log.line(prefix + "Remote mailer: binkp/1.1");
  }
  if (random.chance(5)) {
    log.line(prefix + "Unsecured session with " + node.address + "@fidonet");
  } else {
    log.line(prefix + "Authenticating " + node.address + "@fidonet");
  }
  if (random.chance(15)) {
    if (!shape.markerLinesOnly) {
      log.line(prefix + "Nothing to send, nothing received");
      log.line(prefix + "Session ended: 0 received, 0 sent");
    }
  } else {
    clock.advance(random.below(2));
    transfers(log, random, clock.stamp() + " " + pid + " ", callers.fewFiles(), shape.markerLinesOnly);
  }
  clock.advance(random.below(shape.serverGap));
}

void pollSession(LogWriter& log, Random& random, Clock& clock, Callers& callers, const Shape& shape) {
  const Node& node = callers.next(random);
  std::string prefix = clock.stamp() + " ";
  log.line(prefix + "Polling BINKP node " + node.address + "@fidonet (" + node.host + ")");
  if (random.chance(10)) {
    if (!shape.markerLinesOnly) log.line(prefix + "Connection to " + node.host + " failed: Connection timed out");
  } else {
    if (!shape.markerLinesOnly) log.line(prefix + "Connected to " + node.host + ", remote system: " + node.system);
    transfers(log, random, clock.stamp() + " ", callers.fewFiles(), shape.markerLinesOnly);
  }
  clock.advance(random.below(shape.pollGap));
}

Clock& pick(std::vector<Clock>& clocks, Random& random) {
  return clocks.size() == 1 ? clocks[0] : clocks[random.below(clocks.size())];
}

// 0 for a text that is no size: a number, perhaps with one suffix, and nothing after it.
std::uint64_t parseSize(const char* text) {
  char* end = nullptr;
  double value = std::strtod(text, &end);
  if (end == text || !(value > 0)) return 0;
  switch (*end) {
    case 'k': case 'K': value *= 1e3; ++end; break;
    case 'M': value *= 1e6; ++end; break;
    case 'G': value *= 1e9; ++end; break;
    default: break;
  }
  return *end == '\0' ? static_cast<std::uint64_t>(value) : 0;
}

}  // namespace

int main(int argc, char** argv) {
  Shape shape;
  bool crlf = true;
  bool knownWords = argc >= 3;
  for (int i = 4; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "lf" || word == "crlf") {
      crlf = word == "crlf";
    } else if (word == "odd-counts") {
      oddCounts = true;
    } else {
      knownWords = knownWords && shapeNamed(word, shape);
    }
  }
  if (knownWords && parseSize(argv[2]) == 0) knownWords = false;
  if (!knownWords) {
    std::fprintf(stderr,
                 "usage: generate_board DIRECTORY SIZE [SEED] [crlf|lf] [board|mixed|hub|addresses|dense] [odd-counts]\n");
    return 2;
  }
  const std::string directory = argv[1];
  const std::uint64_t size = parseSize(argv[2]);
  const std::uint64_t seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1;

  std::filesystem::create_directories(directory + "/logs");
  Random random(seed);
  Callers callers(random, shape);
  std::vector<std::uint64_t> starts;
  for (std::size_t i = 0; i < shape.clocks; ++i) starts.push_back(random.below(365 * 24 * 60));
  {
    LogWriter server(directory + "/logs/server_binkp.log", crlf);
    std::vector<Clock> clocks(starts.begin(), starts.end());
    while (server.written() < size * 3 / 5) {
      serverSession(server, random, pick(clocks, random), callers, shape);
    }
  }
  {
    LogWriter poll(directory + "/logs/fidopoll.log", crlf);
    std::vector<Clock> clocks(starts.begin(), starts.end());
    while (poll.written() < size * 2 / 5) {
      pollSession(poll, random, pick(clocks, random), callers, shape);
    }
  }
  return 0;
}
