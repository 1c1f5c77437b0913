// Quality presets and the server-wide current setting. The table holds "high" (filled by
// start-up from -fps), "balanced" and "saver"; the current setting is shared by every client and
// changed through /config (config_route.h). getCfg/setCfg may be called from any thread.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace vistrel {

struct streamCfg {
  int fps = 0;      // target frames per second
  int maxW = 0;     // maximum output width; 0: no limit
  int quality = 0;  // JPEG quality 1..100; 0: none chosen
  // /video's: the H.264 bit rate's ceiling, in bits per second, and the longest time between two
  // key pictures, in milliseconds (README, "/video"). Set by the preset; /config leaves them.
  int videoBitrate = 0;
  int keyIntervalMs = 0;
};

// Start-up: adds "high" (fps = max(fpsOption, 1), no width limit, no quality) and makes the
// preset named `initial` current ("high" when the name is unknown).
void initPresets(int fpsOption, const std::string& initial);

// The table entry of that name, if any.
std::optional<streamCfg> presetNamed(const std::string& name);

streamCfg getCfg();
void setCfg(const streamCfg& cfg);

}  // namespace vistrel
