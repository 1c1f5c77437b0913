// lenstrap's option conversions, window selection and listing over arbitrary window records:
// titles and names that are not UTF-8, missing properties, huge or negative geometry. The
// listing must stay one valid JSON array; selection must choose a window of the answer or say
// why not.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "capture/list.h"
#include "capture/select.h"
#include "capture/settings.h"

namespace {

using namespace lenstrap;

class FixedWindows : public WindowSystem {
 public:
  explicit FixedWindows(std::vector<ServerWindow> w) : windows_(std::move(w)) {}
  std::vector<ServerWindow> onScreenWindows() override { return windows_; }
  void shareableContent(std::function<void(ContentAnswer)> done) override {
    done(ShareableContent{});
  }

 private:
  std::vector<ServerWindow> windows_;
};

template <class T>
std::optional<T> maybe(FuzzedDataProvider& in, T value) {
  return in.ConsumeBool() ? std::optional<T>(value) : std::nullopt;
}

Rect rect(FuzzedDataProvider& in) {
  return {in.ConsumeFloatingPoint<double>(), in.ConsumeFloatingPoint<double>(),
          in.ConsumeFloatingPoint<double>(), in.ConsumeFloatingPoint<double>()};
}

Window window(FuzzedDataProvider& in) {
  Window w;
  w.windowID = in.ConsumeIntegral<std::uint32_t>();
  w.title = maybe(in, in.ConsumeRandomLengthString(64));
  w.windowLayer = in.ConsumeIntegralInRange<std::int64_t>(-2, 30);
  w.frame = rect(in);
  if (in.ConsumeBool())
    w.owningApplication =
        OwningApp{in.ConsumeRandomLengthString(32), in.ConsumeRandomLengthString(32)};
  return w;
}

ServerWindow serverWindow(FuzzedDataProvider& in) {
  ServerWindow s;
  s.layer = maybe(in, in.ConsumeIntegralInRange<std::int64_t>(-1, 30));
  s.number = maybe(in, in.ConsumeIntegral<std::int64_t>());
  s.bounds = maybe(in, rect(in));
  s.ownerPID = maybe(in, in.ConsumeIntegral<std::int64_t>());
  s.ownerName = maybe(in, in.ConsumeRandomLengthString(32));
  s.name = maybe(in, in.ConsumeRandomLengthString(64));
  s.bundleId = in.ConsumeRandomLengthString(32);
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  Args args{"lenstrap"};
  for (int i = in.ConsumeIntegralInRange(0, 8); i > 0; --i)
    args.push_back(in.ConsumeRandomLengthString(24));
  Settings s = parseSettings(args);
  if (s.fps < 1 || !(s.quality >= 0.1 && s.quality <= 1.0) || !(s.scale >= 1.0)) std::abort();

  ShareableContent content;
  for (int i = in.ConsumeIntegralInRange(0, 6); i > 0; --i) content.windows.push_back(window(in));
  std::vector<ServerWindow> onScreen;
  for (int i = in.ConsumeIntegralInRange(0, 6); i > 0; --i) onScreen.push_back(serverWindow(in));

  FixedWindows system(onScreen);
  Selection sel = pickWindow(content, s, system);
  // By number: a NaN in a frame makes the records themselves compare unequal.
  if (sel.window &&
      std::none_of(content.windows.begin(), content.windows.end(),
                   [&](const Window& w) { return w.windowID == sel.window->windowID; }))
    std::abort();

  auto doc = encodeList(listRecords(onScreen));
  if (doc) {
    auto parsed = nlohmann::json::parse(*doc, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_array() || doc->find('\n') != std::string::npos)
      std::abort();
  }
  return 0;
}
