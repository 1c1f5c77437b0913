#include "vistrel/http/body_file.h"

#include <unistd.h>

namespace vistrel {

BodyFile::~BodyFile() { ::close(fd_); }

}  // namespace vistrel
