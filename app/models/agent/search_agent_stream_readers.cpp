#include "models/agent/search_agent_stream_readers.h"

#include "foundation/values.h"

#include <QHash>

#include <cmath>

namespace qm::events {

namespace {
[[noreturn]] void typeError(const char *key, const char *expected) {
    throw AnswerEventTypeError(QStringLiteral("\"%1\" is not %2").arg(QLatin1String(key), QLatin1String(expected)));
}
} // namespace

bool present(const QVariantMap &map, const char *key) {
    const auto it = map.constFind(QString::fromLatin1(key));
    return it != map.constEnd() && !qm::isNull(*it);
}

std::optional<QVariant> firstPresent(const QVariantMap &map, std::initializer_list<const char *> keys) {
    for (const char *key : keys) {
        const auto it = map.constFind(QString::fromLatin1(key));
        if (it != map.constEnd() && !qm::isNull(*it))
            return *it;
    }
    return std::nullopt;
}

bool isText(const QVariant &v) { return v.typeId() == QMetaType::QString; }

bool isTrue(const QVariant &v) { return v.typeId() == QMetaType::Bool && v.toBool(); }

bool isFalse(const QVariant &v) { return v.typeId() == QMetaType::Bool && !v.toBool(); }

QVariantMap asMap(const QVariant &v) {
    if (v.typeId() == QMetaType::QVariantHash) {
        QVariantMap out;
        const QVariantHash hash = v.toHash();
        for (auto it = hash.constBegin(); it != hash.constEnd(); ++it)
            out.insert(it.key(), it.value());
        return out;
    }
    return v.toMap();
}

QVariantList asList(const QVariant &v) {
    if (v.typeId() == QMetaType::QStringList) {
        QVariantList out;
        for (const QString &s : v.toStringList())
            out.append(s);
        return out;
    }
    return v.toList();
}

std::optional<QString> textFormOf(const QVariantMap &map, std::initializer_list<const char *> keys) {
    if (auto v = firstPresent(map, keys))
        return textForm(*v);
    return std::nullopt;
}

std::optional<QString> nonEmptyTextFormOf(const QVariantMap &map, std::initializer_list<const char *> keys) {
    auto t = textFormOf(map, keys);
    if (t && t->isEmpty())
        return std::nullopt;
    return t;
}

std::optional<QString> strictText(const QVariantMap &map, std::initializer_list<const char *> keys) {
    for (const char *key : keys) {
        const auto it = map.constFind(QString::fromLatin1(key));
        if (it == map.constEnd() || qm::isNull(*it))
            continue;
        if (!isText(*it))
            typeError(key, "text");
        return it->toString();
    }
    return std::nullopt;
}

std::optional<qint64> strictInt(const QVariantMap &map, const char *key) {
    const auto it = map.constFind(QString::fromLatin1(key));
    if (it == map.constEnd() || qm::isNull(*it))
        return std::nullopt;
    if (isWholeNumber(*it))
        return it->toLongLong();
    if (it->typeId() == QMetaType::Double) {
        const double d = it->toDouble();
        if (std::isfinite(d) && std::trunc(d) == d)
            return static_cast<qint64>(d);
    }
    typeError(key, "a whole number");
}

std::optional<QVariantMap> strictMap(const QVariantMap &map, const char *key) {
    const auto it = map.constFind(QString::fromLatin1(key));
    if (it == map.constEnd() || qm::isNull(*it))
        return std::nullopt;
    if (!qm::isMap(*it))
        typeError(key, "a map");
    return asMap(*it);
}

std::optional<QVariantList> strictList(const QVariantMap &map, std::initializer_list<const char *> keys) {
    for (const char *key : keys) {
        const auto it = map.constFind(QString::fromLatin1(key));
        if (it == map.constEnd() || qm::isNull(*it))
            continue;
        if (!qm::isList(*it))
            typeError(key, "a list");
        return asList(*it);
    }
    return std::nullopt;
}

} // namespace qm::events
