// "--list": the ordinary on-screen windows as one compact JSON array on standard output.
// listRecords() and encodeList() are pure; listWindowsCG() runs once on the main thread and
// ends the process.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "capture/windows.h"

namespace lenstrap {

struct ListedWindow {
  std::int64_t id = 0;
  std::string app, bundleId, title;
  std::int64_t pid = 0;
  std::int64_t x = 0, y = 0, w = 0, h = 0;
  bool operator==(const ListedWindow&) const = default;
};

// The entries that are on layer 0, carry a 32-bit window number and bounds of at least 40 x 40
// points, in the server's order.
std::vector<ListedWindow> listRecords(const std::vector<ServerWindow>& onScreen);
// The document without its line feed: keys sorted, no spaces, "/" written as "\/", bytes that
// are not UTF-8 replaced by U+FFFD. The error is the encoder's description.
base::Result<std::string> encodeList(const std::vector<ListedWindow>& records);

// Builds the records from `system`'s on-screen list and hands them to printJSON.
[[noreturn]] void listWindowsCG(WindowSystem& system);
// Writes the document and a line feed to standard output and exits with status 0, or exits with
// status 1 when the list cannot be encoded or written.
[[noreturn]] void printJSON(const std::vector<ListedWindow>& records);

}  // namespace lenstrap
