#include "vistrel/input/idb.h"
#include "base/home_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <limits>
#include <nlohmann/json.hpp>

#include "base/io.h"
#include "vistrel/run/log.h"
#include "vistrel/run/settings.h"
#include "xcshim/path.h"
#include "xcshim/xcshim.h"

namespace vistrel {

namespace {

constexpr std::pair<int, int> kDefaultPoints{393, 852};

bool isFile(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::vector<std::string> idbCandidates(const std::string& home) {
  std::vector<std::string> c = {"/opt/homebrew/bin/idb", "/usr/local/bin/idb"};
  if (home.empty()) return c;
  c.push_back(xcshim::joinPath({home, ".local", "bin", "idb"}));
  for (const char* v : {"3.11", "3.12", "3.13"}) {
    c.push_back(xcshim::joinPath({home, "Library", "Python", v, "bin", "idb"}));
  }
  return c;
}

IdbCommand idbCmdFor(const std::string& udid, std::optional<proc::Clock::time_point> deadline,
                     const std::vector<std::string>& args) {
  std::vector<std::string> env = idbEnv();
  // A child sees the first of two entries of one name, so the inherited one must go for the
  // added one to win.
  std::erase_if(env, [](const std::string& e) { return e.starts_with("IDB_UDID="); });
  env.push_back("IDB_UDID=" + udid);
  IdbCommand cmd;
  cmd.command.program = settings().idb;
  cmd.command.args = args;
  cmd.command.env = std::move(env);
  cmd.deadline = deadline;
  return cmd;
}

std::string failureOf(const proc::Outcome& o) { return o.exit.describe(); }

// With `merge`, standard error joins standard output; otherwise it is kept in `errors`.
IdbResult runCaught(IdbCommand cmd, bool merge) {
  cmd.command.out = proc::Stream::Pipe;
  cmd.command.err = merge ? proc::Stream::Merge : proc::Stream::Pipe;
  auto outcome = proc::run(cmd.command, cmd.deadline);
  if (!outcome) return {"", "", outcome.error()};
  IdbResult r{std::move(outcome->out), std::move(outcome->err), std::nullopt};
  if (!outcome->ok()) r.failure = base::Error{failureOf(*outcome)};
  return r;
}

IdbResult runWithRecovery(std::optional<proc::Clock::time_point> deadline,
                          const std::vector<std::string>& args, bool merge) {
  IdbResult first = runCaught(idbCmd(deadline, args), merge);
  if (!first.failure || !xcshim::MissingSimulatorKit(first.output + first.errors) ||
      xcshim::DeveloperDir().empty()) {
    return first;
  }
  // The companion was started without the shim: stop it so that the retry starts one under it.
  (void)runCaught(idbCmd(deadline, {"kill"}), true);
  return runCaught(idbCmd(deadline, args), merge);
}

// An int member, or 0 when absent or null as a JSON decoder into a struct leaves it; none when it
// holds anything but an integer that fits.
std::optional<int> intMember(const nlohmann::json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return 0;
  if (it->is_number_unsigned()) {
    auto v = it->get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) return std::nullopt;
    return static_cast<int>(v);
  }
  if (!it->is_number_integer()) return std::nullopt;
  auto v = it->get<std::int64_t>();
  if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) {
    return std::nullopt;
  }
  return static_cast<int>(v);
}

// A size in `idb describe --json` output, the members named; none when it does not parse as that
// shape, 0 × 0 when it has none.
std::optional<std::pair<int, int>> parseSize(const std::string& out, const char* width,
                                             const char* height) {
  auto doc = nlohmann::json::parse(out, nullptr, false);
  if (doc.is_discarded() || !(doc.is_object() || doc.is_null())) return std::nullopt;
  if (doc.is_null() || !doc.contains("screen_dimensions")) return std::pair{0, 0};
  const auto& dims = doc["screen_dimensions"];
  if (dims.is_null()) return std::pair{0, 0};
  if (!dims.is_object()) return std::nullopt;
  auto w = intMember(dims, width);
  auto h = intMember(dims, height);
  if (!w || !h) return std::nullopt;
  return std::pair{*w, *h};
}

std::optional<std::pair<int, int>> parsePoints(const std::string& out) {
  return parseSize(out, "width_points", "height_points");
}

std::optional<std::string> textMember(const nlohmann::json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return "";
  if (!it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The name for the UDID in `simctl list devices -j` output; none when it does not parse as that
// shape, empty when no entry matches.
std::optional<std::string> nameInList(const std::string& out, const std::string& udid) {
  auto doc = nlohmann::json::parse(out, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  auto devices = doc.find("devices");
  if (devices == doc.end() || devices->is_null()) return "";
  if (!devices->is_object()) return std::nullopt;
  std::string match;
  for (const auto& [runtime, entries] : devices->items()) {
    if (entries.is_null()) continue;
    if (!entries.is_array()) return std::nullopt;
    for (const auto& entry : entries) {
      if (!entry.is_object()) return std::nullopt;
      auto name = textMember(entry, "name");
      auto id = textMember(entry, "udid");
      if (!name || !id) return std::nullopt;
      if (match.empty() && *id == udid) match = *name;
    }
  }
  return match;
}

}  // namespace

IdbLookup resolveIdb(const std::string& bin) {
  if (bin.find('/') != std::string::npos && isFile(bin)) return {bin, true};
  // Without a PATH there is nothing to search: an empty value would mean the current folder.
  if (std::string path = base::envOr("PATH"); !path.empty()) {
    if (std::string p = proc::lookPath(bin, path); !p.empty()) return {p, true};
  }
  for (const std::string& c : idbCandidates(base::homeDir())) {
    if (isFile(c)) return {c, true};
  }
  return {bin, false};
}

std::vector<std::string> extendPath(std::vector<std::string> env, const std::string& home) {
  std::string prefix = "/opt/homebrew/bin:/usr/local/bin";
  if (!home.empty()) prefix += ":" + xcshim::joinPath({home, ".local", "bin"});
  bool sawPath = false;
  for (std::string& e : env) {
    if (!e.starts_with("PATH=")) continue;
    e = "PATH=" + prefix + ":" + e.substr(5);
    sawPath = true;
  }
  if (!sawPath) env.push_back("PATH=" + prefix + ":/usr/bin:/bin");
  return env;
}

std::vector<std::string> idbEnv() {
  return xcshim::Env(extendPath(proc::currentEnv(), base::homeDir()));
}

IdbCommand idbCmd(std::optional<proc::Clock::time_point> deadline,
                  const std::vector<std::string>& args) {
  return idbCmdFor(settings().udid, deadline, args);
}

IdbResult idbRun(std::optional<proc::Clock::time_point> deadline,
                 const std::vector<std::string>& args) {
  return runWithRecovery(deadline, args, true);
}

IdbResult idbRead(std::optional<proc::Clock::time_point> deadline,
                  const std::vector<std::string>& args) {
  return runWithRecovery(deadline, args, false);
}

std::pair<int, int> devicePoints(const std::string& udid) {
  IdbCommand cmd = idbCmdFor(udid, std::nullopt, {"describe", "--json"});
  cmd.command.out = proc::Stream::Pipe;
  auto outcome = proc::run(cmd.command);
  if (!outcome || !outcome->ok()) {
    logf("idb describe failed ({}); defaulting to 393x852",
         outcome ? failureOf(*outcome) : outcome.error().message);
    return kDefaultPoints;
  }
  auto points = parsePoints(outcome->out);
  if (!points || points->first == 0) return kDefaultPoints;
  return *points;
}

std::optional<std::pair<int, int>> devicePixels(const std::string& udid,
                                                std::optional<proc::Clock::time_point> deadline) {
  IdbCommand cmd = idbCmdFor(udid, deadline, {"describe", "--json"});
  cmd.command.out = proc::Stream::Pipe;
  auto outcome = proc::run(cmd.command, deadline);
  if (!outcome || !outcome->ok()) return std::nullopt;
  auto pixels = parseSize(outcome->out, "width", "height");
  if (!pixels || pixels->first <= 0 || pixels->second <= 0) return std::nullopt;
  return pixels;
}

std::string deviceNameFor(const std::string& udid,
                          std::optional<proc::Clock::time_point> deadline) {
  proc::Command command;
  command.program = settings().xcrun;
  command.args = {"simctl", "list", "devices", "-j"};
  command.out = proc::Stream::Pipe;
  auto outcome = proc::run(command, deadline);
  if (!outcome || !outcome->ok()) return "";
  return nameInList(outcome->out, udid).value_or("");
}

}  // namespace vistrel
