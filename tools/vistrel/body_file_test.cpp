#include "body_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#if defined(__linux__)

TEST(BodyFile, HoldsExactlyTheBytesAndCannotChange) {
  std::string bytes(300000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131);
  auto file = makeBodyFile(bytes);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->size(), bytes.size());

  std::string back(bytes.size() + 1, 'x');
  ASSERT_EQ(::pread(file->fd(), back.data(), back.size(), 0), static_cast<ssize_t>(bytes.size()));
  back.resize(bytes.size());
  EXPECT_EQ(back, bytes);

  // Sealed: a response still sending it never sees it change.
  EXPECT_EQ(::pwrite(file->fd(), "y", 1, 0), -1);
  EXPECT_EQ(::ftruncate(file->fd(), 1), -1);
}

TEST(BodyFile, EmptyBody) {
  auto file = makeBodyFile("");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->size(), 0u);
}

#endif
