#pragma once
// The screen shown instead of the workspace when a file the program cannot go on
// without is damaged (the documents, the key that opens them, the accounts): it says
// which file, what is wrong with it and where it is kept, and offers to quit or to
// start that part over, the latter only after the person confirms. Starting over moves
// the damaged file (and what cannot be read without it) aside under new names; nothing
// is deleted. DamagedDataScreen.qml shows it.

#include "platform/report/data_report.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace qm {

class DamagedDataScreenModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by start-up")
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(bool canStartOver READ canStartOver NOTIFY changed)
    Q_PROPERTY(QString fileName READ fileName NOTIFY changed)
    Q_PROPERTY(QString damageText READ damageText NOTIFY changed)
    Q_PROPERTY(QString holdsText READ holdsText NOTIFY changed)
    Q_PROPERTY(QString keptText READ keptText NOTIFY changed)
    Q_PROPERTY(QString startOverLabel READ startOverLabel NOTIFY changed)
    Q_PROPERTY(QString confirmText READ confirmText NOTIFY changed)
    Q_PROPERTY(bool confirming READ confirming NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)

public:
    explicit DamagedDataScreenModel(QObject *parent = nullptr);

    // The damage shown; a new one ends a confirmation under way.
    void show(const platform::DamagedFile &damaged);
    const platform::DamagedFile &damaged() const { return m_damaged; }
    void setError(const QString &error);

    QString title() const;
    // False for a file that could not be opened or read (nothing is known of its bytes)
    // and for a full disk: the person quits, mends it and starts again.
    bool canStartOver() const { return !m_damaged.unreadable; }
    QString fileName() const;
    QString damageText() const;
    QString holdsText() const;
    QString keptText() const;
    QString startOverLabel() const;
    QString confirmText() const;
    bool confirming() const { return m_confirming; }
    QString errorText() const { return m_error; }

    Q_INVOKABLE void quit();
    Q_INVOKABLE void askStartOver();
    Q_INVOKABLE void cancel();
    Q_INVOKABLE void confirmStartOver();

Q_SIGNALS:
    void changed();
    // The person's choice: true to start over (confirmed), false to quit.
    void decided(bool startOver);

private:
    platform::DamagedFile m_damaged;
    bool m_confirming = false;
    QString m_error;
};

} // namespace qm
