#include "services/notification/desktop_toasts.h"

#include "foundation/async.h"
#include "foundation/services.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QUrl>

#include <algorithm>
#include <stdexcept>

namespace qm {

namespace {

constexpr const char *kInterface = "org.freedesktop.Notifications";
const QString kDefaultAction = QStringLiteral("default");

} // namespace

DesktopToasts &DesktopToasts::instance() {
    return StaticService<DesktopToasts>::instance([] { return deletedLater(new DesktopToasts()); });
}

DesktopToasts::DesktopToasts() = default;
DesktopToasts::~DesktopToasts() = default;

void DesktopToasts::setBus(const QDBusConnection &bus) {
    m_bus = bus;
    m_listening = false;
    m_hasActions.reset();
}

QCoro::Task<bool> DesktopToasts::askForActions() {
    if (m_hasActions) {
        const bool known = *m_hasActions;
        co_return known;
    }
    const QDBusMessage call =
        QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                       QString::fromLatin1(kInterface), QStringLiteral("GetCapabilities"));
    Completer<QDBusMessage> answered;
    auto *watcher = new QDBusPendingCallWatcher(m_bus->asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [answered, watcher]() mutable {
        answered.complete(watcher->reply());
        watcher->deleteLater();
    });
    const QDBusMessage reply = co_await answered;
    if (reply.type() == QDBusMessage::ErrorMessage) {
        // No server at all: Notify says so with the reason. A server that only fails to
        // answer this is taken at its word that it knows the basic calls.
        if (reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown"))
            throw std::runtime_error((reply.errorName() + QStringLiteral(": ") + reply.errorMessage()).toStdString());
        co_return true;
    }
    const bool hasActions = reply.arguments().value(0).toStringList().contains(QStringLiteral("actions"));
    m_hasActions = hasActions;
    co_return hasActions;
}

void DesktopToasts::listen() {
    if (m_listening || !m_bus || !m_bus->isConnected())
        return;
    m_listening = true;
    m_bus->connect(QString(), QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
                   QStringLiteral("ActionInvoked"), this, SLOT(onActionInvoked(uint, QString)));
    m_bus->connect(QString(), QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
                   QStringLiteral("NotificationClosed"), this, SLOT(onClosed(uint, uint)));
}

QCoro::Task<void> DesktopToasts::show(Toast toast) {
    if (!m_bus)
        m_bus = QDBusConnection::sessionBus();
    if (!m_bus->isConnected())
        throw std::runtime_error("no session bus");
    listen();

    QStringList actions;
    const bool withActions = co_await askForActions();
    if (withActions) {
        if (toast.payload)
            actions << kDefaultAction << QString();
        for (const ToastButton &button : toast.buttons) {
            // A button that sends a text input opens the in-app prompt instead.
            const bool reply = !button.inputId.isEmpty();
            actions << button.argument << (reply ? QStringLiteral("Reply") : button.label);
        }
    }
    QString body = toast.body;
    if (!toast.thirdLine.trimmed().isEmpty())
        body += (body.isEmpty() ? QString() : QStringLiteral("\n")) + toast.thirdLine.trimmed();
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("quillmere"));
    if (!toast.iconFile.isEmpty())
        hints.insert(QStringLiteral("image-path"), QUrl::fromLocalFile(toast.iconFile).toString());
    if (toast.silent)
        hints.insert(QStringLiteral("suppress-sound"), true);

    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                       QString::fromLatin1(kInterface), QStringLiteral("Notify"));
    const quint32 replaces = m_serverIdByToast.value(toast.id, 0);
    call << QString::fromLatin1(kAppName) << replaces
         << (toast.iconFile.isEmpty() ? QString() : QUrl::fromLocalFile(toast.iconFile).toString()) << toast.title
         << body << actions << hints << qint32(toast.shortDuration ? kShortMs : -1);

    Completer<QDBusMessage> answered;
    auto *watcher = new QDBusPendingCallWatcher(m_bus->asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [answered, watcher]() mutable {
        answered.complete(watcher->reply());
        watcher->deleteLater();
    });
    ++m_showsUnderWay;
    const QDBusMessage reply = co_await answered;
    m_showsUnderWay = std::max(0, m_showsUnderWay - 1);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        m_hasActions.reset(); // the next server may be another
        if (m_showsUnderWay == 0)
            m_earlySignals.clear();
        throw std::runtime_error((reply.errorName() + QStringLiteral(": ") + reply.errorMessage()).toStdString());
    }
    const quint32 serverId = reply.arguments().value(0).toUInt();
    if (replaces != 0 && replaces != serverId)
        forget(replaces);
    m_serverIdByToast.insert(toast.id, serverId);
    m_toastByServerId.insert(serverId, toast);
    playEarly(serverId);
    if (m_showsUnderWay == 0)
        m_earlySignals.clear(); // what is left belongs to other programs' toasts
}

void DesktopToasts::keepEarly(uint serverId, const QString &actionKey) {
    if (m_showsUnderWay == 0)
        return; // not one of ours
    if (m_earlySignals.size() >= kEarlySignalsKept)
        m_earlySignals.removeFirst();
    m_earlySignals.append(EarlySignal{serverId, actionKey});
}

void DesktopToasts::playEarly(uint serverId) {
    QList<EarlySignal> due;
    for (auto it = m_earlySignals.begin(); it != m_earlySignals.end();) {
        if (it->serverId == serverId) {
            due.append(*it);
            it = m_earlySignals.erase(it);
        } else {
            ++it;
        }
    }
    for (const EarlySignal &signal : due) {
        if (signal.actionKey.isEmpty())
            forget(serverId);
        else
            onActionInvoked(serverId, signal.actionKey);
    }
}

void DesktopToasts::onActionInvoked(uint serverId, const QString &actionKey) {
    const auto found = m_toastByServerId.constFind(serverId);
    if (found == m_toastByServerId.constEnd()) {
        if (!actionKey.isEmpty())
            keepEarly(serverId, actionKey);
        return;
    }
    const Toast toast = *found;
    if (actionKey == kDefaultAction) {
        close(serverId);
        Q_EMIT activated(QString(), toast.payload, {});
        return;
    }
    for (const ToastButton &button : toast.buttons) {
        if (button.argument != actionKey)
            continue;
        if (!button.inputId.isEmpty()) {
            m_pendingReplies.insert(button.argument, toast);
            Q_EMIT replyRequested(button.argument, toast.title, toast.inputPlaceholder);
        } else {
            close(serverId);
            Q_EMIT activated(button.argument, toast.payload, {});
        }
        return;
    }
}

// A toast whose button was pressed has done its job. Some servers keep it on screen
// after an action (dunst's menu does), so it is taken down; the toast is forgotten
// when the server says it closed.
void DesktopToasts::close(uint serverId) {
    if (!m_bus || !m_bus->isConnected())
        return;
    QDBusMessage call =
        QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                       QString::fromLatin1(kInterface), QStringLiteral("CloseNotification"));
    call << serverId;
    m_bus->asyncCall(call);
}

void DesktopToasts::submitReply(const QString &argument, const QString &text) {
    const auto found = m_pendingReplies.constFind(argument);
    if (found == m_pendingReplies.constEnd())
        return;
    const Toast toast = *found;
    m_pendingReplies.erase(found);
    QString inputId;
    for (const ToastButton &button : toast.buttons)
        if (button.argument == argument)
            inputId = button.inputId;
    Q_EMIT activated(argument, toast.payload, QVariantMap{{inputId, text}});
}

void DesktopToasts::onClosed(uint serverId, uint) {
    if (!m_toastByServerId.contains(serverId))
        keepEarly(serverId, QString());
    forget(serverId);
}

void DesktopToasts::forget(uint serverId) {
    const auto found = m_toastByServerId.find(serverId);
    if (found == m_toastByServerId.end())
        return;
    if (m_serverIdByToast.value(found->id) == serverId)
        m_serverIdByToast.remove(found->id);
    m_toastByServerId.erase(found);
}

std::optional<Toast> DesktopToasts::toastForServerId(quint32 serverId) const {
    const auto found = m_toastByServerId.constFind(serverId);
    if (found == m_toastByServerId.constEnd())
        return std::nullopt;
    return *found;
}

void DesktopToasts::resetForTests() {
    if (m_bus && m_listening) {
        m_bus->disconnect(QString(), QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
                          QStringLiteral("ActionInvoked"), this, SLOT(onActionInvoked(uint, QString)));
        m_bus->disconnect(QString(), QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
                          QStringLiteral("NotificationClosed"), this, SLOT(onClosed(uint, uint)));
    }
    m_bus.reset();
    m_listening = false;
    m_hasActions.reset();
    m_serverIdByToast.clear();
    m_toastByServerId.clear();
    m_pendingReplies.clear();
    m_earlySignals.clear();
    m_showsUnderWay = 0;
}

} // namespace qm
