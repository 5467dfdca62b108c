#pragma once
// The hosts a browser that a tool server drives over HTTP (BrowserOS) may be sent to
// through mcp_call. Such a browser runs outside every sandbox and its own requests are
// not the gate's to hold (only its tool server's host is), so the call is held instead:
// every address a call names for the browser to open ("url", "href", "address", "link",
// "uri", and lists of them, also one level down) goes through the same host list and
// cards as the agent's browser (the chat's hosts, the person's list, else a card that
// names the host; after outside words every new host asks); refused, nothing is sent
// to the tool server. After outside words a call that could send the browser somewhere
// nobody checked first (a script, a click, typing, an upload, a navigation without an
// address, a tool it does not know to only read) is refused: only reads and opening an
// address the person allowed are left.

#include "services/sandbox/net_hosts.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class McpBrowserHosts {
public:
    // What a call of a browser tool server does, by the words of its tool's name and of
    // its "action" argument.
    enum class Kind {
        reads,   // lists, reads or arranges tabs, windows, profiles and groups
        opens,   // opens or navigates to an address
        reaches, // may send the browser anywhere (scripts, clicks, typing, unknown tools)
    };
    static Kind kindOf(const QString &tool, const QVariantMap &args);

    // Whether app drives a browser (BrowserSecretGuard::isBrowserApp) through a tool
    // server reached over HTTP, whose browser no sandbox holds.
    static bool applies(const QString &app);
    // The addresses a call names for the browser to open, in order.
    static QStringList addressesOf(const QVariantMap &args);
    // None when the call may go on; else the answer for the agent (nothing was sent).
    // caller names the chat ("who" is set here).
    static QCoro::Task<std::optional<QVariantMap>> check(QString app, QString tool, QVariantMap args, NetCaller caller);
};

} // namespace qm
