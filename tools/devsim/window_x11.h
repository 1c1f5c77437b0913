// devsim window: the device's screen in an X11 window, as the real simulator shows it in a
// window of the application "Simulator", so that a window-capture helper can find and capture
// it. Linux only (devsim's main offers the command where X11 is built in).
#pragma once

#include "devsim/tools.h"

namespace devsim {

// devsim window [UDID] [--class NAME] [--title T] [--latin1-title T] [--size WxH] [--fps N]
//               [--no-pid] [--app-id ID] [--type T] [--override-redirect]
// --class "" sets no WM_CLASS; --latin1-title sets WM_NAME alone; --no-pid leaves out
// _NET_WM_PID; --app-id sets _GTK_APPLICATION_ID; --type T sets _NET_WM_WINDOW_TYPE to
// _NET_WM_WINDOW_TYPE_T (DOCK, DIALOG...). Prints the window's id on standard output once the
// window is mapped.
// Opens the window on $DISPLAY and repaints it whenever the screen changes (every frame under
// DEVSIM_TICKER) until the process is killed or the device folder is removed (status 0).
int windowMain(const Args& args);

}  // namespace devsim
