// The simulated phone screen: what a device shows (its state, the time and the inputs it
// received lately) gathered into a Scene, and the drawing of a Scene into a portrait-shaped
// frame of the device's pixel size. Drawing is a pure function of the Scene, so two frames of
// the same second and state are byte-identical. In landscape the UI is laid out for the turned
// screen and then stored turned a quarter turn counter-clockwise, as a simulator's screenshot of
// a rotated device is; a viewer turning it a quarter turn clockwise sees it upright.
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "devsim/canvas.h"
#include "devsim/device.h"

namespace devsim {

// One drawn input, in device points.
struct Touch {
  std::string kind;       // "tap", "swipe" or "press"
  double x = 0, y = 0;    // the point, or a swipe's start
  double x2 = 0, y2 = 0;  // a swipe's end
  bool down = false;      // a press's direction
  bool operator==(const Touch&) const = default;
};

struct Scene {
  DeviceInfo device;
  State state;
  std::string clock;           // "HH:MM:SS"
  std::vector<Touch> touches;  // oldest first, the most recent few only
  std::string ticker;          // a frame counter drawn under the header, when not empty
  bool operator==(const Scene&) const = default;
};

// The device's scene at the given time (local time of day, or the frozen clock).
base::Result<Scene> loadScene(const Device& d, std::time_t now);
Canvas renderScreen(const Scene& scene);

// One thing on the screen as an accessibility reader reports it: what it is, what it says, and
// the rectangle it was drawn in, in device points of the portrait screen (where taps land,
// whatever the orientation).
struct ScreenElement {
  std::string type;  // "Application", "Button", "TextField", "StaticText"
  std::string label;
  std::string value;       // empty: none
  std::string identifier;  // empty: none
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const ScreenElement&) const = default;
};

// What renderScreen draws for the scene that a reader would find: the screen itself, then the
// lettered icons (buttons "A", "B"... identified "icon-A"...), the text field ("text-field",
// its value the typed text) and the Home counter ("home-count", its value the count).
std::vector<ScreenElement> screenElements(const Scene& scene);

}  // namespace devsim
