#pragma once
// Desktop toasts: the "notification" frames of the device channel, the companion's
// status, activity cards that fall due and quick replies, shown through the desktop's
// toast facility (DesktopToasts: the freedesktop notification server). A due card's
// reminder that no notification server shows becomes the window's own toast
// (QmToast::showReminderToast) with the same two buttons.
//
// A channel frame is shown once (its id is remembered among the last 200), needs a
// title, and keeps its "data" under its id (the last 50) so that a button pressed
// later can be answered with it. The toast's picture is the sender's ("imageUrl",
// https only) or the built-in mascot. Its buttons come from the interactive envelope
// in "data" ("interactive": an object or the JSON text of one): at most two action
// buttons (labels cut to 24 characters) as "<action id>:<frame id>", and, when the
// envelope asks for "reply_input", a last button that sends the typed reply
// ("reply_input:<frame id>"; shown as "Reply", which opens the in-app prompt).
//
// Pictures of senders are downloaded (at most kIconMaxBytes, 8 s) into the person's own
// cache folder (owner-only, in the product folder) and written under a new name
// created exclusively, then moved into place, so no other account can plant or read
// them; the mascot is written there the same way.
//
// Nothing here throws: each step logs one "[desktop-notify] " line through the debug
// print hook and goes on.

#include "foundation/services.h"
#include "services/notification/desktop_toasts.h"
#include "utils/http_fetch.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class DesktopNotificationService {
public:
    static constexpr int kRememberedIds = 200;
    static constexpr int kKeptData = 50;
    static constexpr qint64 kFirstToastId = 9000;
    static constexpr qint64 kThinkingToastId = 7000001;
    static constexpr int kMaxEnvelopeButtons = 2;
    static constexpr int kMaxLabelChars = 24;
    static constexpr int kMaxThinkingChars = 120;
    static constexpr qint64 kIconFetchMs = 8'000;
    static constexpr qint64 kIconMaxBytes = 2 * 1024 * 1024;

    static DesktopNotificationService &instance() { return StaticService<DesktopNotificationService>::instance(); }

    // Marks the service ready (logs "[desktop-notify] ready" the first time), takes
    // the device channel's notification frames and hands the toasts' clicks to the
    // notification service with what it kept for them.
    QCoro::Task<void> initialize();
    bool isReady() const { return m_ready; }

    QCoro::Task<void> handleChannelFrame(QVariantMap frame);
    QCoro::Task<void> show(QString title, QString body, std::optional<QVariantMap> data, QList<ToastButton> actions,
                           QString assistantImage = {}, QString senderName = {});
    QCoro::Task<void> showThinking(QString iconUrl, QString text, QString title);
    // A card's due reminder with "Done" and "In 1 hour", written to the person's
    // notification history either way; without a notification server it shows as the
    // window's own toast with the same buttons. Fails when it could be shown nowhere.
    QCoro::Task<void> showLoopDue(QString body, QString loopId, QString title);
    QCoro::Task<void> surfaceAppForNotification();
    // Shows a toast of a local notice (its payload as data); never fails.
    static QCoro::Task<void> presentQuietly(QString title, QString body, QVariantMap data);

    std::optional<QVariantMap> dataForToast(const QString &frameId) const;
    static std::optional<QVariantMap> linkActionFor(const QString &argument, const std::optional<QVariantMap> &data);
    static std::optional<QVariantMap> interactiveEnvelopeOf(const std::optional<QVariantMap> &data);
    static QList<ToastButton> quickReplyActions(const QString &frameId, const std::optional<QVariantMap> &data);

    // The file to show as a toast's icon: the downloaded picture of an https address,
    // else the mascot; empty when neither can be had.
    QCoro::Task<QString> assistantIconFile(QString url);
    QString mascotFile();
    // The owner-only folder the icon files are kept in.
    static QString iconFolder();

    // How the window is brought forward (the desktop frame installs its window
    // service's; by default the first top-level window is shown and raised).
    static void setSurfaceHandler(std::function<QCoro::Task<void>()> handler);
    // How pictures are downloaded: httpGet unless a test routes the addresses elsewhere.
    using IconFetcher = std::function<QCoro::Task<HttpFetchResult>(QUrl url, qint64 timeoutMs, QIODevice *sink)>;
    static void setIconFetcher(IconFetcher fetcher);

    qint64 nextToastId() const { return m_nextToastId; }
    void resetForTests();

private:
    // Writes a shown reminder to users/{uid}/notification_history; never fails.
    static QCoro::Task<void> keepReminderInHistory(QString title, QString body, QVariantMap data);
    // Shows a toast; fails when it could not be shown.
    QCoro::Task<void> present(QString title, QString body, std::optional<QVariantMap> data, QList<ToastButton> actions,
                              QString assistantImage = {}, QString senderName = {});
    bool m_ready = false;
    qint64 m_nextToastId = kFirstToastId;
    QStringList m_seenIds;
    QStringList m_keptOrder;
    QHash<QString, QVariantMap> m_keptData;
    QHash<QString, QString> m_avatarIcons;
    QString m_mascot;
};

} // namespace qm
