#include "../../pkg/base/error.h"  // IWYU pragma: export
