#include "vistrel/body_file.h"

#include <unistd.h>

BodyFile::~BodyFile() { ::close(fd_); }
