#include "capture/windows_x11.h"

#include <xcb/composite.h>
#include <xcb/res.h>

#include <cstdlib>
#include <cstring>
#include <optional>

#include "base/utf8.h"
#include "capture/log.h"
#include "capture/xcb_reply_x11.h"

namespace lenstrap {

namespace {

// Replies whose request failed (a window that went away meanwhile) come back empty; the error
// is dropped here, not left for the event queue.
template <class T, class Cookie, class Fn>
Reply<T> reply(xcb_connection_t* c, Cookie cookie, Fn fn) {
  xcb_generic_error_t* e = nullptr;
  Reply<T> r(fn(c, cookie, &e));
  std::free(e);
  return r;
}

struct Property {
  xcb_atom_t type = XCB_ATOM_NONE;
  std::uint8_t format = 0;
  std::string bytes;
};

constexpr std::uint32_t kMaxPropertyWords = 1 << 18;  // 1 MiB: far beyond any title

xcb_get_property_cookie_t askProperty(xcb_connection_t* c, xcb_window_t w, xcb_atom_t a) {
  return xcb_get_property(c, 0, w, a, XCB_GET_PROPERTY_TYPE_ANY, 0, kMaxPropertyWords);
}

std::optional<Property> property(xcb_connection_t* c, xcb_get_property_cookie_t cookie) {
  auto r = reply<xcb_get_property_reply_t>(c, cookie, xcb_get_property_reply);
  if (!r || r->type == XCB_ATOM_NONE) return std::nullopt;
  Property p{r->type, r->format, {}};
  auto* data = static_cast<const char*>(xcb_get_property_value(r.get()));
  int n = xcb_get_property_value_length(r.get());
  if (data && n > 0) p.bytes.assign(data, static_cast<std::size_t>(n));
  return p;
}

std::optional<std::uint32_t> firstWord(const std::optional<Property>& p, xcb_atom_t type) {
  if (!p || p->type != type || p->format != 32 || p->bytes.size() < 4) return std::nullopt;
  std::uint32_t v;
  std::memcpy(&v, p->bytes.data(), 4);
  return v;
}

std::string displayName() {
  const char* d = std::getenv("DISPLAY");
  return d && *d ? std::string("\"") + d + "\"" : "(DISPLAY is not set)";
}

}  // namespace

struct X11WindowSystem::Atoms {
  xcb_atom_t wmState, netWmName, utf8String, netWmPid, windowType, typeNormal, typeDialog, gtkAppID,
      compoundText;
  explicit Atoms(xcb_connection_t* c) {
    const char* names[] = {"WM_STATE",
                           "_NET_WM_NAME",
                           "UTF8_STRING",
                           "_NET_WM_PID",
                           "_NET_WM_WINDOW_TYPE",
                           "_NET_WM_WINDOW_TYPE_NORMAL",
                           "_NET_WM_WINDOW_TYPE_DIALOG",
                           "_GTK_APPLICATION_ID",
                           "COMPOUND_TEXT"};
    xcb_atom_t* slots[] = {&wmState,    &netWmName,  &utf8String, &netWmPid,    &windowType,
                           &typeNormal, &typeDialog, &gtkAppID,   &compoundText};
    xcb_intern_atom_cookie_t cookies[std::size(names)];
    for (std::size_t i = 0; i < std::size(names); ++i)
      cookies[i] =
          xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(names[i])), names[i]);
    for (std::size_t i = 0; i < std::size(names); ++i) {
      auto r = reply<xcb_intern_atom_reply_t>(c, cookies[i], xcb_intern_atom_reply);
      *slots[i] = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    }
  }
};

X11WindowSystem::X11WindowSystem(xcb_connection_t* c, xcb_window_t root)
    : c_(c), root_(root), atoms_(std::make_unique<Atoms>(c)) {
  const xcb_query_extension_reply_t* res = xcb_get_extension_data(c, &xcb_res_id);
  if (res && res->present) {
    auto v = reply<xcb_res_query_version_reply_t>(c, xcb_res_query_version(c, 1, 2),
                                                  xcb_res_query_version_reply);
    xres_ = v && (v->server_major > 1 || (v->server_major == 1 && v->server_minor >= 2));
  }
}

X11WindowSystem::~X11WindowSystem() { xcb_disconnect(c_); }

std::expected<std::unique_ptr<X11WindowSystem>, PlatformExit> X11WindowSystem::open() {
  int screenNo = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screenNo);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    // No permission is involved on X11: the display itself is missing or refuses the connection.
    return std::unexpected(
        PlatformExit{kExitNoContent, "sck: cannot open the X display " + displayName() +
                                         ", which listing and capturing windows need"});
  }
  auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screenNo && it.rem; ++i) xcb_screen_next(&it);
  xcb_window_t root = it.rem ? it.data->root : 0;

  // Capture reads windows through Composite's named pixmaps, which came with version 0.2.
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_composite_id);
  std::optional<std::pair<std::uint32_t, std::uint32_t>> version;
  if (ext && ext->present) {
    auto v = reply<xcb_composite_query_version_reply_t>(c, xcb_composite_query_version(c, 0, 4),
                                                        xcb_composite_query_version_reply);
    if (v) version = std::pair{v->major_version, v->minor_version};
  }
  if (!version || (version->first == 0 && version->second < 2)) {
    xcb_disconnect(c);
    std::string have = version ? " (the server has " + std::to_string(version->first) + "." +
                                     std::to_string(version->second) + ")"
                               : "";
    return std::unexpected(PlatformExit{
        kExitUnsupported, "sck: the X server lacks the Composite extension 0.2 or newer" + have +
                              ", which window capture needs"});
  }
  return std::unique_ptr<X11WindowSystem>(new X11WindowSystem(c, root));
}

// Every query below is asked for all windows at once and only then answered: xcb sends the
// requests back to back, so a listing costs a handful of round trips, not a few per window.
std::vector<X11Window> X11WindowSystem::windows() {
  std::vector<X11Window> out;
  auto tree = reply<xcb_query_tree_reply_t>(c_, xcb_query_tree(c_, root_), xcb_query_tree_reply);
  if (!tree) return out;
  const xcb_window_t* kids = xcb_query_tree_children(tree.get());
  const int n = xcb_query_tree_children_length(tree.get());

  std::vector<xcb_get_window_attributes_cookie_t> attrCookies;
  for (int i = 0; i < n; ++i) attrCookies.push_back(xcb_get_window_attributes(c_, kids[i]));
  std::vector<xcb_window_t> tops;
  for (int i = n - 1; i >= 0; --i) {  // the last child is the front-most
    auto a = reply<xcb_get_window_attributes_reply_t>(c_, attrCookies[static_cast<std::size_t>(i)],
                                                      xcb_get_window_attributes_reply);
    if (a && a->map_state == XCB_MAP_STATE_VIEWABLE && a->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT)
      tops.push_back(kids[i]);
  }
  // Window managers often make their frames override-redirect, so the facts judge the client's
  // own flag.
  std::vector<xcb_window_t> clients = clientsOf(tops);
  std::vector<FactCookies> asked;
  asked.reserve(clients.size());
  for (xcb_window_t w : clients) asked.push_back(askFacts(w));
  std::vector<std::size_t> withoutPid;
  for (std::size_t i = 0; i < clients.size(); ++i) {
    bool pidKnown = false;
    if (auto w = takeFacts(clients[i], asked[i], pidKnown)) {
      if (!pidKnown) withoutPid.push_back(out.size());
      out.push_back(std::move(*w));
    }
  }
  fillClientPids(out, withoutPid);
  return out;
}

std::vector<xcb_window_t> X11WindowSystem::clientsOf(const std::vector<xcb_window_t>& tops) {
  // A reparenting window manager puts the client one or two levels below its frame: each top's
  // windows are searched level by level, all tops together, the first with WM_STATE winning.
  std::vector<xcb_window_t> found(tops);
  std::vector<std::vector<xcb_window_t>> level(tops.size());
  for (std::size_t t = 0; t < tops.size(); ++t) level[t] = {tops[t]};
  for (int depth = 0; depth < 4; ++depth) {
    std::vector<std::vector<xcb_get_property_cookie_t>> state(tops.size());
    for (std::size_t t = 0; t < tops.size(); ++t)
      for (xcb_window_t w : level[t])
        state[t].push_back(
            xcb_get_property(c_, 0, w, atoms_->wmState, XCB_GET_PROPERTY_TYPE_ANY, 0, 0));
    bool searching = false;
    for (std::size_t t = 0; t < tops.size(); ++t) {
      bool has = false;
      for (std::size_t i = 0; i < level[t].size(); ++i)
        if (property(c_, state[t][i]) && !has) {
          has = true;
          found[t] = level[t][i];
        }
      if (has) level[t].clear();
      searching = searching || !level[t].empty();
    }
    if (!searching) break;
    std::vector<std::vector<xcb_query_tree_cookie_t>> trees(tops.size());
    for (std::size_t t = 0; t < tops.size(); ++t)
      for (xcb_window_t w : level[t]) trees[t].push_back(xcb_query_tree(c_, w));
    for (std::size_t t = 0; t < tops.size(); ++t) {
      std::vector<xcb_window_t> next;
      for (auto cookie : trees[t]) {
        auto r = reply<xcb_query_tree_reply_t>(c_, cookie, xcb_query_tree_reply);
        if (!r) continue;
        const xcb_window_t* k = xcb_query_tree_children(r.get());
        next.insert(next.end(), k, k + xcb_query_tree_children_length(r.get()));
      }
      level[t] = std::move(next);
    }
  }
  return found;
}

void X11WindowSystem::fillClientPids(std::vector<X11Window>& windows,
                                     const std::vector<std::size_t>& which) {
  if (!xres_) return;
  std::vector<xcb_res_query_client_ids_cookie_t> cookies;
  for (std::size_t i : which) {
    xcb_res_client_id_spec_t wanted{windows[i].id, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    cookies.push_back(xcb_res_query_client_ids(c_, 1, &wanted));
  }
  for (std::size_t k = 0; k < which.size(); ++k) {
    auto r =
        reply<xcb_res_query_client_ids_reply_t>(c_, cookies[k], xcb_res_query_client_ids_reply);
    if (!r) continue;
    for (auto it = xcb_res_query_client_ids_ids_iterator(r.get()); it.rem;
         xcb_res_client_id_value_next(&it)) {
      if (!(it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID)) continue;
      if (xcb_res_client_id_value_value_length(it.data) >= 1) {
        windows[which[k]].pid = *xcb_res_client_id_value_value(it.data);
        break;
      }
    }
  }
}

X11WindowSystem::FactCookies X11WindowSystem::askFacts(xcb_window_t w) {
  const Atoms& a = *atoms_;
  return {xcb_get_geometry(c_, w),          xcb_translate_coordinates(c_, w, root_, 0, 0),
          xcb_get_window_attributes(c_, w), askProperty(c_, w, XCB_ATOM_WM_CLASS),
          askProperty(c_, w, a.netWmName),  askProperty(c_, w, XCB_ATOM_WM_NAME),
          askProperty(c_, w, a.netWmPid),   askProperty(c_, w, a.windowType),
          askProperty(c_, w, a.gtkAppID)};
}

std::optional<X11Window> X11WindowSystem::takeFacts(xcb_window_t w, const FactCookies& k,
                                                    bool& pidKnown) {
  const Atoms& a = *atoms_;
  auto geometry = reply<xcb_get_geometry_reply_t>(c_, k.geometry, xcb_get_geometry_reply);
  auto origin =
      reply<xcb_translate_coordinates_reply_t>(c_, k.origin, xcb_translate_coordinates_reply);
  auto attr =
      reply<xcb_get_window_attributes_reply_t>(c_, k.attributes, xcb_get_window_attributes_reply);
  auto wmClass = property(c_, k.wmClass);
  auto netName = property(c_, k.netName);
  auto name = property(c_, k.name);
  auto pid = property(c_, k.pid);
  auto type = property(c_, k.type);
  auto appID = property(c_, k.appID);
  if (!geometry || !origin) return std::nullopt;

  X11Window out;
  out.id = w;
  out.bounds = {static_cast<double>(origin->dst_x), static_cast<double>(origin->dst_y),
                static_cast<double>(geometry->width), static_cast<double>(geometry->height)};
  if (netName && netName->type == a.utf8String && netName->format == 8)
    out.title = base::validUtf8(netName->bytes, base::Malformed::subpart);
  else if (name && name->format == 8 && name->type == a.utf8String)
    out.title = base::validUtf8(name->bytes, base::Malformed::subpart);
  else if (name && name->format == 8 &&
           (name->type == XCB_ATOM_STRING || name->type == a.compoundText))
    out.title = base::latin1ToUtf8(name->bytes);  // COMPOUND_TEXT without escapes is Latin-1 too

  if (wmClass && wmClass->type == XCB_ATOM_STRING && wmClass->format == 8) {
    // "instance\0class\0"; a class part missing counts as empty.
    const std::string& b = wmClass->bytes;
    auto nul = b.find('\0');
    out.instance = base::latin1ToUtf8(b.substr(0, nul));
    std::string rest = nul == std::string::npos ? "" : b.substr(nul + 1);
    out.windowClass = base::latin1ToUtf8(rest.substr(0, rest.find('\0')));
  }
  if (appID && appID->type == a.utf8String && appID->format == 8)
    out.appID = base::validUtf8(appID->bytes, base::Malformed::subpart);

  // Without _NET_WM_PID the X-Resource extension is asked, later, for all such windows at once.
  auto v = firstWord(pid, XCB_ATOM_CARDINAL);
  pidKnown = v.has_value();
  out.pid = v.value_or(0);

  // The first type listed is the one the window prefers; none means an ordinary window.
  if (auto t = firstWord(type, XCB_ATOM_ATOM); t && *t != a.typeNormal && *t != a.typeDialog)
    out.layer = kUtilityLayer;
  if (attr && attr->override_redirect) out.layer = kOverrideLayer;
  return out;
}

std::vector<ServerWindow> X11WindowSystem::onScreenWindows() {
  std::vector<ServerWindow> out;
  std::vector<X11Window> fresh;
  if (!answering_) fresh = windows();
  for (auto& w : answering_ ? *answering_ : fresh) {
    ServerWindow e;
    e.layer = w.layer;
    e.number = w.id;
    e.bounds = w.bounds;
    e.ownerPID = w.pid;
    e.ownerName = w.windowClass;
    e.name = w.title;
    e.bundleId = !w.appID.empty() ? w.appID : w.instance.value_or("");
    out.push_back(std::move(e));
  }
  return out;
}

void X11WindowSystem::shareableContent(std::function<void(ContentAnswer)> done) {
  if (xcb_connection_has_error(c_)) {
    done(base::fail("the X server closed the connection"));
    return;
  }
  ShareableContent content;
  std::vector<X11Window> listed = windows();
  for (auto& w : listed) {
    Window s;
    s.windowID = w.id;
    s.title = w.title;
    s.windowLayer = w.layer;
    s.frame = w.bounds;
    if (w.windowClass)
      s.owningApplication = OwningApp{*w.windowClass, !w.appID.empty() ? w.appID : *w.instance};
    content.windows.push_back(std::move(s));
  }
  // On X11 the window server's list and the capturable windows are one listing: the selection
  // that `done` makes takes its z-order from this one instead of listing again.
  answering_ = &listed;
  done(std::move(content));
  answering_ = nullptr;
}

std::expected<std::unique_ptr<WindowSystem>, PlatformExit> openWindowSystem() {
  auto s = X11WindowSystem::open();
  if (!s) return std::unexpected(s.error());
  return std::unique_ptr<WindowSystem>(std::move(*s));
}

}  // namespace lenstrap
