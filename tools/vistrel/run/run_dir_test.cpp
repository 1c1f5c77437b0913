#include "vistrel/run/run_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace vistrel {

namespace fs = std::filesystem;

// One test: the folder is process-wide, and its removal is for good.
TEST(RunDir, FailureIsRetriedAtTheNextUseAndRemovalIsFinal) {
  std::string templ = (fs::temp_directory_path() / "run-dir-XXXXXX").string();
  const fs::path root = ::mkdtemp(templ.data());
  const fs::path tmp = root / "tmp";
  ::setenv("TMPDIR", (tmp.string() + "/").c_str(), 1);

  auto missing = runDir();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message,
            "mkdtemp " + tmp.string() + "/vistrel-XXXXXX: No such file or directory");

  fs::create_directory(tmp);
  auto made = runDir();
  ASSERT_TRUE(made) << made.error().message;
  EXPECT_EQ(fs::path(*made).parent_path(), tmp);
  struct stat st{};
  ASSERT_EQ(::stat(made->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(runDir().value_or(""), *made) << "one folder for the whole run";

  std::ofstream(*made + "/shot.jpg") << "x";
  removeRunDir();
  EXPECT_FALSE(fs::exists(*made));
  EXPECT_FALSE(runDir()) << "a stopping server makes no new folder";
  EXPECT_TRUE(fs::is_empty(tmp));
  fs::remove_all(root);
}

}  // namespace vistrel
