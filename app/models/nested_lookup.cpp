#include "models/nested_lookup.h"

#include "foundation/values.h"

namespace qm::lookup {

namespace {

QString findFirstAt(const QVariant &value, const QStringList &keys, int depth) {
    if (depth >= kMaxDepth || isNull(value))
        return {};
    if (isMap(value)) {
        const QVariantMap map = mapOf(value);
        const QString own = pickString(map, keys);
        if (!own.isEmpty())
            return own;
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            const QString found = findFirstAt(it.value(), keys, depth + 1);
            if (!found.isEmpty())
                return found;
        }
        return {};
    }
    if (isList(value)) {
        for (const QVariant &element : listOf(value)) {
            const QString found = findFirstAt(element, keys, depth + 1);
            if (!found.isEmpty())
                return found;
        }
    }
    return {};
}

QStringList findListAt(const QVariant &value, const QStringList &keys, int depth) {
    if (depth >= kMaxDepth || isNull(value))
        return {};
    if (isMap(value)) {
        const QVariantMap map = mapOf(value);
        for (const QString &key : keys) {
            const QVariant found = map.value(key);
            if (isList(found)) {
                QStringList out;
                for (const QVariant &element : listOf(found)) {
                    const QString text = textForm(element).trimmed();
                    if (!isNull(element) && !text.isEmpty() && !out.contains(text))
                        out.append(text);
                }
                if (!out.isEmpty())
                    return out;
            } else if (found.typeId() == QMetaType::QString && !found.toString().trimmed().isEmpty()) {
                return {found.toString().trimmed()};
            }
        }
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            const QStringList found = findListAt(it.value(), keys, depth + 1);
            if (!found.isEmpty())
                return found;
        }
        return {};
    }
    if (isList(value)) {
        for (const QVariant &element : listOf(value)) {
            const QStringList found = findListAt(element, keys, depth + 1);
            if (!found.isEmpty())
                return found;
        }
    }
    return {};
}

} // namespace

QString pickString(const QVariantMap &map, const QStringList &keys) {
    for (const QString &key : keys) {
        const QVariant value = map.value(key);
        if (value.typeId() == QMetaType::QString) {
            const QString text = value.toString().trimmed();
            if (!text.isEmpty())
                return text;
        }
    }
    return {};
}

QString findFirstStringByKeys(const QVariant &value, const QStringList &keys) { return findFirstAt(value, keys, 0); }

QStringList findStringListByKeys(const QVariant &value, const QStringList &keys) { return findListAt(value, keys, 0); }

} // namespace qm::lookup
