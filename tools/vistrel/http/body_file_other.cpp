// Where there are no sealed in-memory files, bodies are written from memory.
#include "vistrel/http/body_file.h"

namespace vistrel {

std::shared_ptr<const BodyFile> makeBodyFile(const std::string&) { return nullptr; }

}  // namespace vistrel
