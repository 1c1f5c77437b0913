// A file that speech is written into beside the path the host named, and moved onto that path by
// one rename once it is complete, so that a write that fails leaves whatever the path held as it
// was (and nothing where there was nothing). A path that names something other than a regular
// file (a device, a pipe) is written in place, as there is nothing to keep. File-system calls
// only; one thread at a time.
#pragma once

#include <string>

#include "base/error.h"

namespace murmelo {

class FileReplacement {
 public:
  // Where speech for `path` is to be written: a name in the same folder that nothing has, with
  // the same extension (".x.wav-1a2b3c4d.wav" for "x.wav"), or `path` itself for a device or a
  // pipe. A link to a regular file is followed: the file it names is the one replaced.
  explicit FileReplacement(std::string path);

  const std::string& writePath() const { return write_; }
  // Whether writePath is a name of its own rather than the path itself.
  bool beside() const { return write_ != final_; }

  // Moves the complete file onto the path, with the permissions of the file it replaces; the
  // error names the path and the system's reason.
  base::Result<> commit();
  // Removes what was written beside the path, if anything.
  void abandon();

 private:
  std::string shown_;  // the path as the host named it
  std::string final_;  // the file replaced (a link's target)
  std::string write_;
  bool done_ = false;
};

}  // namespace murmelo
