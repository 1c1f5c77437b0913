#include "vistrel/input/ui_route.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "base/text.h"
#include "vistrel/input/idb.h"
#include "vistrel/run/log.h"
#include "vistrel/run/settings.h"

namespace vistrel {

namespace {

constexpr auto kDeadline = std::chrono::seconds(10);

// What idb said about its failure: its standard error, else its output.
std::string idbSaid(const IdbResult& r) {
  std::string said = base::trimSpace(r.errors);
  return said.empty() ? base::trimSpace(r.output) : said;
}

}  // namespace

base::Result<UiTree> describeUi(int wp, int hp) {
  const std::vector<std::string> args{"ui", "describe-all"};
  IdbResult r = idbRead(proc::Clock::now() + kDeadline, args);
  if (r.failure) {
    const std::string said = idbSaid(r);
    logf("idb [ui describe-all] failed: {} ({})", r.failure->message, clipped(said));
    if (!settings().idbOK)
      return base::fail(
          "idb not found: the accessibility tree needs idb (brew install "
          "idb-companion, pipx install fb-idb): " +
          r.failure->message);
    std::string message = "idb ui describe-all failed: " + r.failure->message;
    if (!said.empty()) message += " (" + clipped(said) + ")";
    return base::fail(message);
  }
  auto elements = parseUiElements(r.output);
  if (!elements)
    return base::fail("idb ui describe-all gave no accessibility tree: " +
                      elements.error().message);
  return uiTree(std::move(*elements), wp, hp);
}

Reply uiReply(const base::Result<UiTree>& tree) {
  if (!tree) return textError(503, tree.error().message);
  Reply r;
  r.headers = {{"Content-Type", "application/json"}, {"Cache-Control", "no-store"}};
  r.body = std::make_shared<const std::string>(
      uiJson(*tree).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n");
  return r;
}

std::function<Reply(const HttpRequest&)> uiHandler(int wp, int hp) {
  return [wp, hp](const HttpRequest&) { return uiReply(describeUi(wp, hp)); };
}

}  // namespace vistrel
