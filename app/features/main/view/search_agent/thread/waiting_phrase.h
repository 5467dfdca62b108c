#pragma once
// The words a live turn shows before anything has arrived: "Waiting for your
// companion." for the first 30 s; then "The model is taking longer than usual.",
// checking every 10 s whether the main backend can be reached, and "You're offline. It
// will carry on when you're back online." while it cannot. The checks stop when the
// line leaves the screen; an answer that arrives after that changes nothing.

#include <QObject>
#include <QString>
#include <QtQmlIntegration/qqmlintegration.h>

#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

namespace qm {

class Timer;

class WaitingPhrase : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(bool slow READ slow NOTIFY changed)
    Q_PROPERTY(bool offline READ offline NOTIFY changed)

public:
    static constexpr qint64 kSlowAfterMs = 30'000;
    static constexpr qint64 kCheckEveryMs = 10'000;
    using Probe = std::function<QCoro::Task<bool>()>;

    explicit WaitingPhrase(QObject *parent = nullptr);
    ~WaitingPhrase() override;

    QString text() const;
    bool slow() const { return m_slow; }
    bool offline() const { return m_offline; }

    // Tests replace the reachability check (nothing: the backend's host name lookup).
    static void setProbe(Probe probe);

Q_SIGNALS:
    void changed();

private:
    void check();

    Timer *m_slowTimer = nullptr;
    Timer *m_checkTimer = nullptr;
    bool m_slow = false;
    bool m_offline = false;
    bool m_checking = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace qm
