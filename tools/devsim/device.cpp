#include "devsim/device.h"
#include "base/home_dir.h"
#include "base/io.h"
#include "base/parse.h"
#include "base/text.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>

namespace devsim {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// nlohmann throws on a key of the wrong type; the files here are written by tests and other
// tools, so a malformed one is reported as a value instead.
base::Result<json> parseJson(const std::string& text, const std::string& path) {
  json j = json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object())
    return base::fail("parse " + path + ": not a JSON object");
  return j;
}

base::Result<DeviceInfo> loadInfo(const std::string& dir) {
  std::string path = dir + "/device.json";
  auto text = base::readFile(path);
  if (!text) return std::unexpected(text.error());
  auto j = parseJson(*text, path);
  if (!j) return std::unexpected(j.error());
  try {
    DeviceInfo d;
    d.udid = j->value("udid", fs::path(dir).filename().string());
    d.name = j->value("name", std::string(kDefaultName));
    d.widthPx = j->value("width_px", d.widthPx);
    d.heightPx = j->value("height_px", d.heightPx);
    d.widthPoints = j->value("width_points", d.widthPoints);
    d.heightPoints = j->value("height_points", d.heightPoints);
    if (d.widthPx <= 0 || d.heightPx <= 0 || d.widthPoints <= 0 || d.heightPoints <= 0)
      return base::fail("parse " + path + ": sizes must be positive");
    return d;
  } catch (const json::exception& e) {
    return base::fail("parse " + path + ": " + e.what());
  }
}

base::Result<State> stateFromJson(const json& j) {
  try {
    State s;
    s.orientation = j.value("orientation", s.orientation);
    s.homePresses = j.value("home_presses", s.homePresses);
    s.text = j.value("text", s.text);
    s.lastButton = j.value("last_button", s.lastButton);
    s.lastKey = j.value("last_key", s.lastKey);
    s.lastUrl = j.value("last_url", s.lastUrl);
    s.appearance = j.value("appearance", s.appearance);
    s.pasteboard = j.value("pasteboard", s.pasteboard);
    s.clockFrozen = j.value("clock", std::string("running")) == "frozen";
    s.frozenTime = j.value("frozen_time", s.frozenTime);
    if (auto it = j.find("idb_fail_with"); it != j.end() && !it->is_null())
      s.idbFailWith = it->get<std::string>();
    if (auto it = j.find("idb_fail_count"); it != j.end() && !it->is_null())
      s.idbFailCount = it->get<int>();
    s.idbHang = j.value("idb_hang", false);
    return s;
  } catch (const json::exception& e) {
    return base::fail(std::string("state.json: ") + e.what());
  }
}

}  // namespace

json toJson(const State& s) {
  return json{{"orientation", s.orientation},
              {"home_presses", s.homePresses},
              {"text", s.text},
              {"last_button", s.lastButton},
              {"last_key", s.lastKey},
              {"last_url", s.lastUrl},
              {"appearance", s.appearance},
              {"pasteboard", s.pasteboard},
              {"clock", s.clockFrozen ? "frozen" : "running"},
              {"frozen_time", s.frozenTime},
              {"idb_fail_with", s.idbFailWith ? json(*s.idbFailWith) : json(nullptr)},
              {"idb_fail_count", s.idbFailCount ? json(*s.idbFailCount) : json(nullptr)},
              {"idb_hang", s.idbHang}};
}

json toJson(const DeviceInfo& d) {
  return json{{"udid", d.udid},
              {"name", d.name},
              {"width_px", d.widthPx},
              {"height_px", d.heightPx},
              {"width_points", d.widthPoints},
              {"height_points", d.heightPoints}};
}

std::string deviceSetDir() {
  return base::homeDir("/tmp") + "/Library/Developer/CoreSimulator/Devices";
}

std::optional<Device> findDevice(const std::string& udid) {
  // A UDID is one path component; anything else cannot name a device folder.
  if (udid.empty() || udid == "." || udid == ".." || udid.find('/') != std::string::npos)
    return std::nullopt;
  std::string dir = deviceSetDir() + "/" + udid;
  auto info = loadInfo(dir);
  if (!info) return std::nullopt;
  return Device{*info, dir};
}

std::vector<Device> listDevices() {
  std::vector<Device> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(deviceSetDir(), ec)) {
    if (!entry.is_directory(ec)) continue;
    if (auto d = findDevice(entry.path().filename().string())) out.push_back(*d);
  }
  std::sort(out.begin(), out.end(),
            [](const Device& a, const Device& b) { return a.info.udid < b.info.udid; });
  return out;
}

base::Result<Device> createDevice(const std::string& udid, const std::string& name) {
  if (auto d = findDevice(udid)) return *d;
  if (udid.empty() || udid.find('/') != std::string::npos || udid == "." || udid == "..")
    return base::fail("invalid UDID: " + udid);
  std::string dir = deviceSetDir() + "/" + udid;
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return base::fail("mkdir " + dir + ": " + ec.message());
  DeviceInfo info;
  info.udid = udid;
  info.name = name;
  Device d{info, dir};
  if (auto r = writeFileAtomic(d.statePath(), toJson(State{}).dump(2) + "\n"); !r)
    return std::unexpected(r.error());
  // device.json last: a folder counts as a device only once it is complete.
  if (auto r = writeFileAtomic(dir + "/device.json", toJson(info).dump(2) + "\n"); !r)
    return std::unexpected(r.error());
  return d;
}

base::Result<State> loadState(const Device& d) {
  auto text = base::readFile(d.statePath());
  if (!text) {
    if (!base::exists(d.statePath())) return State{};
    return std::unexpected(text.error());
  }
  auto j = parseJson(*text, d.statePath());
  if (!j) return std::unexpected(j.error());
  return stateFromJson(*j);
}

base::Result<State> updateState(const Device& d, const std::function<void(State&)>& edit) {
  auto lock = FileLock::acquire(d.file("state.lock"));
  if (!lock) return std::unexpected(lock.error());
  auto s = loadState(d);
  if (!s) return s;
  edit(*s);
  if (auto r = writeFileAtomic(d.statePath(), toJson(*s).dump(2) + "\n"); !r)
    return std::unexpected(r.error());
  return s;
}

base::Result<> appendTouch(const Device& d, const json& touch) {
  return appendLine(d.touchesPath(), touch.dump());
}

bool isBooted(const Device& d) {
  auto text = base::readFile(d.bootPidPath());
  if (!text) return false;
  long pid = base::parseInt<long>(base::trimSpace(*text)).value_or(0);
  if (pid <= 0) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

}  // namespace devsim
