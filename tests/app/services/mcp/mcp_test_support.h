#pragma once
// Reading the answers of tool servers in tests.

#include "support/await.h"

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

namespace qm::test {

// The member `key` of every map of a list, in order ("name" of tools, "id" of plugins).
inline QStringList membersOf(const QVariantList &maps, const QString &key = QStringLiteral("name")) {
    QStringList out;
    for (const QVariant &map : maps)
        out << map.toMap().value(key).toString();
    return out;
}

// Awaits work that starts a real server (python3, node), which may take seconds on a
// busy machine.
template <class T>
T awaitServer(QCoro::Task<T> task) {
    return await(std::move(task), nullptr, 60'000);
}

// The text of the first content item of a tool's result.
inline QString firstText(const QVariantMap &result) {
    return result.value(QStringLiteral("content")).toList().value(0).toMap().value(QStringLiteral("text")).toString();
}

} // namespace qm::test
