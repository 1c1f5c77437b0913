// The device orientation as vistrel last set it, and the transforms that follow it: points on
// the shown picture mapped to the device's portrait screen and back, and portrait-shaped frames
// turned upright for a landscape device. Lock-free; any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

#include "vistrel/frames/image.h"

namespace vistrel {

inline constexpr int32_t orientPortrait = 1;
inline constexpr int32_t orientLandscape = 4;

// Written only by setOrientation after the simulator accepted the change.
inline std::atomic<int32_t> orientation{orientPortrait};

bool landscape();

// A normalised point (0..1, origin top-left) on the frame as shown, mapped to a normalised
// point on the device's portrait screen.
std::pair<double, double> toDevice(double nx, double ny);

// The inverse of toDevice: a normalised point on the device's portrait screen, mapped to the
// frame as shown.
std::pair<double, double> toPicture(double dx, double dy);

// In landscape, a portrait-shaped (or square) image turned a quarter turn clockwise; otherwise
// the same image, moved through without a copy.
RgbaImage uprightFrame(RgbaImage img);

}  // namespace vistrel
