// Writes, deterministically, a realistic application log of a given size
// with a given number of keyword hits per MiB, and the keyword lists that
// find them: 1, 10 and 999 keywords, as a CR LF logsift.ini and as one
// word a line for grep and ripgrep. A third of the hits are of the first
// keyword, a third of the first ten, a third of any.
//
//   logsift_loggen DIR SIZE_MIB HITS_PER_MIB
//
// gives DIR/log.dat, DIR/k1/{logsift.ini,words}, DIR/k10/{...} and DIR/k999/{...}.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

// The state is one counter, so the seed and the order of draws fix all output: a draw added,
// dropped or moved changes everything generated after it.
struct Random {
  uint64_t state;
  uint64_t next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Gives 0 to n - 1; n must not be 0.
  size_t below(size_t n) { return static_cast<size_t>(next() % n); }
  // Keeps the top 53 bits, as many as a double holds exactly, and divides by 2 to the 53rd: the
  // result is at least 0 and below 1.
  double unit() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }
};

const char* const kLevels[] = {"INFO ", "INFO ", "INFO ", "DEBUG", "WARN ", "TRACE"};
const char* const kHosts[] = {"web-01", "web-02", "web-03", "db-01", "cache-02", "batch-07"};
const char* const kApps[] = {"gateway", "orders", "billing", "auth", "search", "mailer"};
const char* const kWords[] = {
    "request", "served",  "user",     "session", "opened",   "closed",  "cache",    "hit",     "miss",
    "query",   "took",    "rows",     "returned", "connection", "pool",  "acquired", "released", "retry",
    "scheduled", "job",   "finished", "started", "token",    "refreshed", "payload", "accepted", "queued",
    "worker",  "thread",  "heartbeat", "ok",     "latency",  "upstream", "timeout=30s", "bytes", "written",
    "flushed", "index",   "updated",  "record",  "saved",    "for",      "the",      "a",       "in",
    "of",      "to",      "from",     "with",    "and",      "on",       "at",       "by",      "after"};
const char* const kPaths[] = {"/api/v1/users", "/api/v1/orders", "/static/app.js", "/health", "/api/v2/search",
                              "/login", "/api/v1/invoices"};
// No filler word in kWords begins with one of these, in either case, so plain text does not add
// hits by chance. A new entry in either table should keep that so.
const char* const kSyllables[] = {"KRA", "VOL", "ZEN", "TOR", "QUI", "MAX", "PEL", "DRU", "FOX", "GLY",
                                  "HUB", "JEX", "LOR", "NYM", "OZU", "PYR", "RHO", "SKY", "TUV", "WEX",
                                  "XAN", "YOD", "ZUL", "BRO", "CYN", "DAX", "FEN", "GUR", "HEX", "IKO"};

template <size_t N>
const char* pick(Random& r, const char* const (&list)[N]) {
  return list[r.below(N)];
}

std::vector<std::string> keywords(Random& r) {
  std::set<std::string> seen;
  std::vector<std::string> k;
  // Each word has two to four syllables, 6 to 12 letters. The set only turns duplicates away; the
  // vector keeps the order of drawing, which decides the words of the shorter lists.
  while (k.size() < 999) {
    std::string w;
    size_t parts = 2 + r.below(3);
    for (size_t i = 0; i < parts; ++i) w += pick(r, kSyllables);
    if (seen.insert(w).second) k.push_back(w);
  }
  return k;
}

// Writes the first `count` words, so each shorter list is a prefix of the longer ones; `count`
// must not exceed words.size(). mkdir makes one level only, hence main creates DIR first.
void writeList(const std::string& dir, const std::vector<std::string>& words, size_t count) {
  ::mkdir(dir.c_str(), 0755);
  FILE* ini = std::fopen((dir + "/logsift.ini").c_str(), "wb");
  FILE* plain = std::fopen((dir + "/words").c_str(), "wb");
  for (size_t i = 0; i < count; ++i) {
    std::fprintf(ini, "%s\r\n", words[i].c_str());
    std::fprintf(plain, "%s\n", words[i].c_str());
  }
  std::fclose(ini);
  std::fclose(plain);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s DIR SIZE_MIB HITS_PER_MIB\n", argv[0]);
    return 2;
  }
  std::string dir = argv[1];
  uint64_t size = std::strtoull(argv[2], nullptr, 10) << 20;
  double hitsPerMiB = std::strtod(argv[3], nullptr);
  ::mkdir(dir.c_str(), 0755);
  // The keywords are drawn before any log line, so the lists are the same for every size and hit
  // rate.
  Random r{42};
  std::vector<std::string> k = keywords(r);
  writeList(dir + "/k1", k, 1);
  writeList(dir + "/k10", k, 10);
  writeList(dir + "/k999", k, 999);

  FILE* log = std::fopen((dir + "/log.dat").c_str(), "wb");
  std::string line;
  uint64_t written = 0;
  double hitChance = 0;
  uint64_t second = 0;
  // Tested between lines only, so the log ends on a whole line and may run past `size` by part of
  // one.
  while (written < size) {
    line.clear();
    ++second;
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "2024-03-05T%02u:%02u:%02u.%03uZ ", static_cast<unsigned>(second / 3600 % 24),
                  static_cast<unsigned>(second / 60 % 60), static_cast<unsigned>(second % 60),
                  static_cast<unsigned>(r.below(1000)));
    line += stamp;
    line += pick(r, kHosts);
    line += ' ';
    line += pick(r, kApps);
    line += '[' + std::to_string(1000 + r.below(9000)) + "]: ";
    line += pick(r, kLevels);
    line += ' ';
    size_t words = 4 + r.below(10);
    for (size_t i = 0; i < words; ++i) {
      switch (r.below(8)) {
        case 0: line += "id=" + std::to_string(r.next() % 100000000); break;
        case 1: line += std::string("path=") + pick(r, kPaths) + "/" + std::to_string(r.below(100000)); break;
        case 2: line += "status=" + std::to_string(r.below(10) == 0 ? 404 : 200); break;
        default: line += pick(r, kWords); break;
      }
      line += ' ';
    }
    // Hits: every line has the same chance, the rate over the log as asked.
    hitChance += hitsPerMiB * static_cast<double>(line.size() + 20) / 1048576.0;
    // hitChance is the balance of hits owed. From 1 up a hit is certain; below that a draw
    // decides, at 0.5 with a chance of 1 in 128, which scatters the hits. Each hit takes off 1, so
    // 0.5 becomes -0.5 and no other can follow until later lines have earned it back; this keeps
    // the long-run rate.
    while (hitChance >= 1.0 || (hitChance > 0 && r.unit() < hitChance / 64)) {
      static constexpr size_t kAmong[] = {1, 10, 999};
      // Picks a prefix of the list first, then a word in it. The first keyword thus gets 1/3 +
      // 1/30 + 1/2997, about 37 percent of the hits, and the first ten together about 67 percent.
      line += k[r.below(kAmong[r.below(3)])];
      // Every piece before it ended in a space too, so the keyword stands between two spaces.
      line += ' ';
      hitChance -= 1.0;
    }
    line += "ms\r\n";
    std::fwrite(line.data(), 1, line.size(), log);
    written += line.size();
  }
  std::fclose(log);
  return 0;
}
