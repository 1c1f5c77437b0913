#include "vistrel/agent/device_tools.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <chrono>
#include <cmath>
#include <future>
#include <memory>
#include <optional>

#include "vistrel/agent/element_lookup.h"
#include "vistrel/agent/frame_image.h"
#include "vistrel/frames/jpeg.h"
#include "vistrel/frames/orientation.h"
#include "vistrel/input/controls.h"
#include "vistrel/input/input.h"
#include "vistrel/input/ui_route.h"
#include "vistrel/run/settings.h"

namespace vistrel {

using json = nlohmann::ordered_json;

namespace {

// ---- Schemas ----------------------------------------------------------------------------------

json property(const char* type, const std::string& description) {
  return {{"type", type}, {"description", description}};
}

json choice(const std::vector<std::string>& values, const std::string& description) {
  return {{"type", "string"}, {"enum", values}, {"description", description}};
}

json point(const char* axis) {
  return {{"type", "number"},
          {"minimum", 0},
          {"description", fmt::format("{} in points of the screen as the screenshot shows it, "
                                      "from the {}",
                                      axis, axis[0] == 'x' ? "left" : "top")}};
}

json objectOf(json properties, std::vector<std::string> required = {}) {
  json schema = {{"type", "object"}, {"properties", std::move(properties)}};
  if (!required.empty()) schema["required"] = std::move(required);
  schema["additionalProperties"] = false;
  return schema;
}

const json kReadOnly = {{"readOnlyHint", true}, {"openWorldHint", false}};
const json kActs = {{"readOnlyHint", false}, {"destructiveHint", false}, {"openWorldHint", false}};

// ---- The screen -------------------------------------------------------------------------------

// The picture's size in points: the device's, turned with it.
struct Screen {
  int width = 0;
  int height = 0;
  bool landscape = false;
  const char* orientation() const { return landscape ? "landscape" : "portrait"; }
};

Screen screenNow(int wp, int hp) {
  const bool turned = landscape();
  return {turned ? hp : wp, turned ? wp : hp, turned};
}

std::optional<std::string> offScreen(double x, double y, const Screen& s) {
  if (x <= s.width && y <= s.height) return std::nullopt;
  return fmt::format("the point {},{} is off the screen, which is {}x{} points ({})", x, y, s.width,
                     s.height, s.orientation());
}

// ---- Actions ----------------------------------------------------------------------------------

struct Device {
  Hub& hub;
  int wp;
  int hp;
};

// Does the input through /input's own path; `done` says what was done.
ToolResult perform(const Device& d, const inputMsg& m, std::string done, bool throughIdb = true) {
  auto outcome = performInput(d.hub, m, d.wp, d.hp);
  if (!outcome) return textResult(outcome.error().message, true);
  // The command ran and failed: the device did not take it.
  if (!outcome->empty()) return textResult(fmt::format("{}", fmt::join(*outcome, "; ")), true);
  if (throughIdb && !settings().idbOK)
    done += " (idb was not found when vistrel started: the device may not have received it)";
  return textResult(std::move(done));
}

inputMsg at(const char* action, double x, double y, const Screen& s) {
  inputMsg m;
  m.action = action;
  m.x = x / s.width;
  m.y = y / s.height;
  return m;
}

ToolResult tap(const Device& d, const json& a) {
  const double x = a["x"].get<double>(), y = a["y"].get<double>();
  const Screen s = screenNow(d.wp, d.hp);
  if (auto off = offScreen(x, y, s)) return textResult(*off, true);
  return perform(d, at("tap", x, y, s), fmt::format("tapped {},{}", x, y));
}

ToolResult longPress(const Device& d, const json& a) {
  const double x = a["x"].get<double>(), y = a["y"].get<double>();
  const Screen s = screenNow(d.wp, d.hp);
  if (auto off = offScreen(x, y, s)) return textResult(*off, true);
  inputMsg m = at("tap", x, y, s);
  m.duration = a.value("duration", 1.0);
  return perform(d, m, fmt::format("pressed {},{} for {} s", x, y, m.duration));
}

ToolResult swipe(const Device& d, const json& a) {
  const double x1 = a["x1"].get<double>(), y1 = a["y1"].get<double>();
  const double x2 = a["x2"].get<double>(), y2 = a["y2"].get<double>();
  const Screen s = screenNow(d.wp, d.hp);
  if (auto off = offScreen(x1, y1, s)) return textResult(*off, true);
  if (auto off = offScreen(x2, y2, s)) return textResult(*off, true);
  inputMsg m = at("swipe", x1, y1, s);
  m.x2 = x2 / s.width;
  m.y2 = y2 / s.height;
  return perform(d, m, fmt::format("swiped from {},{} to {},{}", x1, y1, x2, y2));
}

// The element's centre, pressed as the page would press it there.
ToolResult tapElement(const Device& d, const json& a) {
  const bool byLabel = a.contains("label");
  if (byLabel == a.contains("identifier"))
    return textResult("tap_element takes a label or an identifier, one of the two", true);
  auto tree = describeUi(d.wp, d.hp);
  if (!tree) return textResult(tree.error().message, true);
  const std::string wanted = a[byLabel ? "label" : "identifier"].get<std::string>();
  auto match = findElement(*tree, byLabel ? ElementKey::Label : ElementKey::Identifier, wanted);
  if (!match.element) return textResult(match.problem, true);
  const UiElement& e = *match.element;
  const double cx = e.frame.x + e.frame.width / 2, cy = e.frame.y + e.frame.height / 2;
  if (e.frame.width <= 0 || e.frame.height <= 0 || cx < 0 || cy < 0 || cx > d.wp || cy > d.hp)
    return textResult(describeElement(e) + " is not on the screen", true);
  auto [nx, ny] = toPicture(cx / d.wp, cy / d.hp);
  inputMsg m;
  m.action = "tap";
  m.x = nx;
  m.y = ny;
  return perform(d, m, "tapped the centre of " + describeElement(e));
}

ToolResult typeText(const Device& d, const json& a) {
  inputMsg m;
  m.action = "text";
  m.text = a["text"].get<std::string>();
  return perform(d, m, fmt::format("typed {} bytes of text", m.text.size()));
}

// A message whose one member names what to press or set.
ToolResult named(const Device& d, const char* action, std::string inputMsg::* member,
                 const std::string& value, std::string done, bool throughIdb) {
  inputMsg m;
  m.action = action;
  m.*member = value;
  return perform(d, m, std::move(done), throughIdb);
}

ToolResult rotate(const Device& d, const json& a) {
  const Screen s = screenNow(d.wp, d.hp);
  if (a.contains("orientation") && a["orientation"] == s.orientation())
    return textResult(fmt::format("already {}", s.orientation()));
  inputMsg m;
  m.action = "rotate";
  if (auto done = performInput(d.hub, m, d.wp, d.hp); !done)
    return textResult(done.error().message, true);
  return textResult(fmt::format("turned to {}", screenNow(d.wp, d.hp).orientation()));
}

// ---- Seeing -----------------------------------------------------------------------------------

// How long a screenshot waits for a frame of the device's new shape after a turn.
constexpr auto kTurnedFrameWait = std::chrono::seconds(3);

// Whether the frame is shaped as the screen now is: just after a turn, the newest frame may still
// be one captured before it.
bool shapedLike(const Frame& frame, const Screen& s) {
  auto size = jpegSize(*frame);
  return size && (size->first > size->second) == (s.width > s.height);
}

// The newest frame, or the next one when the newest predates the device's turn (a few seconds
// at most: a still screen sends no new frame, and an old one is better than none).
Frame currentFrame(Hub& hub, const Screen& s) {
  const auto until = std::chrono::steady_clock::now() + kTurnedFrameWait;
  for (;;) {
    FrameState now = hub.current();
    if (!now.frame || shapedLike(now.frame, s)) return now.frame;
    auto next = std::make_shared<std::promise<void>>();
    const uint64_t token = now.changed->subscribe([next] { next->set_value(); });
    const bool came = next->get_future().wait_until(until) == std::future_status::ready;
    now.changed->unsubscribe(token);
    if (!came) return hub.current().frame;
  }
}

ToolResult screenshot(const Device& d, const json& a) {
  const Screen s = screenNow(d.wp, d.hp);
  const Frame frame = currentFrame(d.hub, s);
  if (!frame)
    return textResult("no frame yet: the capture has not delivered one; ask again shortly", true);
  auto image = screenImage(*frame, a.value("max_side", 0));
  if (!image) return textResult("screenshot: " + image.error().message, true);
  const double scale = static_cast<double>(image->width) / s.width;
  ToolResult r;
  r.content.push_back(
      {{"type", "image"}, {"data", base64(image->jpeg)}, {"mimeType", "image/jpeg"}});
  r.content.push_back(
      {{"type", "text"},
       {"text", fmt::format("The screen is {}x{} points ({}); the image is {}x{} pixels, {:.4g} "
                            "pixels to a point. tap, swipe and long_press take points: an "
                            "image pixel's coordinates divided by {:.4g}.",
                            s.width, s.height, s.orientation(), image->width, image->height, scale,
                            scale)}});
  r.structured = json{{"screen", {{"width", s.width}, {"height", s.height}}},
                      {"orientation", s.orientation()},
                      {"image", {{"width", image->width}, {"height", image->height}}}};
  return r;
}

ToolResult describeUiTool(const Device& d) {
  auto tree = describeUi(d.wp, d.hp);
  if (!tree) return textResult(tree.error().message, true);
  json doc = uiJson(*tree);
  ToolResult r = textResult(doc.dump(-1, ' ', false, json::error_handler_t::replace));
  r.structured = std::move(doc);
  return r;
}

// ---- The table ---------------------------------------------------------------------------------

std::vector<Tool> seeingTools(const Device& d) {
  return {
      {"screenshot", "Screenshot",
       "The device's screen as it is now, as a JPEG image, with the screen's size in points. "
       "Points, not pixels, are what tap, swipe and long_press take.",
       objectOf({{"max_side",
                  {{"type", "integer"},
                   {"minimum", 32},
                   {"maximum", 4096},
                   {"description",
                    "scale the image down so that its longest side is at most "
                    "this many pixels (default: the full size)"}}}}),
       kReadOnly, [d](const json& a) { return screenshot(d, a); }},
      {"describe_ui", "Describe the UI",
       "The accessibility elements on the screen: each one's type, label, value, identifier "
       "and frame (device points), and its rectangle on the screenshot as 0-1 fractions (norm).",
       objectOf(json::object()), kReadOnly, [d](const json&) { return describeUiTool(d); }},
  };
}

std::vector<Tool> touchTools(const Device& d) {
  return {
      {"tap", "Tap", "One tap at a point of the screen.",
       objectOf({{"x", point("x")}, {"y", point("y")}}, {"x", "y"}), kActs,
       [d](const json& a) { return tap(d, a); }},
      {"tap_element", "Tap an element",
       "Taps the centre of the one accessibility element with this label, or with this "
       "identifier (give one of the two). When none or several have it, nothing is tapped and "
       "the answer lists the elements that came close.",
       objectOf(
           {{"label", property("string", "the element's accessibility label, exactly")},
            {"identifier", property("string", "the element's accessibility identifier, exactly")}}),
       kActs, [d](const json& a) { return tapElement(d, a); }},
      {"swipe", "Swipe", "A straight quarter-second drag from one point of the screen to another.",
       objectOf({{"x1", point("x")}, {"y1", point("y")}, {"x2", point("x")}, {"y2", point("y")}},
                {"x1", "y1", "x2", "y2"}),
       kActs, [d](const json& a) { return swipe(d, a); }},
      {"long_press", "Long press", "A finger held on a point of the screen, then lifted.",
       objectOf({{"x", point("x")},
                 {"y", point("y")},
                 {"duration",
                  {{"type", "number"},
                   {"minimum", 0.1},
                   {"maximum", kMaxTapSeconds},
                   {"default", 1},
                   {"description", "seconds to hold (default 1)"}}}},
                {"x", "y"}),
       kActs, [d](const json& a) { return longPress(d, a); }},
  };
}

std::vector<Tool> controlTools(const Device& d) {
  return {
      {"type_text", "Type text", "Types the text into the focused field, as a keyboard would.",
       objectOf({{"text", {{"type", "string"}, {"minLength", 1}, {"description", "the text"}}}},
                {"text"}),
       kActs, [d](const json& a) { return typeText(d, a); }},
      {"press_key", "Press a key", "Presses one named key of the keyboard.",
       objectOf({{"key", choice(keyNameList(), "the key")}}, {"key"}), kActs,
       [d](const json& a) {
         const std::string key = a["key"].get<std::string>();
         return named(d, "key", &inputMsg::key, key, "pressed the " + key + " key", true);
       }},
      {"press_button", "Press a button", "Presses one of the device's hardware buttons.",
       objectOf({{"button", choice({"home", "lock", "side", "siri", "apple_pay"}, "the button")}},
                {"button"}),
       kActs,
       [d](const json& a) {
         const std::string b = a["button"].get<std::string>();
         return named(d, "button", &inputMsg::button, b, "pressed " + b, true);
       }},
      {"open_url", "Open a URL",
       "Opens a URL on the device: a web address (https://...) in the browser, or an app's own "
       "link (myapp://...) in that app.",
       objectOf({{"url", property("string", "an absolute URL, with its scheme")}}, {"url"}), kActs,
       [d](const json& a) {
         const std::string url = a["url"].get<std::string>();
         return named(d, "openurl", &inputMsg::url, url, "opened " + url, false);
       }},
      {"set_appearance", "Set the appearance", "Switches the device to light or dark mode.",
       objectOf({{"mode", choice({"light", "dark"}, "the appearance")}}, {"mode"}), kActs,
       [d](const json& a) {
         const std::string mode = a["mode"].get<std::string>();
         return named(d, "appearance", &inputMsg::mode, mode, "appearance " + mode, false);
       }},
      {"rotate", "Rotate",
       "Turns the device between portrait and landscape: to the orientation given, or to the "
       "other one.",
       objectOf({{"orientation", choice({"portrait", "landscape"}, "where to turn it")}}), kActs,
       [d](const json& a) { return rotate(d, a); }},
  };
}

}  // namespace

std::vector<Tool> deviceTools(Hub& hub, int wp, int hp) {
  const Device d{hub, wp, hp};
  std::vector<Tool> tools = seeingTools(d);
  for (auto part : {touchTools(d), controlTools(d)})
    tools.insert(tools.end(), part.begin(), part.end());
  return tools;
}

std::string deviceInstructions() {
  return "vistrel drives one simulated iPhone. Look with screenshot (an image) or describe_ui "
         "(the accessibility elements); press a control by its label or identifier with "
         "tap_element, or at a point with tap. Points are those of the screen as the screenshot "
         "shows it, which screenshot reports; take a new screenshot after an action to see its "
         "effect.";
}

}  // namespace vistrel
