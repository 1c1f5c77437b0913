#include "speech/scripted_engine.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <sstream>
#include <thread>

#include "base/io.h"
#include "base/parse.h"
#include "base/text.h"

namespace murmelo {

namespace {

std::string withFrames(std::string text, uint64_t frames) {
  const std::string key = "{frames}";
  for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at))
    text.replace(at, key.size(), std::to_string(frames));
  return text;
}

// State shared by the engine's actions and its each callback, which hold it.
struct Player : std::enable_shared_from_this<Player> {
  Player(EngineSession& s, Script sc) : session(s), script(std::move(sc)) {}

  EngineSession& session;
  Script script;
  std::atomic<uint64_t> frames{0};
  double seconds = 0;    // audio received; written by the each callback only
  std::size_t next = 0;  // the next step due; each callback only
  std::string latest;    // main thread only

  void each(const PcmRef& buffer) {
    frames += buffer->frameLength();
    seconds += buffer->frameLength() / buffer->format().sampleRate;
    for (; next < script.steps.size() && script.steps[next].at <= seconds; ++next) {
      ScriptStep step = script.steps[next];
      step.text = withFrames(step.text, frames);
      session.post([self = shared_from_this(), step] { self->play(step); });
    }
  }

  void play(const ScriptStep& step) {
    switch (step.kind) {
      case ScriptStep::Kind::transcript:
        latest = step.text;
        session.update(step.text);
        return;
      case ScriptStep::Kind::final:
        session.update(step.text);
        session.done(step.text);
        return;
      case ScriptStep::Kind::error:
        session.exitWithError("failed", "Speech recognition stopped: " + step.text);
    }
  }

  void ready() {
    session.setFinishInput([self = shared_from_this()] {
      std::string text = withFrames(self->script.finish.value_or(self->latest), self->frames);
      // The last result comes later, as a real engine's would.
      if (self->script.latency <= 0) {
        self->session.post([self, text] { self->session.done(text); });
        return;
      }
      std::thread([self, text] {
        std::this_thread::sleep_for(std::chrono::duration<double>(self->script.latency));
        self->session.post([self, text] { self->session.done(text); });
      }).detach();
    });
    session.setCancelAll([] {});
    session.feed([self = shared_from_this()](const PcmRef& b) { self->each(b); });
  }
};

}  // namespace

namespace {

// The next word of `rest` (after any spaces and tabs), taken off its front.
std::string_view nextWord(std::string_view& rest) {
  auto b = rest.find_first_not_of(" \t");
  if (b == std::string_view::npos) b = rest.size();
  rest.remove_prefix(b);
  auto e = std::min(rest.find_first_of(" \t"), rest.size());
  std::string_view w = rest.substr(0, e);
  rest.remove_prefix(e);
  return w;
}

// The rest of the line after the one separator that ends the previous word, blanks kept.
std::string textOf(std::string_view rest) {
  if (!rest.empty()) rest.remove_prefix(1);
  return std::string(rest);
}

}  // namespace

base::Result<Script> parseScript(const std::string& text) {
  Script script;
  std::istringstream in(text);
  std::string line;
  for (int n = 1; std::getline(in, line); ++n) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string t = base::trimSpace(line);
    if (t.empty() || t[0] == '#') continue;
    auto bad = [&] { return base::fail("script line " + std::to_string(n) + ": " + t); };
    std::string_view rest = line;
    std::string_view word = nextWord(rest);
    auto seconds = [&]() -> std::optional<double> {
      auto v = base::parseReal(nextWord(rest));
      if (!v || !(*v >= 0) || std::isinf(*v)) return std::nullopt;
      return v;
    };
    if (word == "setup" || word == "latency") {
      auto v = seconds();
      if (!v) return bad();
      (word == "setup" ? script.setup : script.latency) = *v;
    } else if (word == "finish") {
      script.finish = textOf(rest);
    } else if (word == "at") {
      auto v = seconds();
      if (!v) return bad();
      std::string_view kind = nextWord(rest);
      ScriptStep step{*v, ScriptStep::Kind::transcript, textOf(rest)};
      if (kind == "final")
        step.kind = ScriptStep::Kind::final;
      else if (kind == "error")
        step.kind = ScriptStep::Kind::error;
      else if (kind != "transcript")
        return bad();
      script.steps.push_back(std::move(step));
    } else {
      return bad();
    }
  }
  std::stable_sort(script.steps.begin(), script.steps.end(),
                   [](const ScriptStep& a, const ScriptStep& b) { return a.at < b.at; });
  return script;
}

Engine scriptedEngine(std::string path) {
  return [path = std::move(path)](EngineSession& session) {
    auto text = base::readFile(path);
    if (!text)
      session.exitWithError("failed", "Couldn't start speech recognition: " + text.error().message);
    auto script = parseScript(*text);
    if (!script)
      session.exitWithError("failed",
                            "Couldn't start speech recognition: " + script.error().message);
    auto player = std::make_shared<Player>(session, std::move(*script));
    if (player->script.setup <= 0) {
      player->ready();
      return;
    }
    std::thread([player] {
      std::this_thread::sleep_for(std::chrono::duration<double>(player->script.setup));
      player->session.post([player] { player->ready(); });
    }).detach();
  };
}

}  // namespace murmelo
