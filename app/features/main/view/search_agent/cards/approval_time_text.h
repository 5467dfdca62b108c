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
    // The short words of the chat's approval cards, at the process clock's now: "Just
    // now" under a minute (and for a time ahead), then "5m ago", "3h ago", "2d ago" up to
    // 7 days, else "Mar 5" in the current year and "Mar 5, 2025" before it. Empty text
    // without a time.
    Q_INVOKABLE static QString relativeShort(const QVariant &time);
    static QString relativeShortAt(const QDateTime &time, const QDateTime &now);
    // The age of a conversation in the history sheet: "Just now" under a minute (and for
    // a time ahead), "5m ago", "3h ago", "2d ago" below 7 days, else the local day,
    // month and year joined by "/" without leading zeros ("5/3/2025"). Empty text
    // without a time.
    Q_INVOKABLE static QString historyAge(const QVariant &time);
    static QString historyAgeAt(const QDateTime &time, const QDateTime &now);
    static QString exactOf(const QDateTime &time);
};

} // namespace qm
