// devsim's diagnostic lines, each written with base::writeLog (base/logger.h) as one line on
// standard error, in one write. The formats below are the prefixes its commands write under; a
// stand-in keeps the wording of the tool it stands in for (simctl, idb, xcrun), which vistrel
// logs and the tests read, so each message text is that tool's. Callable from any thread.
#pragma once

#include "base/logger.h"

namespace devsim {

// A line as the tool writes it, with no prefix of devsim's ("Invalid device: X", usage text).
inline constexpr base::LogFormat kPlainLog{};
inline constexpr base::LogFormat kDevsimLog{.prefix = "devsim: "};
inline constexpr base::LogFormat kBootLog{.prefix = "devsim boot: "};
inline constexpr base::LogFormat kWindowLog{.prefix = "devsim window: "};
inline constexpr base::LogFormat kSimctlLog{.prefix = "simctl: "};
inline constexpr base::LogFormat kIdbLog{.prefix = "idb: "};
inline constexpr base::LogFormat kXcrunErrorLog{.prefix = "xcrun: error: "};

}  // namespace devsim
