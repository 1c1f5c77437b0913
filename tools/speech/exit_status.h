// murmelo's exit statuses, the whole program's: a session that ended as it should (its "no-speech"
// included), a failure, a usage error. Constants only.
#pragma once

namespace murmelo {

inline constexpr int exitOk = 0;
inline constexpr int exitFailure = 1;
inline constexpr int exitUsage = 2;

}  // namespace murmelo
