#pragma once
// The analytics dashboard's state: how the person's scheduled and published posts did
// over a period (7, 14, 30 or 90 days) for one of their avatars — the scheduler's
// analytics, the recommended posting times and the avatar's engagement summary, loaded
// together — the person's avatars kept current, and the on-demand sync that asks the
// backend to pull fresh figures from the platforms.
//
// Only the newest load is applied, and a switch of avatar or period clears the summary
// of the one before, so figures of another avatar or period never stay on screen.

#include "models/publishing/scheduler_analytics.h"
#include "services/avatar/avatar_option.h"

#include <QObject>
#include <QQuickItem>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class AvatarListWatch;

class AnalyticsDashboardController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY loadingChanged)
    Q_PROPERTY(bool isSyncing READ isSyncing NOTIFY syncingChanged)
    Q_PROPERTY(bool hasAnalytics READ hasAnalytics NOTIFY resultsChanged)
    Q_PROPERTY(int period READ period NOTIFY periodChanged)
    Q_PROPERTY(QVariantList periods READ periods NOTIFY periodChanged)
    Q_PROPERTY(QVariantList avatarChips READ avatarChips NOTIFY avatarsChanged)
    Q_PROPERTY(QVariantMap hero READ hero NOTIFY resultsChanged)
    Q_PROPERTY(QString lastSyncText READ lastSyncText NOTIFY resultsChanged)
    Q_PROPERTY(QVariantList strip READ strip NOTIFY resultsChanged)
    Q_PROPERTY(bool hasStrip READ hasStrip NOTIFY resultsChanged)
    Q_PROPERTY(QVariantMap sections READ sections NOTIFY resultsChanged)
    Q_PROPERTY(QVariantMap insights READ insights NOTIFY resultsChanged)

public:
    explicit AnalyticsDashboardController(QObject *parent = nullptr);
    ~AnalyticsDashboardController() override;

    // The registered controller, or, when none is, a new one registered for the route
    // page around screen (the screen itself outside any) and started with onInit; it
    // goes with that page.
    static AnalyticsDashboardController *registered(QQuickItem *screen);

    bool isLoading() const { return m_runningLoads > 0; }
    bool isSyncing() const { return m_syncing; }
    bool hasAnalytics() const { return m_analytics.has_value(); }
    int period() const { return m_period; }
    QVariantList periods() const;
    QVariantList avatarChips() const;
    QVariantMap hero() const;
    QString lastSyncText() const;
    QVariantList strip() const;
    bool hasStrip() const;
    QVariantMap sections() const;
    QVariantMap insights() const;

    const std::optional<SchedulerAnalytics> &analytics() const { return m_analytics; }
    const std::optional<QVariantMap> &summary() const { return m_summary; }
    const QList<OptimalSlot> &optimalSlots() const { return m_slots; }
    std::optional<QString> selectedAvatarId() const { return m_selectedAvatarId; }
    std::optional<QString> lastSyncedAt() const { return m_lastSyncedAt; }

    // Follows the avatars and starts the first load (registered calls it once).
    Q_INVOKABLE void onInit();
    QCoro::Task<void> loadAll();
    QCoro::Task<void> syncPlatformAnalytics();
    Q_INVOKABLE void reload();
    Q_INVOKABLE void selectAvatar(const QString &id);
    Q_INVOKABLE void setPeriod(int days);
    Q_INVOKABLE void sync();

Q_SIGNALS:
    void loadingChanged();
    void syncingChanged();
    void resultsChanged();
    void periodChanged();
    void avatarsChanged();

private:
    QCoro::Task<std::optional<QString>> avatarId();
    void setRunning(int delta);
    void showMessage(const QString &title, const QString &message, bool good, int ms = 0) const;

    std::optional<SchedulerAnalytics> m_analytics;
    std::optional<QVariantMap> m_summary;
    QList<OptimalSlot> m_slots;
    int m_period = 30;
    std::optional<QString> m_lastSyncedAt;
    QList<AvatarOption> m_avatars;
    std::optional<QString> m_selectedAvatarId;
    std::optional<QString> m_avatarId;
    std::unique_ptr<AvatarListWatch> m_avatarsWatch;
    int m_runningLoads = 0;
    bool m_syncing = false;
    bool m_started = false;
    quint64 m_loadSerial = 0;
};

// The analytics dashboard's way to its controller: the first page built registers it,
// later ones work with that one.
class AnalyticsScreens : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    Q_INVOKABLE qm::AnalyticsDashboardController *controllerFor(QQuickItem *screen) const {
        return AnalyticsDashboardController::registered(screen);
    }
};

} // namespace qm
