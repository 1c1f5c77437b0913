// GET /ui: the screen's accessibility tree as JSON (ui_tree.h), read with `idb ui describe-all`
// through the idb runner under the same 10-second deadline as every idb command, so a request
// blocks while idb runs and the route is registered as a blocking one. describeUi serves the
// agents' endpoint too. Any thread, several at once.
#pragma once

#include <functional>

#include "base/error.h"
#include "vistrel/http/http.h"
#include "vistrel/input/ui_tree.h"

namespace vistrel {

// The tree of a device of wp × hp points as idb reports it now. Fails with what the route says
// in its 503: idb missing, failing (with its message) or killed at the deadline, or output that
// is not a tree; a failing idb is also logged, as every idb command is.
base::Result<UiTree> describeUi(int wp, int hp);

// 200 with uiJson's document (application/json, not cached), or 503 with describeUi's failure.
Reply uiReply(const base::Result<UiTree>& tree);

std::function<Reply(const HttpRequest&)> uiHandler(int wp, int hp);

}  // namespace vistrel
