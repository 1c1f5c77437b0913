// The stand-in device set: one folder per simulated device under
// $HOME/Library/Developer/CoreSimulator/Devices/<UDID>/, holding the device's fixed facts
// (device.json), its mutable state (state.json) and the logs of what it received (touches.jsonl,
// idb-commands.jsonl, simctl-commands.jsonl, port-messages.log). Every tool process reads the
// folder afresh; state changes go through updateState, which serialises concurrent writers with a
// lock file in the folder and replaces state.json atomically. All calls block on file I/O only.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "devsim/files.h"

namespace devsim {

inline constexpr const char* kDefaultUdid = "5E1F0C2A-7B3D-4A9E-8C61-2D0F3B7A9E15";
inline constexpr const char* kDefaultName = "iPhone 15 Pro";

struct DeviceInfo {
  std::string udid;
  std::string name;
  int widthPx = 1179;
  int heightPx = 2556;
  int widthPoints = 393;
  int heightPoints = 852;
  bool operator==(const DeviceInfo&) const = default;
};

inline constexpr int kPortrait = 1;
inline constexpr int kLandscape = 4;

struct State {
  int orientation = kPortrait;
  int homePresses = 0;
  std::string text;  // everything typed so far
  std::string lastButton;
  std::string lastKey;               // the name of the last key pressed ("Return")
  std::string lastUrl;               // the last URL opened
  std::string appearance = "light";  // "light" or "dark"
  std::string pasteboard;            // the text on the device's pasteboard
  bool clockFrozen = false;
  std::string frozenTime = "09:41:00";     // the clock shown while frozen, "HH:MM:SS"
  std::optional<std::string> idbFailWith;  // test hook: idb fails with this message
  std::optional<int> idbFailCount;         // ... only this many more times, when set
  bool idbHang = false;                    // test hook: idb ui commands never end
  bool operator==(const State&) const = default;
};

nlohmann::json toJson(const State& s);
nlohmann::json toJson(const DeviceInfo& d);

struct Device {
  DeviceInfo info;
  std::string dir;
  std::string file(const char* name) const { return dir + "/" + name; }
  std::string statePath() const { return file("state.json"); }
  std::string touchesPath() const { return file("touches.jsonl"); }
  std::string idbLogPath() const { return file("idb-commands.jsonl"); }
  std::string simctlLogPath() const { return file("simctl-commands.jsonl"); }
  std::string portPath() const { return file("PurpleWorkspacePort"); }
  std::string portLogPath() const { return file("port-messages.log"); }
  std::string bootPidPath() const { return file("boot.pid"); }
};

// $HOME/Library/Developer/CoreSimulator/Devices (HOME, else the password database).
std::string deviceSetDir();

// The device with this UDID (exact, as the folder is named), or none.
std::optional<Device> findDevice(const std::string& udid);
// Every device of the set, ordered by UDID.
std::vector<Device> listDevices();
// Makes the device's folder and files unless it exists already; returns the device either way.
base::Result<Device> createDevice(const std::string& udid, const std::string& name);

// The device's state; the defaults when state.json does not exist yet.
base::Result<State> loadState(const Device& d);
// Reads, edits and rewrites the state under the folder's lock; returns the new state.
base::Result<State> updateState(const Device& d, const std::function<void(State&)>& edit);
// Appends one received input to touches.jsonl.
base::Result<> appendTouch(const Device& d, const nlohmann::json& touch);
// True while a `devsim boot` process for the device is alive.
bool isBooted(const Device& d);

}  // namespace devsim
