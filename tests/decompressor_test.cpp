// The decompressing sources: each format known by its first bytes, read
// back as the system's commands and the libraries wrote it, members and
// frames one after another, and a cut or damaged stream giving what it
// decoded and then the damage, never more, a crash or a hang.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/decompressor.h"
#include "platform/decompressor_formats.h"
#include "support/compressed_logs.h"

#ifdef LOGSIFT_HAVE_ZSTD
#include <zstd.h>
#endif

namespace logsift::testing {
namespace {

// Feeds compressed streams to the decompressors this build has and checks what a reader sees of
// each: the bytes, the error that ends them and damage(). Tests loop over makers();
// decompressorOver() opens one over a string given in chunks of a chosen size, and drain() reads
// it out in reads of a chosen size, so the boundaries of input and output can both be moved. Where
// the lower reader itself must fail or be watched, a test passes its own lambda to open(). The
// span from bytesOf() points into the string, which must outlive it.
std::span<const uint8_t> bytesOf(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

struct Maker {
  const char* name;
  Compression format;
  DecompressorMaker open;
};

// Every decompressor this build has, both gzip inflaters where both are.
std::vector<Maker> makers() {
  std::vector<Maker> all;
#ifdef LOGSIFT_HAVE_ISAL
  all.push_back({"gzip by ISA-L", Compression::Gzip, &openGzipIsal});
#endif
#ifdef LOGSIFT_HAVE_ZLIB
  all.push_back({"gzip by zlib", Compression::Gzip, &openGzipZlib});
#endif
#ifdef LOGSIFT_HAVE_ZSTD
  all.push_back({"zstd", Compression::Zstd, &openZstd});
#endif
#ifdef LOGSIFT_HAVE_XZ
  all.push_back({"xz", Compression::Xz, &openXz});
#endif
#ifdef LOGSIFT_HAVE_BZIP2
  all.push_back({"bzip2", Compression::Bzip2, &openBzip2});
#endif
  return all;
}

// Empty for a format this build has no library for; a loop over it then runs no round, so a test
// that opens a maker by name asks first and skips.
std::vector<Maker> makersOf(Compression format) {
  std::vector<Maker> of;
  for (const Maker& m : makers()) {
    if (m.format == format) of.push_back(m);
  }
  return of;
}

// `data` compressed by the library of `format`, as one member. The small
// dictionary and blocks of xz and bzip2 keep the thousands of decoders of
// the cut and flip tests quick; the commands' tests take the defaults.
std::string compressed(Compression format, std::string_view data) {
  switch (format) {
    case Compression::Gzip: return gzipWithZlib(data);
    case Compression::Zstd: return zstdWithLibrary(data);
    case Compression::Xz: return xzWithLibrary(data, 0);
    case Compression::Bzip2: return bzip2WithLibrary(data, 1);
    case Compression::None: break;
  }
  return {};
}

bool isPrefix(const std::string& part, const std::string& whole) {
  return part.size() <= whole.size() && whole.compare(0, part.size(), part) == 0;
}

TEST(Decompressor, KnowsEachFormatByItsFirstBytesAlone) {
  struct Case {
    const char* what;
    std::string first;
    Compression format;
  };
  // Lengths are given where a string holds a zero byte, which would end it early. "\xFD" stands
  // apart from "7zXZ" because 7 is a hex digit and would be taken into the escape. The bzip2 rows
  // show that its magic and level are not enough: "BZh9" followed by " started" is text, and it
  // takes a block's or an end's marker after the level to make it bzip2.
  const Case cases[] = {
      {"gzip", std::string("\x1F\x8B\x08\x00", 4), Compression::Gzip},
      {"gzip of another method", std::string("\x1F\x8B\x07\x00", 4), Compression::None},
      {"gzip's magic alone, cut", "\x1F\x8B", Compression::None},
      {"zstd", "\x28\xB5\x2F\xFD\x04", Compression::Zstd},
      {"a zstd skippable frame", "\x5E\x2A\x4D\x18\x00", Compression::Zstd},
      {"xz", std::string("\xFD" "7zXZ\x00\x00", 7), Compression::Xz},
      {"bzip2's first block", "BZh91AY&SY", Compression::Bzip2},
      {"bzip2's empty stream", "BZh1\x17\x72\x45\x38\x50\x90", Compression::Bzip2},
      {"text that begins as bzip2 does", "BZh9 started the service\r\n", Compression::None},
      {"bzip2 without its level", "BZh01AY&SY", Compression::None},
      {"a log", "2024-03-05 12:00 INFO started\r\n", Compression::None},
      {"nothing", "", Compression::None},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(recognizeCompression(bytesOf(c.first)), c.format) << c.what;
  }
  // Bytes of no known format give a null pointer, not a decompressor that fails at its first read,
  // so a caller has to test for it.
  EXPECT_EQ(openDecompressor(bytesOf("plain text"), readerOver("", 1)), nullptr);
}

TEST(Decompressor, GivesBackWhatTheSystemsCommandsCompressed) {
  const std::string log = sampleLog(300'000);
  struct Case {
    const char* command;
    Compression format;
  };
  const Case cases[] = {
      {"gzip -1 -c", Compression::Gzip},   {"gzip -6 -c", Compression::Gzip},
      {"gzip -9 -c", Compression::Gzip},   {"zstd -3 -q -c", Compression::Zstd},
      {"zstd -19 -q -c", Compression::Zstd}, {"xz -6 -c", Compression::Xz},
      {"xz -0 --check=none -c", Compression::Xz}, {"bzip2 -1 -c", Compression::Bzip2},
  };
  for (const Case& c : cases) {
    std::optional<std::string> packed = compressWithCommand(c.command, log);
    if (!packed) {
      ADD_FAILURE() << c.command << " is not installed or failed";
      continue;
    }
    for (const Maker& m : makersOf(c.format)) {
      // Chunks of seven cut the stream inside its structures: a gzip trailer has eight bytes, so
      // no such chunk holds it whole, and the decoder has to keep a part of it between calls.
      // Reads of 333 do the same to the output, leaving decoded bytes over for the next read.
      for (size_t chunk : {size_t{7}, size_t{64} << 10}) {
        for (size_t max : {size_t{333}, size_t{1} << 20}) {
          auto d = decompressorOver(*packed, chunk, m.open);
          Drained got = drain(*d, max);
          EXPECT_EQ(got.error, 0) << c.command << ", " << m.name << ", chunk " << chunk << ", read " << max;
          EXPECT_TRUE(got.bytes == log) << c.command << ", " << m.name << ", chunk " << chunk << ", read " << max;
        }
      }
    }
    // And by the magic alone; a build without the library knows no magic.
    auto d = decompressorOver(*packed, 64 << 10);
    if (!canDecompress(c.format)) {
      EXPECT_EQ(d, nullptr) << c.command;
      continue;
    }
    ASSERT_NE(d, nullptr) << c.command;
    EXPECT_EQ(d->format(), c.format) << c.command;
    EXPECT_TRUE(drain(*d, 1 << 20).bytes == log) << c.command;
  }
}

TEST(Decompressor, ReadsMembersFramesAndStreamsOneAfterAnother) {
  // The empty part tests the joints: a member without data gives no bytes, yet a read that
  // returned 0 for it would be taken as the end, so the decompressor has to go on to the next
  // member by itself.
  const std::string parts[] = {sampleLog(50'000, 1), "", sampleLog(70'000, 2), sampleLog(1, 3)};
  std::string whole;
  for (const std::string& p : parts) whole += p;
  struct Case {
    const char* what;
    Compression format;
    std::string stream;
  };
  std::vector<Case> cases;
  for (Compression f : {Compression::Gzip, Compression::Zstd, Compression::Xz, Compression::Bzip2}) {
    std::string s;
    for (const std::string& p : parts) s += compressed(f, p);
    cases.push_back({"members made by the library", f, s});
  }
  std::string gz;
  for (const std::string& p : parts) gz += compressWithCommand("gzip -c", p).value_or("");
  cases.push_back({"gzip members made by gzip", Compression::Gzip, gz});
  cases.push_back({"zstd frames between skippable frames", Compression::Zstd,
                   skippableZstdFrame("header") + compressed(Compression::Zstd, parts[0]) + skippableZstdFrame("") +
                       compressed(Compression::Zstd, parts[2] + parts[3]) + skippableZstdFrame("trailer")});
  cases.push_back({"zstd frames without checksums", Compression::Zstd,
                   zstdWithLibrary(parts[0], 1, false) + zstdWithLibrary(parts[2] + parts[3], 1, false)});
  // The xz format allows zero bytes between streams in multiples of four; the eight here keep to
  // that.
  cases.push_back({"xz streams with padding between", Compression::Xz,
                   compressed(Compression::Xz, parts[0]) + std::string(8, '\0') +
                       compressed(Compression::Xz, parts[2] + parts[3])});
  for (const Case& c : cases) {
    for (const Maker& m : makersOf(c.format)) {
      for (size_t chunk : {size_t{1}, size_t{4096}, size_t{1} << 20}) {
        auto d = decompressorOver(c.stream, chunk, m.open);
        Drained got = drain(*d, 10'000);
        EXPECT_EQ(got.error, 0) << c.what << ", " << m.name << ", chunk " << chunk;
        EXPECT_TRUE(got.bytes == whole) << c.what << ", " << m.name << ", chunk " << chunk;
      }
    }
  }
}

TEST(Decompressor, ReadsEveryFieldOfAGzipHeaderAndRefusesABadOne) {
  const std::string log = sampleLog(30'000);
  struct Case {
    const char* what;
    GzipFields fields;
    size_t flip = 0;  // the header byte to change, if any
    uint8_t mask = 0;
  };
  // The fields are the extra bytes, the name, the comment and whether there is a header CRC. The
  // fixed header takes bytes 0 to 9, so without extra bytes the name begins at 10, and byte 12 is
  // the second p of "app.log", which 0x01 turns into q. Byte 3 holds the flags, where 0x20 is a
  // reserved bit; byte 2 is the method, 8 turned into 9.
  const Case cases[] = {
      {"no fields", {}},
      {"every field", {"\x01\x02\x00\x00extra", "app.log", "rotated on Tuesday", true}},
      {"a name alone", {"", "n", "", false}},
      {"a name that its header CRC does not match", {"", "app.log", "", true}, 12, 0x01},
      {"a reserved flag", {"", "app.log", "", false}, 3, 0x20},
      {"another method", {}, 2, 0x01},
  };
  for (const Case& c : cases) {
    std::string member = gzipWithHeader(log, c.fields);
    if (c.mask != 0) member[c.flip] = static_cast<char>(member[c.flip] ^ c.mask);
    for (const Maker& m : makersOf(Compression::Gzip)) {
      for (size_t chunk : {size_t{1}, size_t{1} << 20}) {
        // The member comes twice, so that a good header is also read where a second member begins;
        // a bad one stands first and must be refused before any byte is given.
        auto d = decompressorOver(member + member, chunk, m.open);
        Drained got = drain(*d, 1 << 16);
        if (c.mask == 0) {
          EXPECT_EQ(got.error, 0) << c.what << ", " << m.name << ", chunk " << chunk;
          EXPECT_TRUE(got.bytes == log + log) << c.what << ", " << m.name << ", chunk " << chunk;
        } else {
          EXPECT_EQ(got.error, kDamagedData) << c.what << ", " << m.name << ", chunk " << chunk;
          EXPECT_EQ(got.bytes, "") << c.what << ", " << m.name << ", chunk " << chunk;
        }
      }
    }
  }
}

TEST(Decompressor, AnEmptyStreamIsAnEndWithNoBytes) {
  for (const Maker& m : makers()) {
    std::string empty = compressed(m.format, "");
    // A stream of no data still has its header and trailer. An empty string here would count as a
    // cut stream, which is damage and not an end.
    ASSERT_FALSE(empty.empty()) << m.name;
    auto d = decompressorOver(empty, 1 << 16, m.open);
    uint8_t buffer[16];
    EXPECT_EQ(d->read(buffer, sizeof buffer).value, 0) << m.name;
    EXPECT_EQ(d->read(buffer, sizeof buffer).error, 0) << m.name << ": the end stays";
    EXPECT_EQ(d->damage(), StreamDamage::None) << m.name;
  }
}

// Where the reads of the log end must not change what a frame reads as.
// A frame whose one block is compressed and empty: libzstd reads it as
// nothing when it streams, as damage when the whole frame is at hand in
// one call. After a frame, bytes that begin as a frame's magic and go on
// as a legacy format's (0xFD2FB525 one byte on): libzstd looks for that
// magic where its call's bytes begin, and took them for a legacy frame
// where the first byte came alone.
TEST(Decompressor, AZstdFrameReadsTheSameWhereverTheReadsEnd) {
  if (makersOf(Compression::Zstd).empty()) GTEST_SKIP() << "this build has no zstd";
  // Single segment, content size 0, checksum; a last compressed block of
  // size 0; the checksum of no bytes.
  const std::string emptyBlockFrame("\x28\xB5\x2F\xFD\x24\x00\x05\x00\x00\x99\xE9\xD8\x51", 13);
  const std::string legacyAfterOneByte("\x28\x25\xB5\x2F\xFD\x00\xFD\x37\xFF", 9);
  const std::string before = sampleLog(3000), after = sampleLog(500);
  const std::string data = zstdWithLibrary(before) + emptyBlockFrame + zstdWithLibrary(after);
  const std::string legacy = zstdWithLibrary(before) + legacyAfterOneByte;
  // Reads that end one byte into the bytes after the first frame.
  const size_t oneByteIn = zstdWithLibrary(before).size() + 1 - kCompressionMagicBytes;
  {
    // kCompressionMagicBytes go in ahead of the chunks, so after a first frame of F bytes a chunk
    // of F + 1 less those ends at F + 1. That leaves 0x28 alone at the end of a read and 25 B5 2F
    // FD at the start of the next, which is the legacy magic in little-endian order.
    auto d = decompressorOver(legacy, oneByteIn, &openZstd);
    EXPECT_EQ(drain(*d, 1 << 16).error, kDamagedData) << "no zstd frame begins 28 25";
    EXPECT_EQ(d->damage(), StreamDamage::Corrupt);
  }
  for (const std::string& stream : {emptyBlockFrame, data, legacy}) {
    std::vector<Drained> outcomes;
    for (size_t chunk : {size_t{1}, size_t{5}, oneByteIn, size_t{1} << 20}) {
      auto d = decompressorOver(stream, chunk, &openZstd);
      // The first round, in chunks of one byte and reads of 7, is the measure for the later ones.
      // This loop asks for the same outcome in each round, not for a particular one.
      outcomes.push_back(drain(*d, chunk == 1 ? 7 : 1 << 16));
      SCOPED_TRACE("in chunks of " + std::to_string(chunk));
      EXPECT_EQ(outcomes.back().error, outcomes.front().error);
      EXPECT_TRUE(outcomes.back().bytes == outcomes.front().bytes);
    }
  }
}

TEST(Decompressor, ACutStreamGivesWhatItDecodedThenTheDamage) {
  const std::string log = sampleLog(6000);
  for (const Maker& m : makers()) {
    const std::string whole = compressed(m.format, log);
    size_t before = 0;
    // The cuts go from nothing at all up to one byte short. Even cut 0 must be damage: the maker
    // is called directly, without a look at the magic, and a stream has to hold at least one
    // member.
    for (size_t cut = 0; cut < whole.size(); ++cut) {
      auto d = decompressorOver(whole.substr(0, cut), 1 << 16, m.open);
      Drained got = drain(*d, 1000);
      ASSERT_EQ(got.error, kDamagedData) << m.name << " cut at " << cut << " of " << whole.size();
      ASSERT_EQ(d->damage(), StreamDamage::Truncated) << m.name << " cut at " << cut;
      ASSERT_TRUE(isPrefix(got.bytes, log)) << m.name << " cut at " << cut;
      ASSERT_GE(got.bytes.size(), before) << m.name << " cut at " << cut << ": a longer cut gave less";
      before = got.bytes.size();
      uint8_t byte;
      ASSERT_EQ(d->read(&byte, 1).error, kDamagedData) << m.name << ": the damage stays";
    }
    // The last cut takes a single byte off the stream's closing part, so the whole log is out
    // before the damage shows.
    EXPECT_EQ(before, log.size()) << m.name << ": cut in its last byte, all the data came";
  }
  EXPECT_EQ(classifyError(kDamagedData), IoFailure::Other) << "the file channels take damage for a refused read";
}

TEST(Decompressor, AFlippedByteIsDamageOrChangesNothing) {
  const std::string log = sampleLog(3000);
  for (const Maker& m : makers()) {
    const std::string whole = compressed(m.format, log);
    int damaged = 0;
    for (size_t at = 0; at < whole.size(); ++at) {
      for (uint8_t flip : {uint8_t{0x01}, uint8_t{0x80}}) {
        std::string broken = whole;
        broken[at] = static_cast<char>(broken[at] ^ flip);
        auto d = decompressorOver(broken, 1 << 16, m.open);
        Drained got;
        try {
          got = drain(*d, 1000, 16 << 20);
        } catch (const std::bad_alloc&) {
          // The header now asks for a window beyond the limit.
          ASSERT_TRUE(m.format == Compression::Zstd || m.format == Compression::Xz) << m.name << " flipped at " << at;
          ++damaged;
          continue;
        }
        ASSERT_FALSE(got.ran) << m.name << " flipped at " << at;
        // A clean end is accepted only with the very bytes of the log. Some flips do end so, such
        // as one in the time stamp of a gzip header, which no checksum of the data covers.
        if (got.error == 0) {
          ASSERT_TRUE(got.bytes == log) << m.name << " flipped at " << at << ": other bytes and a clean end";
        } else {
          ASSERT_EQ(got.error, kDamagedData) << m.name << " flipped at " << at;
          ++damaged;
        }
      }
    }
    // Each byte is flipped in two ways, so a stream of 1000 bytes makes 2000 tries, of which more
    // than 1000 must be damage. Memory refusals count among them.
    EXPECT_GT(damaged, static_cast<int>(whole.size())) << m.name << ": most flips are damage";
  }
}

TEST(Decompressor, BytesAfterTheLastMemberAreDamageAfterAllItsData) {
  const std::string log = sampleLog(20'000);
  for (const Maker& m : makers()) {
    for (std::string after : {std::string(4, '\0'), std::string("\n"), std::string("more text")}) {
      if (m.format == Compression::Xz && after == std::string(4, '\0')) continue;  // xz's own padding
      auto d = decompressorOver(compressed(m.format, log) + after, 1 << 16, m.open);
      Drained got = drain(*d, 4096);
      EXPECT_EQ(got.error, kDamagedData) << m.name << " followed by " << after.size() << " bytes";
      EXPECT_TRUE(got.bytes == log) << m.name << " followed by " << after.size() << " bytes";
      // Xz's decoder reads the streams after the first itself, and waits
      // for a whole stream header before it can tell.
      if (m.format != Compression::Xz || after.size() >= 12) {
        EXPECT_EQ(d->damage(), StreamDamage::Corrupt) << m.name << " followed by " << after.size() << " bytes";
      }
    }
  }
}

TEST(Decompressor, TheLowerReadersRefusalComesThroughAndAnInterruptionLosesNothing) {
  const std::string log = sampleLog(200'000);
  for (const Maker& m : makers()) {
    const std::string whole = compressed(m.format, log);
    // A refusal after half of the stream: what was decoded, then EIO.
    {
      size_t at = 0;
      CompressedReader lower = [&](uint8_t* dst, size_t max) {
        if (at >= whole.size() / 2) return IoResult{-1, EIO};
        // The third bound stops the input exactly at the half, and from there on each call
        // refuses, so the error is met however often the decoder asks again.
        size_t n = std::min({max, size_t{4096}, whole.size() / 2 - at});
        std::memcpy(dst, whole.data() + at, n);
        at += n;
        return IoResult{static_cast<long>(n), 0};
      };
      auto d = m.open({}, lower);
      Drained got = drain(*d, 8192);
      EXPECT_EQ(got.error, EIO) << m.name;
      EXPECT_TRUE(isPrefix(got.bytes, log)) << m.name;
      // A refused read says nothing about the stream itself, so damage() stays None; a plain end
      // of input at the same place would make it Truncated.
      EXPECT_EQ(d->damage(), StreamDamage::None) << m.name;
    }
    // Every other call interrupted.
    {
      size_t at = 0, calls = 0, interruptions = 0;
      CompressedReader lower = [&](uint8_t* dst, size_t max) {
        // Calls 2, 4, 6 and so on fail before they touch `at`, so an interrupted call uses up no
        // input and the next one goes on where the last good one stopped.
        if (++calls % 2 == 0) return IoResult{-1, EINTR};
        size_t n = std::min({max, size_t{1000}, whole.size() - at});
        std::memcpy(dst, whole.data() + at, n);
        at += n;
        return IoResult{static_cast<long>(n), 0};
      };
      auto d = m.open({}, lower);
      std::string out;
      uint8_t buffer[5000];
      for (;;) {
        IoResult got = d->read(buffer, sizeof buffer);
        // The interruption comes up to the reader instead of being retried below, and the same
        // decoder is then read again in mid-stream, so it must have kept its state.
        if (got.error == EINTR) {
          ++interruptions;
          continue;
        }
        ASSERT_EQ(got.error, 0) << m.name;
        if (got.value == 0) break;
        out.append(reinterpret_cast<char*>(buffer), static_cast<size_t>(got.value));
      }
      EXPECT_GT(interruptions, 0u) << m.name;
      EXPECT_TRUE(out == log) << m.name;
    }
  }
}

TEST(Decompressor, GivesWhatItDecodedBeforeItWaitsForMoreInput) {
  const std::string first = sampleLog(10'000, 4), second = sampleLog(10'000, 5);
  for (const Maker& m : makers()) {
    const std::string one = compressed(m.format, first), two = compressed(m.format, second);
    // `given` changes only after a read has returned, so its value at the second call of `lower`
    // tells whether the decoder held bytes back. Had it asked for more input within the first
    // read, givenAtSecondCall would be 0 instead of first.size().
    size_t given = 0, calls = 0, givenAtSecondCall = 0;
    CompressedReader lower = [&](uint8_t* dst, size_t max) {
      // The first call brings the first member whole, the second the other.
      const std::string& part = calls == 0 ? one : calls == 1 ? two : std::string();
      // `calls` goes up only after `part` is chosen: 0 gives `one`, 1 gives `two` and records
      // `given`, and from 2 on the empty part is the end of the input.
      if (calls++ == 1) givenAtSecondCall = given;
      EXPECT_LE(part.size(), max);
      std::memcpy(dst, part.data(), part.size());
      return IoResult{static_cast<long>(part.size()), 0};
    };
    auto d = m.open({}, lower);
    uint8_t buffer[1 << 16];
    std::string out;
    for (IoResult got; (got = d->read(buffer, sizeof buffer)).value > 0;) {
      out.append(reinterpret_cast<char*>(buffer), static_cast<size_t>(got.value));
      given = out.size();
    }
    EXPECT_TRUE(out == first + second) << m.name;
    EXPECT_EQ(givenAtSecondCall, first.size()) << m.name << ": the first member's bytes came before the next read";
  }
}

#ifdef LOGSIFT_HAVE_ZSTD
TEST(Decompressor, AStreamThatNeedsAWindowBeyondTheLimitIsAMemoryRefusal) {
  // A frame of unknown size carries its window in its sixth byte.
  const std::string log = sampleLog(5000);
  ZSTD_CCtx* c = ZSTD_createCCtx();
  // With the content size known, a small frame can leave its window out of the header; without the
  // size it has to state one, and that is the byte changed below.
  ZSTD_CCtx_setParameter(c, ZSTD_c_contentSizeFlag, 0);
  std::string frame(ZSTD_compressBound(log.size()), '\0');
  frame.resize(ZSTD_compress2(c, frame.data(), frame.size(), log.data(), log.size()));
  ZSTD_freeCCtx(c);
  auto windowed = [&](int windowLog) {
    std::string f = frame;
    // Byte 5 follows four bytes of magic and one of frame descriptor. Its upper five bits are the
    // exponent above 10, its lower three a fraction left at 0: for a windowLog of 20 it is (20 -
    // 10) << 3 = 80, a window of 1 MiB.
    f[5] = static_cast<char>((windowLog - 10) << 3);
    return f;
  };
  auto small = decompressorOver(windowed(20), 1 << 16);
  EXPECT_TRUE(drain(*small, 1 << 16).bytes == log);
  auto large = decompressorOver(windowed(kMostWindowLog + 1), 1 << 16);
  // Opening stands outside the EXPECT_THROW and has to succeed; the refusal comes from reading,
  // and as bad_alloc, not as kDamagedData, because the limit is the reader's and the stream may be
  // sound.
  EXPECT_THROW(drain(*large, 1 << 16), std::bad_alloc);
}
#endif

}  // namespace
}  // namespace logsift::testing
