#include "vistrel/page.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "vistrel/frames/presets.h"

extern const char page_html[];
extern const std::size_t page_html_size;

namespace vistrel {

namespace {

constexpr std::string_view kPlaceholder = "__POLL_MS__";

std::string fillTemplate(std::string_view tmpl, std::string_view value) {
  std::string out;
  out.reserve(tmpl.size());
  std::size_t from = 0;
  for (std::size_t at; (at = tmpl.find(kPlaceholder, from)) != std::string_view::npos;
       from = at + kPlaceholder.size()) {
    out.append(tmpl, from, at - from);
    out.append(value);
  }
  out.append(tmpl, from);
  return out;
}

}  // namespace

int pollMs(int fps) { return std::max(1000 / std::max(fps, 1), 40); }

Reply servePage(const HttpRequest& req) {
  if (req.path != "/") return textError(404, "404 page not found");
  const std::string poll = std::to_string(pollMs(getCfg().fps));
  Reply reply;
  reply.headers = {{"Content-Type", "text/html; charset=utf-8"}};
  reply.body = std::make_shared<const std::string>(
      fillTemplate(std::string_view(page_html, page_html_size), poll));
  return reply;
}

}  // namespace vistrel
