#include "vistrel/http/body_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace vistrel {

#if defined(__linux__)

// In the temporary folder, and in memory where that folder takes no file (it does not exist).
TEST(BodyFile, HoldsExactlyTheBytesAndCannotChange) {
  std::string bytes(300000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131);
  const char* saved = std::getenv("TMPDIR");
  const std::string restore = saved ? saved : "";
  for (const char* tmpdir : {"", "/nonexistent-folder"}) {
    SCOPED_TRACE(tmpdir);
    ::setenv("TMPDIR", tmpdir, 1);
    auto file = makeBodyFile(bytes);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->size(), bytes.size());

    std::string back(bytes.size() + 1, 'x');
    ASSERT_EQ(::pread(file->fd(), back.data(), back.size(), 0), static_cast<ssize_t>(bytes.size()));
    back.resize(bytes.size());
    EXPECT_EQ(back, bytes);

    // A response still sending it never sees it change.
    EXPECT_EQ(::pwrite(file->fd(), "y", 1, 0), -1);
    EXPECT_EQ(::ftruncate(file->fd(), 1), -1);
  }
  if (saved)
    ::setenv("TMPDIR", restore.c_str(), 1);
  else
    ::unsetenv("TMPDIR");
}

TEST(BodyFile, EmptyBody) {
  auto file = makeBodyFile("");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->size(), 0u);
}

#endif

}  // namespace vistrel
