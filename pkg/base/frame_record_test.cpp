#include "base/frame_record.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>

#include <string>
#include <thread>
#include <vector>

#include "base/io.h"

namespace {

// What a reader takes from `stream` written into a pipe, record by record, until it stops. The
// pipe is closed once the reader stops, so a writer left with bytes ends with EPIPE.
std::vector<std::string> readAll(const std::string& stream) {
  ::signal(SIGPIPE, SIG_IGN);
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  std::thread writer([&] {
    (void)base::writeAll(fds[1], stream, "pipe");
    ::close(fds[1]);
  });
  std::vector<std::string> records;
  {
    base::RecordReader reader(fds[0]);
    while (auto r = reader.next()) records.push_back(std::move(*r));
  }
  ::close(fds[0]);
  writer.join();
  return records;
}

std::string header(std::uint32_t n) {
  auto h = base::frameHeader(n);
  return std::string(h.data(), h.size());
}

TEST(FrameRecord, HeaderIsBigEndianLength) {
  EXPECT_EQ(header(100000), std::string("\x00\x01\x86\xA0", 4));
}

TEST(FrameRecord, WriterRefusesWhatNoRecordCarriesBeforeWritingAnything) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  for (std::size_t size : {std::size_t{0}, std::size_t{base::kMaxFrameBytes} + 1}) {
    auto r = base::writeFrame(fds[1], std::string(size, 'j'));
    ASSERT_FALSE(r) << size;
    EXPECT_EQ(r.error().message, "a frame of " + std::to_string(size) + " bytes cannot be framed");
  }
  ASSERT_TRUE(base::writeFrame(fds[1], "JPEG"));
  ::close(fds[1]);
  char buf[16];
  EXPECT_EQ(std::string(buf, static_cast<std::size_t>(::read(fds[0], buf, sizeof buf))),
            std::string("\0\0\0\4JPEG", 8));
  ::close(fds[0]);
}

TEST(FrameRecord, ReaderTakesWholeRecordsAndStopsAtABadOne) {
  const std::string big(base::kMaxFrameBytes, 'm');
  struct Case {
    const char* what;
    std::string stream;
    std::vector<std::string> want;
  } cases[] = {
      {"back to back", header(1) + "a" + header(3) + "bcd", {"a", "bcd"}},
      {"the longest a record may carry",
       header(base::kMaxFrameBytes) + big + header(1) + "z",
       {big, "z"}},
      {"one byte longer", header(base::kMaxFrameBytes + 1) + big + "m", {}},
      {"a length of 0 stops before the good record behind it", header(0) + header(1) + "a", {}},
      {"a cut record", header(1) + "a" + header(5) + "ab", {"a"}},
      {"a cut header", header(1) + "a" + std::string("\0\0", 2), {"a"}},
      {"nothing", "", {}},
  };
  for (const auto& c : cases) EXPECT_TRUE(readAll(c.stream) == c.want) << c.what;
}

}  // namespace
