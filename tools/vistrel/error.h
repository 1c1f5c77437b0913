// vistrel's failures are pkg/base's: Result<T>, Error, fail().
#pragma once
#include "../../pkg/base/error.h"  // IWYU pragma: export
