// The process settings: the command-line options, parsed once at start-up, and the few values
// start-up learns beside them (whether idb was found, where simctl lives). Written only by start-up
// on the main thread before serving begins; read from any thread afterwards without a lock.
#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>

namespace vistrel {

struct Options {
  std::string udid;
  std::string listen = ":8100";
  int fps = 30;
  int workers = 4;
  std::string preset = "high";
  std::string idb = "idb";
  std::string xcrun = "xcrun";
  std::string sck;
  double dragDamp = 1;
  std::string allowHost;  // extra names a request's Host may give, comma-separated
  std::string token;      // the access token, "auto" for a random one, empty (not given) for none
  bool qr = true;         // draw the address's QR code when standard output is a terminal
};

// The shortest token -token takes: a guess at a shorter one is a matter of time over the network.
inline constexpr std::size_t kMinTokenLength = 16;

struct Settings : Options {
  bool idbOK = false;          // the idb tool was found at start-up
  std::string resolvedSimctl;  // absolute path of simctl, or empty
  std::string accessToken;     // the secret every request must show (`token` resolved), or empty
};

// The settings as start-up left them.
const Settings& settings();
// Start-up's writable view; nothing else may use it.
Settings& startupSettings();

struct OptionsError {
  bool help = false;     // -h or -help: print the usage and exit 0
  std::string message;   // otherwise the problem, printed before the usage (exit 2)
  bool version = false;  // -version: print the program's name and version and exit 0
};

// Parses the arguments after the program name. One or two leading dashes, "-name value" or
// "-name=value"; a yes-or-no option alone means yes, and takes its value only after "="
// ("-qr=false"). The first argument that is not an option ends parsing. "-h", "-help" and
// "-version" end it too, with what they ask for, whatever follows them.
std::expected<Options, OptionsError> parseOptions(std::span<const std::string> args);

// The usage text: every option with its type, help text and default.
std::string usage();

}  // namespace vistrel
