// Building the mirror tree: Build, linkAll and the key of an installation.
#include "xcshim/xcshim.h"

#include <dirent.h>
#include <fmt/format.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "base/file_time.h"
#include "xcshim/path.h"

namespace xcshim {
namespace {

constexpr mode_t kDirMode = 0755;
constexpr const char* kKit = "SimulatorKit.framework";

using base::sysFail;

// Every missing directory of the path made with `mode` (less the umask). A path that exists as
// a directory, or that another process makes at the same moment, counts as made; one that
// exists as anything else fails with ENOTDIR.
base::Result<> mkdirAll(const std::string& path, mode_t mode) {
  struct stat st{};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return sysFail("mkdir", path, ENOTDIR);
  }
  std::string parent = dirName(path);
  if (parent != path) {
    if (auto r = mkdirAll(parent, mode); !r) return r;
  }
  if (::mkdir(path.c_str(), mode) == 0) return {};
  int err = errno;
  if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
  return sysFail("mkdir", path, err);
}

// A directory we may load frameworks through: a real directory (not a link), ours, and writable
// by nobody else. Without this, a tree prepared by another local user in a shared temporary
// folder would be handed to idb as its developer directory.
base::Result<> trusted(const std::string& dir) {
  struct stat st{};
  if (::lstat(dir.c_str(), &st) != 0) return sysFail("lstat", dir, errno);
  if (!S_ISDIR(st.st_mode)) return base::fail(fmt::format("{}: not a directory", dir));
  if (st.st_uid != ::geteuid())
    return base::fail(fmt::format("{}: owned by uid {}", dir, st.st_uid));
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return base::fail(fmt::format("{}: writable by group or others", dir));
  }
  return {};
}

// The cache root and the folder it lies in (whoever owns that could swap the root).
base::Result<> trustedRoot(const std::string& root) {
  if (auto r = trusted(dirName(root)); !r) return r;
  return trusted(root);
}

std::string keyText(const std::string& contents) {
  auto ns = base::modifiedNs(joinPath({contents, "version.plist"}));
  return ns ? contents + std::to_string(*ns) : contents;
}

// The build directory: removed with everything in it unless the rename moved it away.
class BuildDir {
 public:
  explicit BuildDir(std::string path) : path_(std::move(path)) {}
  BuildDir(const BuildDir&) = delete;
  BuildDir& operator=(const BuildDir&) = delete;
  ~BuildDir() {
    if (path_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);  // never follows the links inside
  }
  const std::string& path() const { return path_; }
  void release() { path_.clear(); }

 private:
  std::string path_;
};

base::Result<std::unique_ptr<BuildDir>> makeBuildDir(const std::string& root) {
  std::string templ = joinPath({root, ".build-XXXXXX"});
  if (::mkdtemp(templ.data()) == nullptr) return sysFail("mkdtemp", templ, errno);
  auto dir = std::make_unique<BuildDir>(templ);
  if (::chmod(templ.c_str(), kDirMode) != 0) return sysFail("chmod", templ, errno);
  return dir;
}

base::Result<> symlinkTo(const std::string& target, const std::string& link) {
  if (::symlink(target.c_str(), link.c_str()) == 0) return {};
  return sysFail("symlink", target + " " + link, errno);
}

base::Result<> fillTree(const std::string& contents, const std::string& dev, const std::string& c,
                        const std::string& shared) {
  struct Step {
    std::string src, dst, skip;
  };
  const std::string lib = joinPath({dev, "Library"});
  const std::string cLib = joinPath({c, "Developer", "Library"});
  const Step steps[] = {
      {contents, c, "Developer"},
      {dev, joinPath({c, "Developer"}), "Library"},
      {lib, cLib, "PrivateFrameworks"},
      {joinPath({lib, "PrivateFrameworks"}), joinPath({cLib, "PrivateFrameworks"}), ""},
  };
  for (const Step& s : steps) {
    if (auto r = linkAll(s.src, s.dst, s.skip); !r) return r;
  }
  return symlinkTo(shared, joinPath({cLib, "PrivateFrameworks", kKit}));
}

bool finished(const std::string& dir, const std::string& want) {
  return exists(joinPath({want, "Library", "PrivateFrameworks", kKit})) && trusted(dir);
}

// The one rename that makes the tree visible under its key. A finished tree another process
// moved there first is kept, not torn down under that process's feet, and counts as success;
// anything else in the way (a stale or foreign tree) is removed first.
base::Result<> moveIntoPlace(BuildDir& tmp, const std::string& dir, const std::string& want) {
  if (::rename(tmp.path().c_str(), dir.c_str()) == 0) {
    tmp.release();
    return {};
  }
  if (finished(dir, want)) return {};
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  if (::rename(tmp.path().c_str(), dir.c_str()) == 0) {
    tmp.release();
    return {};
  }
  int err = errno;
  if (finished(dir, want)) return {};
  return sysFail("rename", tmp.path() + " " + dir, err);
}

}  // namespace

std::string keyFor(const std::string& text) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(text.data(), text.size(), md, &len, EVP_sha256(), nullptr);
  std::string hex;
  for (int i = 0; i < 6; ++i) hex += fmt::format("{:02x}", md[i]);
  return hex;
}

base::Result<> linkAll(const std::string& src, const std::string& dst, const std::string& skip) {
  if (auto r = mkdirAll(dst, kDirMode); !r) return r;
  std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(src.c_str()), ::closedir);
  if (!d) {
    if (errno == ENOENT) return {};
    return sysFail("open", src, errno);
  }
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* e = ::readdir(d.get())) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  if (errno != 0) return sysFail("readdirent", src, errno);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    if (name == skip || name == kKit) continue;
    if (auto r = symlinkTo(joinPath({src, name}), joinPath({dst, name})); !r) return r;
  }
  return {};
}

base::Result<std::string> Build(const std::string& devIn, const std::string& root) {
  const std::string dev = cleanPath(devIn);
  if (exists(joinPath({dev, "Library", "PrivateFrameworks", kKit}))) return std::string();
  const std::string contents = dirName(dev);
  const std::string shared = joinPath({contents, "SharedFrameworks", kKit});
  if (baseName(dev) != "Developer" || baseName(contents) != "Contents" || !exists(shared)) {
    return std::string();
  }
  const std::string dir = joinPath({root, keyFor(keyText(contents))});
  const std::string want = joinPath({dir, "Xcode.app", "Contents", "Developer"});

  // The root is made (when missing) and vetted before anything in it is believed.
  if (auto r = mkdirAll(root, kDirMode); !r) return std::unexpected(r.error());
  if (auto r = trustedRoot(root); !r) return std::unexpected(r.error());
  if (finished(dir, want)) return want;

  auto tmp = makeBuildDir(root);
  if (!tmp) return std::unexpected(tmp.error());
  const std::string c = joinPath({(*tmp)->path(), "Xcode.app", "Contents"});
  if (auto r = fillTree(contents, dev, c, shared); !r) return std::unexpected(r.error());

  if (auto r = moveIntoPlace(**tmp, dir, want); !r) return std::unexpected(r.error());
  return want;
}

}  // namespace xcshim
