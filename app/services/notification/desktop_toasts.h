#pragma once
// The desktop's toast facility: notifications through the freedesktop notification
// server (org.freedesktop.Notifications on the session bus), with action buttons.
//
// A toast has a title, a body, an optional third line (the sender), an icon file,
// up to three buttons that carry argument strings, and a payload handed back when the
// person clicks the toast's body (the "default" action). A button bound to a text
// input ("reply_input") shows as "Reply": the servers have no standard inline reply,
// so pressing it asks the application for an in-app quick-reply prompt
// (replyRequested); what the person sends there comes back as the activation of the
// button with the typed text under the input's id.
//
// Toasts keep their own ids: showing a toast again under the same id replaces the
// one on screen. No session bus or no notification server makes show() throw; the
// caller logs it and the program goes on without toasts.
//
// The server is asked once for its capabilities (GetCapabilities): a server without
// "actions" (some show toasts only) gets the toast without buttons or a body click,
// and serverHasActions() says so, so the caller can offer them elsewhere.

#include <QDBusConnection>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

struct ToastButton {
    QString label;
    QString argument;
    QString inputId; // the text input the button sends, or empty

    bool operator==(const ToastButton &) const = default;
};

struct Toast {
    qint64 id = 0;
    QString title;
    QString body;
    QString thirdLine;
    QString iconFile; // a local file, or empty
    QString inputId;  // the one text input ("reply_input"), or empty
    QString inputPlaceholder;
    QList<ToastButton> buttons;
    std::optional<QString> payload; // handed back on a click of the body
    bool silent = false;
    bool shortDuration = false;
};

class DesktopToasts : public QObject {
    Q_OBJECT
public:
    static constexpr const char *kService = "org.freedesktop.Notifications";
    static constexpr const char *kPath = "/org/freedesktop/Notifications";
    static constexpr const char *kAppName = "Quillmere";
    static constexpr int kShortMs = 7'000;

    static DesktopToasts &instance();
    ~DesktopToasts() override;

    // The bus the server is asked on: the session bus unless a test gives another.
    void setBus(const QDBusConnection &bus);

    // Shows the toast (replacing the one shown under the same id); throws with the
    // reason when there is no bus, no server or the server refuses.
    QCoro::Task<void> show(Toast toast);

    // The quick-reply prompt's answer for a "Reply" button: activates the button with
    // the text under its input's id.
    void submitReply(const QString &argument, const QString &text);

    // Whether the server shows buttons (its "actions" capability); nullopt until it
    // was asked, on the first show().
    std::optional<bool> serverHasActions() const { return m_hasActions; }

    // The toast a server id belongs to, when still known (tests).
    std::optional<Toast> toastForServerId(quint32 serverId) const;

    void resetForTests();

Q_SIGNALS:
    // A click on a button (argument) or on the body (argument empty, payload given).
    void activated(const QString &argument, const std::optional<QString> &payload, const QVariantMap &inputs);
    // A "Reply" button was pressed: the application shows its prompt.
    void replyRequested(const QString &argument, const QString &title, const QString &placeholder);

private Q_SLOTS:
    void onActionInvoked(uint serverId, const QString &actionKey);
    void onClosed(uint serverId, uint reason);

private:
    DesktopToasts();
    void listen();
    void forget(uint serverId);
    void close(uint serverId);

    QCoro::Task<bool> askForActions();

    std::optional<QDBusConnection> m_bus;
    bool m_listening = false;
    std::optional<bool> m_hasActions;
    QHash<qint64, quint32> m_serverIdByToast;
    QHash<quint32, Toast> m_toastByServerId;
    QHash<QString, Toast> m_pendingReplies; // argument -> toast
    // A server's signal can be handled before its answer to Notify (both are queued
    // for this thread on their own ways), so a click on a toast whose id is not known
    // yet waits while a Notify is under way, and is played once the id is known.
    struct EarlySignal {
        uint serverId = 0;
        QString actionKey; // empty: the toast closed
    };
    static constexpr qsizetype kEarlySignalsKept = 32;
    int m_showsUnderWay = 0;
    QList<EarlySignal> m_earlySignals;
    void keepEarly(uint serverId, const QString &actionKey);
    void playEarly(uint serverId);
};

} // namespace qm
