// generate_board: writes a board home with realistic binkp mailer logs, for tests and
// benchmarks. The same seed always gives the same bytes.
//
//   generate_board DIRECTORY SIZE [SEED] [crlf|lf] [odd-counts]
//
// SIZE is the total size of the two logs in bytes (suffixes k, M, G accepted); the server
// log gets about three fifths of it. Line ends are CR LF (as on Windows) unless "lf" is given.
// With "odd-counts", half the byte counts are written as a hostile mailer might: small ones,
// decimals with long fractions and ties, exponents, negative ones, and ones near 2^53 and 2^63,
// which test the real arithmetic of the totals and the shares.
// The logs hold a few hundred nodes and are transfer-heavy: about one line in three reports
// a file received or sent, between the session and noise lines a mailer writes.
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
    char text[16];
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

std::vector<Node> makeNodes(Random& random, std::size_t count) {
  const char* const names[] = {"Harbor Light", "Night Owl", "Lighthouse", "Old Mill", "Blue Ridge", "Coastal",
                               "Amber Room", "Quiet Valley", "Northern Star", "Dockside", "Iron Bridge", "Pine Hollow"};
  std::vector<Node> nodes;
  for (std::size_t i = 0; i < count; ++i) {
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
    if (i == 7) node.address = "2:5020/1234.5678";  // one long point address
    std::snprintf(text, sizeof text, "f%d.n%d.z%d.example.net", number, net, zone);
    node.host = text;
    node.system = std::string(names[random.below(12)]) + " BBS";
    nodes.push_back(node);
  }
  return nodes;
}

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

// One session's transfer lines, each followed by the line that reports it done.
void transfers(LogWriter& log, Random& random, const std::string& prefix) {
  int count = 2 + static_cast<int>(random.below(7));
  int received = 0, sent = 0;
  for (int i = 0; i < count; ++i) {
    std::int64_t size = 0;
    std::string name = fileName(random, size);
    bool receiving = random.chance(55);
    log.line(prefix + (receiving ? "Receiving " : "Sending ") + name + " (" + countText(random, size) + " bytes)");
    unsigned cps = 800 + static_cast<unsigned>(random.below(90000));
    if (receiving) {
      log.line(prefix + "Received " + name + ": " + withSeparators(size) + " bytes, " + std::to_string(cps) + " CPS");
      ++received;
    } else {
      log.line(prefix + "Sent " + name + ": " + withSeparators(size) + " bytes, " + std::to_string(cps) + " CPS");
      ++sent;
    }
  }
  log.line(prefix + "Session ended: " + std::to_string(received) + " received, " + std::to_string(sent) + " sent");
}

void serverSession(LogWriter& log, Random& random, Clock& clock, const std::vector<Node>& nodes) {
  const Node& node = nodes[random.below(nodes.size())];
  std::string pid = std::to_string(1 + random.below(9));
  std::string prefix = clock.stamp() + " " + pid + " ";
  log.line(prefix + "Incoming connection from 198.51.100." + std::to_string(1 + random.below(254)));
  log.line(prefix + "Remote system: " + node.system);
  log.line(prefix + "Remote mailer: binkp/1.1");
  if (random.chance(5)) {
    log.line(prefix + "Unsecured session with " + node.address + "@fidonet");
  } else {
    log.line(prefix + "Authenticating " + node.address + "@fidonet");
  }
  if (random.chance(15)) {
    log.line(prefix + "Nothing to send, nothing received");
    log.line(prefix + "Session ended: 0 received, 0 sent");
  } else {
    clock.advance(random.below(2));
    transfers(log, random, clock.stamp() + " " + pid + " ");
  }
  clock.advance(random.below(20));
}

void pollSession(LogWriter& log, Random& random, Clock& clock, const std::vector<Node>& nodes) {
  const Node& node = nodes[random.below(nodes.size())];
  std::string prefix = clock.stamp() + " ";
  log.line(prefix + "Polling BINKP node " + node.address + "@fidonet (" + node.host + ")");
  if (random.chance(10)) {
    log.line(prefix + "Connection to " + node.host + " failed: Connection timed out");
  } else {
    log.line(prefix + "Connected to " + node.host + ", remote system: " + node.system);
    transfers(log, random, clock.stamp() + " ");
  }
  clock.advance(random.below(40));
}

std::uint64_t parseSize(const char* text) {
  char* end = nullptr;
  double value = std::strtod(text, &end);
  switch (*end) {
    case 'k': case 'K': value *= 1e3; break;
    case 'M': value *= 1e6; break;
    case 'G': value *= 1e9; break;
    default: break;
  }
  return static_cast<std::uint64_t>(value);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: generate_board DIRECTORY SIZE [SEED] [crlf|lf] [odd-counts]\n");
    return 2;
  }
  const std::string directory = argv[1];
  const std::uint64_t size = parseSize(argv[2]);
  const std::uint64_t seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1;
  bool crlf = true;
  for (int i = 4; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "lf") crlf = false;
    if (word == "odd-counts") oddCounts = true;
  }

  std::filesystem::create_directories(directory + "/logs");
  Random random(seed);
  const std::vector<Node> nodes = makeNodes(random, 300);
  const std::uint64_t start = random.below(365 * 24 * 60);
  {
    LogWriter server(directory + "/logs/server_binkp.log", crlf);
    Clock clock(start);
    while (server.written() < size * 3 / 5) serverSession(server, random, clock, nodes);
  }
  {
    LogWriter poll(directory + "/logs/fidopoll.log", crlf);
    Clock clock(start);
    while (poll.written() < size * 2 / 5) pollSession(poll, random, clock, nodes);
  }
  return 0;
}
