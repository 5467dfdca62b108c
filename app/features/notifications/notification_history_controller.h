#pragma once
// The notification history screen's state: the last notifications the backend sent
// the person, each as a card row (status badge, age, title, body, up to three action
// chips), with the companion's status card and notification settings above them.
// Each action tap is passed to the notification services; while an entry's action
// runs, that entry's chips are busy and a second tap is dropped.

#include "features/notifications/companion_notification_settings.h"
#include "features/notifications/companion_status_card.h"
#include "features/notifications/history_rules.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class NotificationHistoryController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList entries READ entries NOTIFY entriesChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    Q_PROPERTY(QString error READ error NOTIFY stateChanged)
    Q_PROPERTY(bool wholeSpinner READ wholeSpinner NOTIFY stateChanged)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY stateChanged)
    Q_PROPERTY(qm::CompanionStatusCard *status READ status CONSTANT)
    Q_PROPERTY(qm::CompanionNotificationSettings *settings READ settings CONSTANT)

public:
    explicit NotificationHistoryController(QObject *parent = nullptr);
    ~NotificationHistoryController() override;

    // The card rows: "key", "statusIcon", "statusColor", "statusLabel", "age",
    // "title", "body", "bodyKey", "expanded", "busy" and "chips" (each "index",
    // "id", "label", "icon").
    QVariantList entries() const;
    bool loading() const { return m_loading; }
    QString error() const { return m_error; }
    bool wholeSpinner() const { return m_loading && m_settings->prefsLoading(); }
    bool refreshing() const { return m_refreshing > 0; }
    CompanionStatusCard *status() { return m_status; }
    CompanionNotificationSettings *settings() { return m_settings; }
    QList<QVariantMap> notifications() const { return m_notifications; }

    QCoro::Task<void> loadHistory();
    // Loads the history again without the spinner, keeping the list shown when the
    // load fails: an entry this program wrote while the page was kept (a reminder
    // shown after the page was first opened) comes into the list it shows.
    QCoro::Task<void> reloadQuietly();
    // The history, the preferences and the status at once; ends when all three have.
    QCoro::Task<void> refreshAll();

    // The first loads and the status card's timers.
    Q_INVOKABLE void start();
    Q_INVOKABLE void retry();
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void toggleBody(const QString &bodyKey);
    // A tap on a card outside its body and chips: the screen closes, then the chat
    // the notification belongs to opens.
    Q_INVOKABLE void onOpenChat(int row);
    // A tap on an action chip: "create_post" makes a post, "open_chat" (outside the
    // approvals) opens the chat, and every other action goes to the notification
    // service, after the screen has closed for a deeplink or an input.
    Q_INVOKABLE void onNotificationActionTap(int row, int chip);
    // "Create Post": the screen closes, then the post is made from the entry.
    void onCreatePost(int row);

Q_SIGNALS:
    void entriesChanged();
    void stateChanged();
    // The screen closes (where its navigator lets it) before the service's call.
    void closeRequested();

private:
    void setState(bool loading, const QString &error);
    void takeEntries(const QList<QVariantMap> &loaded);
    QString rowKey(int row) const;
    // The action handed to the notification service; the entry's chips are busy until
    // what it started has ended.
    QCoro::Task<void> triggerAction(QString key, QVariantMap entry, NotificationActionModel action);

    QList<QVariantMap> m_notifications;
    QList<QList<NotificationActionModel>> m_actions;
    QSet<QString> m_expandedBodies;
    QSet<QString> m_busy;
    int m_generation = 0;
    bool m_loading = true;
    QString m_error;
    int m_refreshing = 0;
    CompanionStatusCard *m_status;
    CompanionNotificationSettings *m_settings;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace qm
