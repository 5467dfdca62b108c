#include "desktop/window/qm_window_chrome.h"

#include "foundation/method_channel.h"

namespace qm {

namespace {
Messenger *g_messenger = nullptr;
bool g_missing = false;
} // namespace

void QmWindowChrome::setMessenger(Messenger *messenger) { g_messenger = messenger; }
void QmWindowChrome::setFloating(bool on) { invoke(QStringLiteral("setFloatingChrome"), on); }
void QmWindowChrome::setDarkMode(bool dark) { invoke(QStringLiteral("setDarkMode"), dark); }
bool QmWindowChrome::channelMissing() { return g_missing; }

void QmWindowChrome::resetForTests() {
    g_messenger = nullptr;
    g_missing = false;
}

void QmWindowChrome::invoke(const QString &method, const QVariant &argument) {
    if (g_missing || !g_messenger)
        return;
    try {
        MethodChannel channel(g_messenger, QString::fromLatin1(kChannel));
        const MethodResult result = channel.invokeMethod(method, argument);
        if (result.kind() == MethodResult::Kind::MissingHandler)
            g_missing = true;
    } catch (...) {
        // A failing call changes nothing for the caller.
    }
}

} // namespace qm
