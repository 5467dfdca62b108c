#pragma once
// The companion's status card at the top of the notification history: what the
// companion is doing now (the backend's agent status) and a countdown to its next
// look at the person's day, counted down from the reply's arrival without asking
// again: the countdown wakes only when the words it shows change (each second in its
// last minute, else at the turn of the shown minute or hour) and not at all while no
// countdown shows. The status is fetched on load(), every 45 s while the
// window is in front, and never while it is hidden.

#include "foundation/clock.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class CompanionStatusCard : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by NotificationHistoryController")
    Q_PROPERTY(bool present READ present NOTIFY changed)
    Q_PROPERTY(QString state READ state NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString detail READ detail NOTIFY changed)
    Q_PROPERTY(QString reason READ reason NOTIFY changed)
    Q_PROPERTY(QString pill READ pill NOTIFY changed)
    Q_PROPERTY(QString icon READ icon NOTIFY changed)
    Q_PROPERTY(QString color READ color NOTIFY changed)
    Q_PROPERTY(int secondsLeft READ secondsLeft NOTIFY changed)

public:
    static constexpr qint64 kReloadMs = 45'000;
    static constexpr qint64 kTickMs = 1'000;

    explicit CompanionStatusCard(QObject *parent = nullptr);
    ~CompanionStatusCard() override;

    // "any moment now", "under a minute", "~{m} min", "~{h} hours" or "~1 hour".
    static QString humanCountdown(qint64 seconds);
    // Whole seconds to the next check of a status that arrived at arrivedAt.
    static std::optional<qint64> liveNextCheckSeconds(const std::optional<QVariantMap> &status,
                                                      const std::optional<QDateTime> &arrivedAt, const QDateTime &now);

    bool present() const { return m_status.has_value(); }
    QString state() const;
    QString title() const;
    QString detail() const;
    QString reason() const;
    QString pill() const;
    QString icon() const;
    QString color() const;
    int secondsLeft() const;
    bool inForeground() const;

    // Fetches the status; failures keep the last one.
    QCoro::Task<void> load();
    Q_INVOKABLE void reload();
    // Starts the two timers (the screen does once it has started its first loads).
    void startTimers();
    // Seconds from a countdown of `seconds` to the next change of the words it shows
    // (0: no countdown shows).
    static qint64 secondsToNextChange(qint64 seconds);
    bool countingDown() const { return m_tickTimer.isActive(); }

Q_SIGNALS:
    void changed();

private:
    // Arms the countdown's next tick, or stops it when none shows.
    void followCountdown();
    bool m_timersStarted = false;
    std::optional<QVariantMap> m_status;
    std::optional<QDateTime> m_statusAt;
    Timer m_statusTimer;
    Timer m_tickTimer;
    int m_lifecycleToken = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace qm
