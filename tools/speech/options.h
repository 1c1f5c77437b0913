// The command line and the process-wide values of murmelo: `args`, `cmd`, `localeId` and `keep`,
// set once on the main thread at start-up by `initProcess` and only read afterwards (any thread);
// `arg` looks an option up in `args` (as base::NamedOptions does) and the numeric forms convert it.
// Nothing here blocks.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murmelo {

// The process's argument list; index 0 is the program path.
extern std::vector<std::string> args;
// The subcommand word (args[1]), or "" when there is none.
extern std::string cmd;
// The locale identifier in force ("en_US"): "--locale", else the user's current locale.
extern std::string localeId;
// The one long-lived session object (Listener or Speaker), held until the process exits so that
// callbacks which refer to it weakly always find it alive. Set on the main thread.
extern std::shared_ptr<void> keep;

// Fills `args`, `cmd` and `localeId` from main's arguments and the environment; clears `keep`.
void initProcess(int argc, char** argv);

// The value following the first element of `args` equal to `name` (taken as it stands, even when it
// looks like an option), or `fallback` when `name` is absent or the last element.
std::string arg(std::string_view name, std::string_view fallback);

// The option as a double ("--silence", "--wait", "--max"): the whole value must be a finite
// number in the C locale's form (a leading '+' allowed: base::parseSignedReal), else `fallback`
// (nan or an infinity would switch a time limit off).
double argDouble(const std::vector<std::string>& list, std::string_view name, double fallback);
double argDouble(std::string_view name, double fallback);

// What `speak` takes from its options.
struct SpeakOptions {
  float rate = 0.5f;    // "--rate": at least 0; one above the platform's maximum is clamped later
  std::string outPath;  // "--out": "" speaks aloud
  bool operator==(const SpeakOptions&) const = default;
};

// The options of `speak` in `list`, each its default when absent or the last argument; none when
// one is given but unusable, a usage error: a rate that is not a finite number of at least 0
// ("abc", "nan", "-5"), or an empty path (which would speak aloud rather than write a file).
std::optional<SpeakOptions> speakOptions(const std::vector<std::string>& list);

// The user's current locale identifier from the first set of LC_ALL, LC_MESSAGES and LANG (an empty
// value counts as unset, as POSIX has it), without its encoding or modifier ("de_DE.UTF-8@euro" is
// "de_DE"); "en_US" for C, POSIX or none.
std::string localeFromValues(std::string_view lcAll, std::string_view lcMessages,
                             std::string_view lang);
// The user's locale as the system's own settings give it: on macOS the current NSLocale's
// identifier (system_locale_darwin.mm), which a process started by an application gets without
// any LANG; empty where the system has none beyond the environment.
std::string systemLocaleId();
// `systemId` without its "@" keywords ("de_DE@calendar=buddhist" is "de_DE"), or `fallback` when
// that leaves nothing.
std::string systemLocaleOr(std::string_view systemId, std::string fallback);
// The user's current locale identifier: the system's (systemLocaleId), else the environment's.
std::string currentLocaleId();
// Whether two locale identifiers name the same locale as recognizers list them: "-" and "_" alike,
// ASCII letter case ignored ("en-US", "en_us").
bool sameLocale(std::string_view a, std::string_view b);

}  // namespace murmelo
