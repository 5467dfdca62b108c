#pragma once
// The avatar name screen's availability check: every change of the name clears the
// last answer and, for a name that is not blank, asks the backend 600 ms after the
// last change (through the first-run controller). An answer for an older name, or
// one that arrives after the screen closed, changes nothing.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

#include <qcoro/qcorotask.h>

namespace qm {

class Timer;

class AvatarNameCheck : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    Q_PROPERTY(bool checking READ checking NOTIFY changed)
    Q_PROPERTY(bool available READ available NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(bool canContinue READ canContinue NOTIFY changed)
public:
    static constexpr qint64 kDebounceMs = 600;

    explicit AvatarNameCheck(QObject *parent = nullptr);
    ~AvatarNameCheck() override;

    QString name() const { return m_name; }
    // A change of the field (caret moves included): the old answer is dropped.
    void setName(const QString &name);
    bool checking() const { return m_checking; }
    bool available() const { return m_available; }
    QString message() const { return m_message; }
    // Continue: a name that is not blank, available, with no check running.
    bool canContinue() const { return !m_name.trimmed().isEmpty() && m_available && !m_checking; }
    int changeCounter() const { return m_counter; }

    // The screen closes: later answers are dropped.
    Q_INVOKABLE void close();

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<void> check(QString name, int counter);

    QString m_name;
    bool m_checking = false;
    bool m_available = false;
    QString m_message;
    int m_counter = 0;
    bool m_closed = false;
    std::unique_ptr<Timer> m_debounce;
};

} // namespace qm
