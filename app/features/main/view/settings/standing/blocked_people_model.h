#pragma once
// The people the person has blocked, loaded when the page opens and after each
// unblock, with a retry after a failed load.

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

namespace qm {

class BlockedPeopleModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // Each: name ("Someone" when it has none) and userId.
    Q_PROPERTY(QVariantList people READ people NOTIFY changed)
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
    Q_PROPERTY(bool failed READ failed NOTIFY changed)

public:
    using QObject::QObject;

    QVariantList people() const { return m_people; }
    bool loaded() const { return m_loaded; }
    bool failed() const { return m_failed; }

    Q_INVOKABLE void load();
    Q_INVOKABLE void unblock(const QString &userId);
    QCoro::Task<void> loadTask();
    QCoro::Task<void> unblockTask(QString userId);

Q_SIGNALS:
    void changed();

private:
    QVariantList m_people;
    bool m_loaded = false;
    bool m_failed = false;
};

} // namespace qm
