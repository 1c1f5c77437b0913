// murmelo's text paths on arbitrary bytes: the option lookup and its numeric forms, the locale
// taken from the environment's values, the control-word trimming, and the event line, which must
// stay one valid JSON object on one line, with text that is not UTF-8 repaired byte by byte, as
// validUtf8 with Malformed::byte does.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "base/named_options.h"
#include "base/utf8.h"
#include "speech/events.h"
#include "speech/listener_text.h"
#include "speech/options.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  std::vector<std::string> list{"murmelo"};
  for (int i = in.ConsumeIntegralInRange(0, 6); i > 0; --i)
    list.push_back(in.ConsumeRandomLengthString(16));
  (void)base::NamedOptions(list).value("--file", "");
  double d = murmelo::argDouble(list, "--silence", 1.5);
  if (auto speak = murmelo::speakOptions(list))
    if (!(speak->rate >= 0) || !std::isfinite(speak->rate)) std::abort();
  (void)d;
  std::string a = in.ConsumeRandomLengthString(16), b = in.ConsumeRandomLengthString(16),
              c = in.ConsumeRandomLengthString(16);
  if (murmelo::localeFromValues(a, b, c).find_first_of(".@") != std::string::npos) std::abort();

  std::string line = in.ConsumeRandomLengthString(64);
  std::string trimmed = murmelo::trimBlanks(line);
  if (trimmed.size() > line.size()) std::abort();
  (void)murmelo::controlWord(line);
  std::string valid = base::validUtf8(line, base::Malformed::byte);

  murmelo::Event event{{"type", "partial"},
                       {"text", line},
                       {"n", in.ConsumeIntegral<long long>()},
                       {"final", in.ConsumeBool()},
                       {in.ConsumeRandomLengthString(8), valid}};
  std::string out = murmelo::eventLine(event);
  murmelo::Event clean{{"type", "final"}, {"text", valid}};
  std::string must = murmelo::eventLine(clean);
  for (const auto& o : {out, must}) {
    if (o.empty() || o.back() != '\n' || o.find('\n') != o.size() - 1) std::abort();
    for (std::size_t i = o.find('/'); i != std::string::npos; i = o.find('/', i + 1))
      if (i == 0 || o[i - 1] != '\\') std::abort();
    auto j = nlohmann::json::parse(o, nullptr, false);
    if (j.is_discarded() || !j.is_object()) std::abort();
  }
  // The raw text comes out exactly as the repaired one.
  if (nlohmann::json::parse(out)["text"].get<std::string>() != valid) std::abort();
  if (nlohmann::json::parse(must)["text"].get<std::string>() != valid) std::abort();
  return 0;
}
