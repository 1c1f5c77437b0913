// idb: the commands vistrel runs (describe, kill, ui describe-all/tap/swipe/text/key/button)
// against the device named by IDB_UDID, with every invocation recorded in the device's
// idb-commands.jsonl.
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/io.h"
#include "base/parse.h"
#include "base/utf8.h"
#include "devsim/device.h"
#include "devsim/log.h"
#include "devsim/tools.h"
#include "devsim/ui_describe.h"

namespace devsim {

namespace {

using nlohmann::json;

constexpr const char* kUsage =
    "usage: idb {describe [--json] | kill | ui {describe-all [--json] [--nested] | tap X Y | "
    "swipe X1 Y1 X2 Y2 [--duration D] | text TEXT | key CODE [--duration D] | "
    "button NAME}}";

int usageError(const std::string& why) {
  base::writeLog(kPlainLog, std::string(kUsage) + "\nidb: error: " + why);
  return 1;
}

int report(const base::Error& e) {
  base::writeLog(kIdbLog, e.message);
  return 1;
}

json envValue(const char* name) {
  const char* v = std::getenv(name);
  return v ? json(v) : json(nullptr);
}

// A decimal coordinate, kept an integer in the logs when it is one.
std::optional<json> number(const std::string& text) {
  std::optional<double> parsed = base::parseReal(text);
  if (!parsed || !std::isfinite(*parsed)) return std::nullopt;
  double v = *parsed;
  if (v == std::trunc(v) && std::fabs(v) < 1e15) return json(static_cast<long long>(v));
  return json(v);
}

// The operands of a ui command, with "--duration" and "--delta" taken out. After "--" every
// argument is an operand, so a text or a name may begin with "-".
struct Operands {
  std::vector<std::string> values;
  std::optional<std::string> duration;
  std::string error;
};

Operands splitOperands(const Args& args) {
  Operands o;
  bool rest = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (rest || a.rfind("--", 0) != 0) {
      o.values.push_back(a);
    } else if (a == "--") {
      rest = true;
    } else if ((a == "--duration" || a == "--delta") && i + 1 < args.size()) {
      if (a == "--duration") o.duration = args[i + 1];
      ++i;
    } else {
      o.error = "unrecognized arguments: " + a;
      return o;
    }
  }
  return o;
}

// The operands as numbers, or none when one is not a number.
std::optional<std::vector<json>> numbers(const std::vector<std::string>& values) {
  std::vector<json> out;
  for (const auto& v : values) {
    auto n = number(v);
    if (!n) return std::nullopt;
    out.push_back(*n);
  }
  return out;
}

int record(const Device& d, const json& touch) {
  auto r = appendTouch(d, touch);
  return r ? 0 : report(r.error());
}

int tap(const Device& d, const Operands& o) {
  auto n = numbers(o.values);
  if (!n || n->size() != 2) return usageError("tap takes the two coordinates X Y");
  return record(d, {{"kind", "tap"}, {"x", (*n)[0]}, {"y", (*n)[1]}});
}

int swipe(const Device& d, const Operands& o) {
  auto n = numbers(o.values);
  if (!n || n->size() != 4) return usageError("swipe takes the four coordinates X1 Y1 X2 Y2");
  json duration = nullptr;
  if (o.duration) {
    auto v = number(*o.duration);
    if (!v) return usageError("--duration takes a number of seconds");
    duration = *v;
  }
  return record(d, {{"kind", "swipe"},
                    {"x1", (*n)[0]},
                    {"y1", (*n)[1]},
                    {"x2", (*n)[2]},
                    {"y2", (*n)[3]},
                    {"duration", duration}});
}

int text(const Device& d, const Operands& o) {
  if (o.values.size() != 1) return usageError("text takes one TEXT operand");
  if (int rc = record(d, {{"kind", "text"}, {"text", o.values[0]}}); rc != 0) return rc;
  auto s = updateState(d, [&](State& st) { st.text += o.values[0]; });
  return s ? 0 : report(s.error());
}

// The keys a device's screen names, by HID usage code (keyboard page).
const char* keyName(long code) {
  switch (code) {
    case 40:
      return "Return";
    case 41:
      return "Escape";
    case 42:
      return "Delete";
    case 43:
      return "Tab";
    case 44:
      return "Space";
    case 79:
      return "Right";
    case 80:
      return "Left";
    case 81:
      return "Down";
    case 82:
      return "Up";
    default:
      return nullptr;
  }
}

// The typed text as the key edits it: Delete takes its last character away, Return and Space
// add theirs.
void editText(std::string& text, long code) {
  if (code == 42) {
    if (!text.empty()) text.resize(base::characterStart(text, text.size() - 1));
  } else if (code == 40) {
    text += '\n';
  } else if (code == 44) {
    text += ' ';
  }
}

int key(const Device& d, const Operands& o) {
  if (o.values.size() != 1) return usageError("key takes one CODE operand");
  std::optional<long> code = base::parseInt<long>(o.values[0]);
  if (!code || *code < 0 || *code > 255)
    return usageError("key: CODE must be a HID usage code, 0 to 255");
  if (int rc = record(d, {{"kind", "key"}, {"code", *code}}); rc != 0) return rc;
  const char* name = keyName(*code);
  auto s = updateState(d, [&](State& st) {
    st.lastKey = name ? name : "key " + std::to_string(*code);
    editText(st.text, *code);
  });
  return s ? 0 : report(s.error());
}

int button(const Device& d, const Operands& o) {
  static const std::set<std::string> kButtons = {"APPLE_PAY", "HOME", "LOCK", "SIDE_BUTTON",
                                                 "SIRI"};
  if (o.values.size() != 1) return usageError("button takes one NAME operand");
  const std::string& name = o.values[0];
  if (!kButtons.contains(name))
    return usageError("argument button_type: invalid choice: '" + name + "'");
  if (int rc = record(d, {{"kind", "button"}, {"name", name}}); rc != 0) return rc;
  auto s = updateState(d, [&](State& st) {
    st.lastButton = name;
    if (name == "HOME") ++st.homePresses;
  });
  return s ? 0 : report(s.error());
}

// A test hook: a command that outlasts any deadline of its caller. It still gives up after a
// minute, or once its device is removed, so that a test that kills its server early leaves no
// stray process behind.
int hang(const Device& d) {
  for (int i = 0; i < 60 && std::filesystem::exists(d.dir); ++i)
    std::this_thread::sleep_for(std::chrono::seconds(1));
  base::writeLog(kIdbLog, "gave up hanging");
  return 1;
}

// The screen's elements, as JSON on standard output.
int describeAll(const Device& d, const State& state, const Args& args) {
  bool nested = false;
  for (const std::string& a : args) {
    if (a == "--nested")
      nested = true;
    else if (a != "--json")
      return usageError("unrecognized arguments: " + a);
  }
  std::printf("%s\n", describeAllJson(d, state, nested).c_str());
  return 0;
}

int ui(const Device& d, const State& state, const Args& args) {
  if (args.empty()) return usageError("ui needs a command");
  if (state.idbHang) return hang(d);
  if (args[0] == "describe-all") return describeAll(d, state, Args(args.begin() + 1, args.end()));
  Operands o = splitOperands(Args(args.begin() + 1, args.end()));
  if (!o.error.empty()) return usageError(o.error);
  const std::string& cmd = args[0];
  if (cmd == "tap") return tap(d, o);
  if (cmd == "swipe") return swipe(d, o);
  if (cmd == "text") return text(d, o);
  if (cmd == "button") return button(d, o);
  if (cmd == "key") return key(d, o);
  return usageError("unknown ui command: " + cmd);
}

int describe(const Device& d, const Args& args) {
  const DeviceInfo& i = d.info;
  json dims = {{"width", i.widthPx},
               {"height", i.heightPx},
               {"density", double(i.widthPx) / i.widthPoints},
               {"width_points", i.widthPoints},
               {"height_points", i.heightPoints}};
  json out = {{"udid", i.udid},
              {"name", i.name},
              {"target_type", "simulator"},
              {"state", isBooted(d) ? "Booted" : "Shutdown"},
              {"os_version", "iOS 17.0"},
              {"architecture", "x86_64"},
              {"screen_dimensions", dims}};
  if (args.size() == 1 && args[0] == "--json") {
    std::printf("%s\n", out.dump().c_str());
  } else if (args.empty()) {
    std::printf(
        "TargetDescription(udid='%s', name='%s', state='%s', target_type='simulator', "
        "os_version='iOS 17.0', screen_dimensions=%dx%d)\n",
        i.udid.c_str(), i.name.c_str(), out["state"].get<std::string>().c_str(), i.widthPx,
        i.heightPx);
  } else {
    return usageError("describe takes only --json");
  }
  return 0;
}

// The test hook "idb_fail_with": the message to fail with now, if any. With "idb_fail_count"
// set, only that many commands fail; each failure uses one up.
std::optional<std::string> injectedFailure(const Device& d, const State& state) {
  if (!state.idbFailWith) return std::nullopt;
  if (!state.idbFailCount) return state.idbFailWith;
  bool failNow = false;
  auto s = updateState(d, [&](State& st) {
    if (st.idbFailWith && st.idbFailCount && *st.idbFailCount > 0) {
      failNow = true;
      --*st.idbFailCount;
    }
  });
  if (!s || !failNow) return std::nullopt;
  return state.idbFailWith;
}

// Where a command is recorded: its device's log, or the device set's when there is no device.
void recordInvocation(const std::optional<Device>& d, const Args& args) {
  json line = {{"argv", args},
               {"IDB_UDID", envValue("IDB_UDID")},
               {"DEVELOPER_DIR", envValue("DEVELOPER_DIR")}};
  std::string path = d ? d->idbLogPath() : deviceSetDir() + "/idb-commands.jsonl";
  if (!d && !base::exists(deviceSetDir())) return;
  if (auto r = appendLine(path, line.dump()); !r) report(r.error());
}

}  // namespace

int idbMain(const Args& args) {
  const char* udid = std::getenv("IDB_UDID");
  std::optional<Device> dev = udid ? findDevice(udid) : std::nullopt;
  recordInvocation(dev, args);
  if (!dev) {
    base::writeLog(kPlainLog,
                   std::string("No target with udid ") + (udid ? udid : "(IDB_UDID is not set)"));
    return 1;
  }
  auto state = loadState(*dev);
  if (!state) return report(state.error());
  if (args.empty()) return usageError("a command is required");
  if (args[0] == "kill") return 0;  // there is no companion to stop; kill never fails
  if (auto msg = injectedFailure(*dev, *state)) {
    base::writeLog(kPlainLog, *msg);
    return 1;
  }
  if (args[0] == "describe") return describe(*dev, Args(args.begin() + 1, args.end()));
  if (args[0] == "ui") return ui(*dev, *state, Args(args.begin() + 1, args.end()));
  return usageError("unknown command: " + args[0]);
}

int companionMain(const Args&) {
  std::printf("usage: idb_companion --udid UDID [--grpc-port PORT]  (devsim stand-in)\n");
  return 0;
}

}  // namespace devsim
