// Where there are no sealed in-memory files, bodies are written from memory.
#include "vistrel/body_file.h"

std::shared_ptr<const BodyFile> makeBodyFile(const std::string&) { return nullptr; }
