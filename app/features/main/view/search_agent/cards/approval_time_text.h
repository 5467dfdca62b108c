#pragma once
// The time of an approval request as the chat's review sheets write it: short
// ("Just now", "5 minutes ago", "Mar 5, 2025") and exact ("Mar 5, 2025 • 9:05 AM",
// local time), for the sheet header's time and its tooltip.

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQmlIntegration/qqmlintegration.h>

namespace qm {

class ApprovalTimeText : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // Empty text when there is no time.
    Q_INVOKABLE static QString relative(const QVariant &time);
    Q_INVOKABLE static QString exact(const QVariant &time);
    static QString exactOf(const QDateTime &time);
};

} // namespace qm
