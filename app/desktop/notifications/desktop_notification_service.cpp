#include "desktop/notifications/desktop_notification_service.h"

#include "desktop/notifications/desktop_notification_navigation.h"

#include "core/screen_requests.h"

#include "desktop/shell/desktop_shell_controller.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "services/device/channel/device_tool_service.h"
#include "services/notification/desktop_toasts.h"
#include "services/notification/local_notifications.h"
#include "services/notification/notification_history_notice.h"
#include "services/notification/notification_service.h"
#include "widgets/toast/qm_toast.h"

#include <QCryptographicHash>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryFile>
#include <QUrl>
#include <QWindow>

#include <cstdio>
#include <exception>
#include <stdexcept>

namespace qm {

namespace {

const QString kReplyInput = QStringLiteral("reply_input");
const QString kMascotResource = QStringLiteral(":/qt/qml/Quillmere/assets/images/logo.png");

void notifyNote(const QString &message) { log::debug(QStringLiteral("[desktop-notify] ") + message); }

std::function<QCoro::Task<void>()> &surfaceHandler() {
    static std::function<QCoro::Task<void>()> handler;
    return handler;
}

DesktopNotificationService::IconFetcher &iconFetcher() {
    static DesktopNotificationService::IconFetcher fetcher;
    return fetcher;
}

QCoro::Task<HttpFetchResult> fetchIcon(QUrl url, QIODevice *sink) {
    if (iconFetcher())
        co_return co_await iconFetcher()(url, DesktopNotificationService::kIconFetchMs, sink);
    co_return co_await httpGet(url, DesktopNotificationService::kIconFetchMs, sink);
}

// The application's own list of what it has put up (the companion's status replaces its
// last one), also when the desktop has no notification server to show it.
void keepShown(const Toast &toast) {
    LocalNotification shown;
    shown.id = int(toast.id);
    shown.title = toast.title;
    shown.text = toast.body;
    shown.channelId = QStringLiteral("desktop");
    shown.channelName = toast.thirdLine.isEmpty() ? QStringLiteral("Quillmere") : toast.thirdLine;
    LocalNotifications::instance().show(shown);
}

QCoro::Task<void> showFirstWindow() {
    const auto windows = QGuiApplication::topLevelWindows();
    if (windows.isEmpty())
        throw std::runtime_error("no window");
    QWindow *window = windows.first();
    window->show();
    window->raise();
    window->requestActivate();
    co_return;
}

// A body kept in memory that refuses to grow past its limit, so a download stops
// as soon as it is larger than a picture should be.
class CappedBuffer : public QIODevice {
public:
    explicit CappedBuffer(qint64 limit) : m_limit(limit) { open(QIODevice::WriteOnly); }
    const QByteArray &bytes() const { return m_bytes; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override {
        if (m_bytes.size() + size > m_limit) {
            setErrorString(QStringLiteral("the picture is larger than %1 bytes").arg(m_limit));
            return -1;
        }
        m_bytes.append(data, size);
        return size;
    }

private:
    qint64 m_limit;
    QByteArray m_bytes;
};

// Writes bytes as name in the private folder: into a new file created exclusively
// (owner-only, a name nobody can have prepared), then moved over the name at once.
QString writePrivately(const QString &name, const QByteArray &bytes) {
    const QString folder = DesktopNotificationService::iconFolder();
    if (!platform::makePrivateFolder(folder))
        throw std::runtime_error("cannot make the icon folder");
    const QString target = QDir(folder).filePath(name);
    QTemporaryFile file(target + QStringLiteral(".XXXXXX"));
    if (!file.open())
        throw std::runtime_error(file.errorString().toStdString());
    if (file.write(bytes) != bytes.size() || !file.flush())
        throw std::runtime_error(file.errorString().toStdString());
    file.close();
    if (std::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(target).constData()) != 0)
        throw std::runtime_error("cannot move the icon into place");
    file.setAutoRemove(false);
    return target;
}

} // namespace

QString DesktopNotificationService::iconFolder() {
    return QDir(platform::productLocalDir()).filePath(QStringLiteral("cache/notification_icons"));
}

void DesktopNotificationService::setIconFetcher(IconFetcher fetcher) { iconFetcher() = std::move(fetcher); }

void DesktopNotificationService::setSurfaceHandler(std::function<QCoro::Task<void>()> handler) {
    surfaceHandler() = std::move(handler);
}

QCoro::Task<void> DesktopNotificationService::initialize() {
    if (!m_ready) {
        m_ready = true;
        notifyNote(QStringLiteral("ready"));
        DeviceToolService::setNotificationHandler([](QVariantMap frame) {
            return DesktopNotificationService::instance().handleChannelFrame(std::move(frame));
        });
        // The card scheduler's reminders.
        screens::installReminderToast([](QString body, QString cardId, QString title) {
            return DesktopNotificationService::instance().showLoopDue(std::move(body), std::move(cardId),
                                                                      std::move(title));
        });
        // Clicks on the toasts are answered by the notification service, which reads
        // back what this service kept for them.
        NotificationService::ToastSide side;
        side.dataForToast = [](const QString &key) { return DesktopNotificationService::instance().dataForToast(key); };
        side.linkActionFor = &DesktopNotificationService::linkActionFor;
        side.surfaceApp = [] { return DesktopNotificationService::instance().surfaceAppForNotification(); };
        side.openActivityCard = [](const QString &cardId) { NotificationService::openActivityCard(cardId); };
        NotificationService::setToastSide(std::move(side));
        NotificationService::setNavigation(std::make_shared<DesktopNotificationNavigation>());
        // The application's local notices (a finished turn, an answer not delivered)
        // show as toasts; a click routes their payload like any notification.
        LocalNotifications::instance().setPresenter([](const LocalNotification &notice) {
            const std::optional<QVariantMap> data = json::decodeMap(notice.payload.toUtf8());
            spawn(presentQuietly(notice.title, notice.text, data.value_or(QVariantMap())));
        });
        auto handler = NotificationService::initialize();
        co_await std::move(handler);
    }
    co_return;
}

QCoro::Task<void> DesktopNotificationService::presentQuietly(QString title, QString body, QVariantMap data) {
    std::exception_ptr error;
    try {
        auto showing = instance().show(title, body, data, {});
        co_await std::move(showing);
    } catch (...) {
        error = std::current_exception();
    }
    if (error)
        notifyNote(QStringLiteral("local notice not shown: ") + log::describe(error));
}

QCoro::Task<void> DesktopNotificationService::handleChannelFrame(QVariantMap frame) {
    std::exception_ptr error;
    try {
        const QVariant rawId = frame.value(QStringLiteral("id"));
        const std::optional<QString> id = isNull(rawId) ? std::nullopt : std::optional<QString>(scalarText(rawId));
        if (id) {
            if (m_seenIds.contains(*id))
                co_return;
            m_seenIds.append(*id);
            while (m_seenIds.size() > kRememberedIds)
                m_seenIds.removeFirst();
        }
        const QString title = scalarText(frame.value(QStringLiteral("title"))).trimmed();
        if (title.isEmpty())
            co_return;
        const QString body = scalarText(frame.value(QStringLiteral("body"))).trimmed();
        std::optional<QVariantMap> data;
        if (isMap(frame.value(QStringLiteral("data"))))
            data = mapOf(frame.value(QStringLiteral("data")));
        if (id && data) {
            m_keptOrder.removeAll(*id);
            m_keptOrder.append(*id);
            m_keptData.insert(*id, *data);
            while (m_keptOrder.size() > kKeptData)
                m_keptData.remove(m_keptOrder.takeFirst());
        }
        QString picture;
        QString sender;
        if (data) {
            picture = scalarText(data->value(QStringLiteral("imageUrl"))).trimmed();
            sender = data->contains(QStringLiteral("senderName"))
                         ? scalarText(data->value(QStringLiteral("senderName"))).trimmed()
                         : scalarText(data->value(QStringLiteral("agentName"))).trimmed();
        }
        const QList<ToastButton> buttons = quickReplyActions(id.value_or(QString()), data);
        co_await show(title, body, data, buttons, picture, sender);
    } catch (...) {
        error = std::current_exception();
    }
    if (error)
        notifyNote(QStringLiteral("frame handling failed: ") + log::describe(error));
}

std::optional<QVariantMap> DesktopNotificationService::interactiveEnvelopeOf(const std::optional<QVariantMap> &data) {
    if (!data)
        return std::nullopt;
    QString error;
    const std::optional<QVariantMap> envelope = NotificationService::interactiveEnvelopeOf(*data, &error);
    if (!error.isEmpty())
        notifyNote(QStringLiteral("unreadable interactive envelope: ") + error);
    return envelope;
}

QList<ToastButton> DesktopNotificationService::quickReplyActions(const QString &frameId,
                                                                 const std::optional<QVariantMap> &data) {
    QList<ToastButton> buttons;
    if (frameId.isEmpty())
        return buttons;
    const std::optional<QVariantMap> envelope = interactiveEnvelopeOf(data);
    if (!envelope || !isList(envelope->value(QStringLiteral("actions"))))
        return buttons;
    bool wantsReply = false;
    for (const QVariant &entry : listOf(envelope->value(QStringLiteral("actions")))) {
        if (!isMap(entry))
            continue;
        const QVariantMap action = mapOf(entry);
        const QString actionId = textForm(action.value(QStringLiteral("id")));
        QString label = textForm(action.value(QStringLiteral("label"))).trimmed();
        if (actionId.isEmpty() || label.isEmpty())
            continue;
        if (actionId == kReplyInput) {
            wantsReply = true;
            continue;
        }
        if (buttons.size() >= kMaxEnvelopeButtons)
            continue;
        if (label.size() > kMaxLabelChars)
            label = label.left(kMaxLabelChars);
        buttons << ToastButton{label, actionId + QLatin1Char(':') + frameId, QString()};
    }
    if (wantsReply)
        buttons << ToastButton{QStringLiteral("Send"), kReplyInput + QLatin1Char(':') + frameId, kReplyInput};
    return buttons;
}

QCoro::Task<void> DesktopNotificationService::show(QString title, QString body, std::optional<QVariantMap> data,
                                                   QList<ToastButton> actions, QString assistantImage,
                                                   QString senderName) {
    std::exception_ptr error;
    try {
        auto presenting = present(std::move(title), std::move(body), std::move(data), std::move(actions),
                                  std::move(assistantImage), std::move(senderName));
        co_await std::move(presenting);
    } catch (...) {
        error = std::current_exception();
    }
    if (error)
        notifyNote(QStringLiteral("show failed: ") + log::describe(error));
}

QCoro::Task<void> DesktopNotificationService::present(QString title, QString body, std::optional<QVariantMap> data,
                                                      QList<ToastButton> actions, QString assistantImage,
                                                      QString senderName) {
    Toast toast;
    toast.iconFile = co_await assistantIconFile(assistantImage);
    toast.id = m_nextToastId++;
    toast.title = title;
    toast.body = body;
    toast.thirdLine = senderName.trimmed();
    for (const ToastButton &button : actions)
        if (button.inputId == kReplyInput) {
            toast.inputId = kReplyInput;
            toast.inputPlaceholder = QStringLiteral("Reply…");
        }
    toast.buttons = actions;
    if (data)
        toast.payload = QString::fromUtf8(json::encode(*data));
    keepShown(toast);
    co_await DesktopToasts::instance().show(toast);
}

QCoro::Task<void> DesktopNotificationService::showThinking(QString iconUrl, QString text, QString title) {
    std::exception_ptr error;
    try {
        QString shown = text.trimmed();
        if (shown.isEmpty())
            co_return;
        Toast toast;
        toast.iconFile = co_await assistantIconFile(iconUrl);
        const QString given = title.trimmed();
        toast.title = given.isEmpty() ? QStringLiteral("Companion") : given;
        toast.thirdLine = given;
        if (shown.size() > kMaxThinkingChars)
            shown = shown.left(kMaxThinkingChars - 3) + QStringLiteral("…");
        toast.body = shown;
        toast.silent = true;
        toast.shortDuration = true;
        const QVariantMap payload{{QStringLiteral("type"), QStringLiteral("companion_thinking")},
                                  {QStringLiteral("route"), QStringLiteral("chat")}};
        toast.payload = QString::fromUtf8(json::encode(payload));
        toast.id = kThinkingToastId;
        keepShown(toast);
        co_await DesktopToasts::instance().show(toast);
    } catch (...) {
        error = std::current_exception();
    }
    if (error)
        notifyNote(QStringLiteral("showThinking failed: ") + log::describe(error));
}

QCoro::Task<void> DesktopNotificationService::showLoopDue(QString body, QString loopId, QString title) {
    const QVariantMap data{{QStringLiteral("type"), QStringLiteral("loop_due")},
                           {QStringLiteral("route"), QStringLiteral("today")},
                           {QStringLiteral("loop_id"), loopId},
                           {QStringLiteral("title"), title},
                           {QStringLiteral("body"), body}};
    const QList<ToastButton> buttons{{QStringLiteral("Done"), QStringLiteral("loop_done:") + loopId, QString()},
                                     {QStringLiteral("In 1 hour"), QStringLiteral("loop_snooze:") + loopId, QString()}};
    // The reminder as the window's own toast, with the same two buttons. Its title goes
    // without the alarm clock: the window's own fonts have no picture for it (it would
    // show as an empty box), where the desktop's notification server draws it.
    const auto act = [](QString action) {
        return [action] { spawn(NotificationService::handleLoopToastAction(action)); };
    };
    const auto showInWindow = [&] {
        return QmToast::instance().showReminderToast(
            title, body, QStringLiteral("Done"), act(QStringLiteral("loop_done:") + loopId),
            QStringLiteral("In 1 hour"), act(QStringLiteral("loop_snooze:") + loopId));
    };
    std::exception_ptr error;
    try {
        auto presenting = present(QStringLiteral("⏰ ") + title, body, data, buttons);
        co_await std::move(presenting);
    } catch (...) {
        error = std::current_exception();
    }
    // A shown reminder is written to the person's notification history, whichever
    // way it was shown.
    if (!error) {
        // A notification server that shows no buttons showed it without "Done" and "In 1
        // hour": the window offers them.
        if (DesktopToasts::instance().serverHasActions() == std::optional<bool>(false) && showInWindow())
            notifyNote(QStringLiteral("reminder's buttons offered in the window for ") + loopId);
        auto keeping = keepReminderInHistory(QStringLiteral("⏰ ") + title, body, data);
        co_await std::move(keeping);
        co_return;
    }
    notifyNote(QStringLiteral("show failed: ") + log::describe(error));
    // Without a notification server the reminder shows in the window.
    if (showInWindow()) {
        notifyNote(QStringLiteral("reminder shown in the window for ") + loopId);
        auto keeping = keepReminderInHistory(QStringLiteral("⏰ ") + title, body, data);
        co_await std::move(keeping);
        co_return;
    }
    // Shown nowhere: the scheduler gives its occurrence back, so the reminder is not
    // lost.
    std::rethrow_exception(error);
}

QCoro::Task<void> DesktopNotificationService::keepReminderInHistory(QString title, QString body, QVariantMap data) {
    std::exception_ptr error;
    try {
        const auto user = platform::Platform::instance().auth().currentUser();
        if (!user)
            co_return;
        const qint64 nowMs = Clock::instance().nowMs();
        const QString id =
            QStringLiteral("loop_%1_%2").arg(data.value(QStringLiteral("loop_id")).toString()).arg(nowMs);
        QVariantMap entry{{QStringLiteral("title"), title},
                          {QStringLiteral("body"), body},
                          {QStringLiteral("type"), QStringLiteral("loop_due")},
                          {QStringLiteral("source"), QStringLiteral("reminder")},
                          {QStringLiteral("additional_data"), data},
                          {QStringLiteral("created_at"), Clock::instance().now().toUTC().toString(Qt::ISODateWithMs)},
                          {QStringLiteral("created_at_ms"), nowMs}};
        auto writing = platform::Platform::instance().documents().set(
            platform::DocumentStore::doc(QStringLiteral("users/%1/notification_history/%2").arg(user->uid, id)), entry);
        co_await std::move(writing);
        NotificationHistoryNotice::tell();
    } catch (...) {
        error = std::current_exception();
    }
    if (error)
        notifyNote(QStringLiteral("reminder not written to the history: ") + log::describe(error));
}

QCoro::Task<void> DesktopNotificationService::surfaceAppForNotification() {
    std::exception_ptr error;
    try {
        if (surfaceHandler())
            co_await surfaceHandler()();
        else
            co_await showFirstWindow();
    } catch (...) {
        error = std::current_exception();
    }
    if (error)
        notifyNote(QStringLiteral("surfacing window failed: ") + log::describe(error));
}

std::optional<QVariantMap> DesktopNotificationService::dataForToast(const QString &frameId) const {
    const auto found = m_keptData.constFind(frameId);
    if (found == m_keptData.constEnd())
        return std::nullopt;
    return *found;
}

std::optional<QVariantMap> DesktopNotificationService::linkActionFor(const QString &argument,
                                                                     const std::optional<QVariantMap> &data) {
    const qsizetype colon = argument.indexOf(QLatin1Char(':'));
    if (colon <= 0 || !data)
        return std::nullopt;
    // Only the first action of the id decides, even when a later one would qualify.
    const std::optional<QVariantMap> action = NotificationService::envelopeAction(*data, argument.left(colon));
    if (!action)
        return std::nullopt;
    if (textForm(action->value(QStringLiteral("route"))) == QLatin1String("open_card"))
        return action;
    if (textForm(action->value(QStringLiteral("type"))) == QLatin1String("deeplink") &&
        !textForm(action->value(QStringLiteral("url"))).isEmpty())
        return action;
    return std::nullopt;
}

QCoro::Task<QString> DesktopNotificationService::assistantIconFile(QString url) {
    if (url.startsWith(QLatin1String("https://"))) {
        const QString known = m_avatarIcons.value(url);
        if (!known.isEmpty() && QFileInfo::exists(known))
            co_return known;
        std::exception_ptr error;
        try {
            CappedBuffer sink(kIconMaxBytes);
            const HttpFetchResult answer = co_await fetchIcon(QUrl(url), &sink);
            if (answer.statusCode == 200 && !sink.bytes().isEmpty()) {
                const QByteArray hash = QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Sha256).toHex();
                const QString name =
                    QStringLiteral("qm_assistant_") + QString::fromLatin1(hash.left(16)) + QStringLiteral(".png");
                const QString file = writePrivately(name, sink.bytes());
                m_avatarIcons.insert(url, file);
                co_return file;
            }
        } catch (...) {
            error = std::current_exception();
        }
        if (error)
            notifyNote(QStringLiteral("avatar image fetch failed: ") + log::describe(error));
    }
    co_return mascotFile();
}

QString DesktopNotificationService::mascotFile() {
    if (!m_mascot.isEmpty() && QFileInfo::exists(m_mascot))
        return m_mascot;
    try {
        QFile asset(kMascotResource);
        if (!asset.open(QIODevice::ReadOnly))
            throw std::runtime_error("the mascot picture is missing");
        m_mascot = writePrivately(QStringLiteral("qm_assistant_icon.png"), asset.readAll());
        return m_mascot;
    } catch (const std::exception &e) {
        notifyNote(QStringLiteral("assistant icon unavailable: ") + QString::fromUtf8(e.what()));
        return {};
    }
}

void DesktopNotificationService::resetForTests() {
    if (m_ready)
        screens::installReminderToast({});
    m_ready = false;
    m_nextToastId = kFirstToastId;
    m_seenIds.clear();
    m_keptOrder.clear();
    m_keptData.clear();
    m_avatarIcons.clear();
    m_mascot.clear();
}

} // namespace qm
