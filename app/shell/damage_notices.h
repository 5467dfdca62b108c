#pragma once
// The window's word on damaged files the program could go on without (settings,
// preferences, the sign-in session, a key file restored from its copy): what
// happened and where the damaged copy is kept, once, in a banner over the pages
// (DamageNoticeBanner.qml) until the person closes it. Follows the data report, so
// damage found after start is told too, an essential file's as well (a store whose file
// turns out damaged when it is first opened, after the start's check).

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace qm {

class DamageNotices : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)

public:
    static DamageNotices &instance();
    static DamageNotices *create(QQmlEngine *, QJSEngine *);

    // Takes the entries of the data report not yet told and shows them; from then on
    // follows the report.
    void follow();

    bool shown() const { return !m_text.isEmpty(); }
    QString title() const;
    QString text() const { return m_text; }
    Q_INVOKABLE void dismiss();

    // Tests: forgets what it showed.
    void resetForTests();

Q_SIGNALS:
    void changed();

private:
    // The one instance is instance()'s, QML's too (a public constructor would give QML
    // its own).
    DamageNotices() = default;
    void takeNew();

    QString m_text;
    int m_count = 0;
    bool m_setAside = false; // some file shown was moved aside (else all are kept in place)
    bool m_following = false;
};

} // namespace qm
