#pragma once
// What the brake-and-continue row of the agent chat shows: a turn that was halted by
// its round brake, with the words that say so and the action that continues it. The
// row is shown only while a brake whose reason is "rounds" is held (the only brake
// that offers to continue); without a brake nothing is shown.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace qm {

class BrakeContinueController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString line READ line NOTIFY changed)
    Q_PROPERTY(QString reason READ reason NOTIFY changed)

public:
    explicit BrakeContinueController(QObject *parent = nullptr);

    // "Stopped after <count> rounds so it would not run on." for a count of 1 or
    // more, else "Stopped here so it would not run on.".
    static QString brakeLine(std::optional<int> count);

    // Holds a brake (reason and count of rounds); clear() drops it.
    void setBrake(const QString &reason, std::optional<int> count);
    void clear();
    // The action the "Continue" button runs.
    void setContinueAction(std::function<void()> action) { m_continue = std::move(action); }

    bool shown() const { return m_reason == QLatin1String("rounds"); }
    QString line() const { return brakeLine(m_count); }
    QString reason() const { return m_reason; }

    Q_INVOKABLE void continueAfterBrake();

Q_SIGNALS:
    void changed();
    void continued();

private:
    QString m_reason;
    std::optional<int> m_count;
    std::function<void()> m_continue;
};

} // namespace qm
