#include "platform/host/x_screen_saver.h"

// Xlib's macros (None, Bool, Status...) clash with Qt's names: this file is compiled on
// its own and includes nothing of Qt after them.
#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

namespace qm::platform {

std::optional<qint64> xServerIdleMs(const QString &display) {
    const QByteArray name = display.toLocal8Bit();
    Display *x = XOpenDisplay(name.isEmpty() ? nullptr : name.constData());
    if (!x)
        return std::nullopt;
    std::optional<qint64> ms;
    int eventBase = 0;
    int errorBase = 0;
    if (XScreenSaverQueryExtension(x, &eventBase, &errorBase)) {
        if (XScreenSaverInfo *info = XScreenSaverAllocInfo()) {
            if (XScreenSaverQueryInfo(x, DefaultRootWindow(x), info))
                ms = static_cast<qint64>(info->idle);
            XFree(info);
        }
    }
    XCloseDisplay(x);
    return ms;
}

} // namespace qm::platform
