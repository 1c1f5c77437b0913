// devsim's own commands for people and tests: create a device, edit or print its state, reset it.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <string>

#include <fmt/core.h>

#include "base/parse.h"
#include "devsim/device.h"
#include "devsim/log.h"
#include "devsim/tools.h"

namespace devsim {

namespace {

int failWith(const std::string& message) {
  base::writeLog(kDevsimLog, message);
  return 1;
}

// The device named by the first argument when it is not a key=value edit, else the default
// device; `rest` receives the arguments after it.
std::optional<Device> targetDevice(const Args& args, Args& rest) {
  std::string udid = kDefaultUdid;
  rest = args;
  if (!args.empty() && args[0].find('=') == std::string::npos) {
    udid = args[0];
    rest.erase(rest.begin());
  }
  auto d = findDevice(udid);
  if (!d) failWith("no device " + udid + " (make it with devsim create)");
  return d;
}

std::optional<int> integer(const std::string& text) { return base::parseInt<int>(text); }

// "HH:MM:SS" with two digits in each field.
bool isClock(const std::string& t) {
  if (t.size() != 8 || t[2] != ':' || t[5] != ':') return false;
  for (std::size_t i : {0, 1, 3, 4, 6, 7})
    if (!std::isdigit(static_cast<unsigned char>(t[i]))) return false;
  return true;
}

std::string nowOfDay() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return fmt::format("{:02}:{:02}:{:02}", tm.tm_hour, tm.tm_min, tm.tm_sec);
}

using Edit = std::function<bool(State&, const std::string&)>;

// Each key's edit; false when the value does not suit the key.
const std::map<std::string, Edit>& edits() {
  static const std::map<std::string, Edit> table = {
      {"clock",
       [](State& s, const std::string& v) {
         if (v != "frozen" && v != "running") return false;
         if (v == "frozen" && !s.clockFrozen) s.frozenTime = nowOfDay();
         s.clockFrozen = v == "frozen";
         return true;
       }},
      {"time",
       [](State& s, const std::string& v) {
         if (!isClock(v)) return false;
         s.clockFrozen = true;
         s.frozenTime = v;
         return true;
       }},
      {"orientation",
       [](State& s, const std::string& v) {
         auto o = integer(v);
         if (o != kPortrait && o != kLandscape) return false;
         s.orientation = *o;
         return true;
       }},
      {"text",
       [](State& s, const std::string& v) {
         s.text = v;
         return true;
       }},
      {"home_presses",
       [](State& s, const std::string& v) {
         auto n = integer(v);
         if (!n || *n < 0) return false;
         s.homePresses = *n;
         return true;
       }},
      {"idb_fail_with",
       [](State& s, const std::string& v) {
         s.idbFailWith = v.empty() ? std::nullopt : std::optional(v);
         return true;
       }},
      {"idb_fail_count",
       [](State& s, const std::string& v) {
         auto n = integer(v);
         if (!v.empty() && (!n || *n < 0)) return false;
         s.idbFailCount = v.empty() ? std::nullopt : n;
         return true;
       }},
      {"idb_hang",
       [](State& s, const std::string& v) {
         if (v != "true" && v != "false") return false;
         s.idbHang = v == "true";
         return true;
       }},
  };
  return table;
}

}  // namespace

int createMain(const Args& args) {
  std::string udid = kDefaultUdid, name = kDefaultName;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--udid" && i + 1 < args.size())
      udid = args[++i];
    else if (args[i] == "--name" && i + 1 < args.size())
      name = args[++i];
    else
      return failWith("usage: devsim create [--udid U] [--name N]");
  }
  auto d = createDevice(udid, name);
  if (!d) return failWith(d.error().message);
  std::printf("%s\n", d->info.udid.c_str());
  return 0;
}

int setMain(const Args& args) {
  Args rest;
  auto d = targetDevice(args, rest);
  if (!d) return 1;
  // Check every edit before writing, so a bad one changes nothing.
  std::vector<std::pair<const Edit*, std::string>> todo;
  for (const auto& a : rest) {
    auto eq = a.find('=');
    auto it = eq == std::string::npos ? edits().end() : edits().find(a.substr(0, eq));
    if (it == edits().end()) return failWith("unknown setting: " + a);
    State probe;
    if (!it->second(probe, a.substr(eq + 1))) return failWith("bad value: " + a);
    todo.emplace_back(&it->second, a.substr(eq + 1));
  }
  auto s = updateState(*d, [&](State& st) {
    for (auto& [edit, value] : todo) (*edit)(st, value);
  });
  if (!s) return failWith(s.error().message);
  std::printf("%s\n", toJson(*s).dump(2).c_str());
  return 0;
}

int stateMain(const Args& args) {
  Args rest;
  auto d = targetDevice(args, rest);
  if (!d) return 1;
  if (!rest.empty()) return failWith("usage: devsim state [UDID]");
  auto s = loadState(*d);
  if (!s) return failWith(s.error().message);
  std::printf("%s\n", toJson(*s).dump(2).c_str());
  return 0;
}

int resetMain(const Args& args) {
  Args rest;
  auto d = targetDevice(args, rest);
  if (!d) return 1;
  if (!rest.empty()) return failWith("usage: devsim reset [UDID]");
  auto s = updateState(*d, [](State& st) { st = State{}; });
  if (!s) return failWith(s.error().message);
  for (const auto& log : {d->touchesPath(), d->idbLogPath(), d->portLogPath()})
    if (auto r = writeFileAtomic(log, ""); !r) return failWith(r.error().message);
  return 0;
}

}  // namespace devsim
