#pragma once
// The activity contract's words for QML: `ActivityWords.countLabel(n)`,
// `ActivityWords.say("jump", {n: 3})`, `ActivityWords.word("dismiss")`.

#include "features/loops/model/activity_contract.h"

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace qm {

class ActivityWords : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(ActivityWords)
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE static QString countLabel(int count) { return ActivityContract::countLabel(count); }
    Q_INVOKABLE static QString word(const QString &key) { return ActivityContract::word(key); }
    Q_INVOKABLE static QString say(const QString &key, const QVariantMap &values = {}) {
        return ActivityContract::say(key, values);
    }
    // A group's field ("title", "empty"); empty when the table has none.
    Q_INVOKABLE static QString group(const QString &key, const QString &field) {
        return ActivityContract::group(key, field);
    }
    Q_INVOKABLE static int limit(const QString &key) { return static_cast<int>(ActivityContract::limit(key)); }
};

} // namespace qm
