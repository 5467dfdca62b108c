#include "models/journal_analysis.h"

#include "foundation/values.h"
#include "models/journal_dates.h"

namespace qm {

namespace {

const QStringList kTextKeys = {
    QStringLiteral("characterName"), QStringLiteral("creatorId"), QStringLiteral("title"), QStringLiteral("entry"),
    QStringLiteral("transcript"),    QStringLiteral("audio"),     QStringLiteral("video"), QStringLiteral("picture"),
};
const QStringList kListKeys = {
    QStringLiteral("chakras"),
    QStringLiteral("character_suggestions"),
    QStringLiteral("scenario_suggestions"),
    QStringLiteral("keywords"),
    QStringLiteral("emotions"),
    QStringLiteral("tags"),
};

[[noreturn]] void fail(const QString &message) { throw AnalysisFormatError(message.toStdString()); }

// The first of the keys that holds a non-null value.
QVariant firstOf(const QVariantMap &map, std::initializer_list<const char *> keys) {
    for (const char *k : keys) {
        const QVariant v = map.value(QString::fromLatin1(k));
        if (!isNull(v))
            return v;
    }
    return {};
}

std::optional<QString> readText(const QVariantMap &map, std::initializer_list<const char *> keys) {
    const QVariant v = firstOf(map, keys);
    if (isNull(v))
        return std::nullopt;
    if (v.typeId() != QMetaType::QString)
        fail(QStringLiteral("\"%1\" must be text").arg(QString::fromLatin1(*keys.begin())));
    return v.toString();
}

QVariant readListValue(const QVariantMap &map, std::initializer_list<const char *> keys) {
    const QVariant v = firstOf(map, keys);
    if (isNull(v))
        return {};
    if (v.typeId() == QMetaType::QStringList)
        return QVariant(v.toList());
    if (v.typeId() != QMetaType::QVariantList)
        fail(QStringLiteral("\"%1\" must be a list").arg(QString::fromLatin1(*keys.begin())));
    return v;
}

std::optional<QDateTime> readDate(const QVariant &v, const char *key) {
    if (isNull(v))
        return std::nullopt;
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime();
    if (v.typeId() == QMetaType::QString) {
        auto parsed = StoragePrefs::parseIsoDate(v.toString());
        if (!parsed)
            fail(QStringLiteral("\"%1\" is not an ISO-8601 date").arg(QString::fromLatin1(key)));
        return parsed;
    }
    if (auto ms = toInt(v))
        return QDateTime::fromMSecsSinceEpoch(*ms, Qt::UTC);
    fail(QStringLiteral("\"%1\" is not a date").arg(QString::fromLatin1(key)));
}

QVariant textOrNull(const std::optional<QString> &text) { return text ? QVariant(*text) : QVariant(); }

} // namespace

const QStringList &Analysis::keys() {
    static const QStringList k = {
        QStringLiteral("characterName"),
        QStringLiteral("creatorId"),
        QStringLiteral("id"),
        QStringLiteral("date"),
        QStringLiteral("title"),
        QStringLiteral("entry"),
        QStringLiteral("analysis"),
        QStringLiteral("next_move"),
        QStringLiteral("next_move_status"),
        QStringLiteral("next_moves"),
        QStringLiteral("chakras"),
        QStringLiteral("character_suggestions"),
        QStringLiteral("scenario_suggestions"),
        QStringLiteral("selected"),
        QStringLiteral("keywords"),
        QStringLiteral("emotions"),
        QStringLiteral("source"),
        QStringLiteral("transcript"),
        QStringLiteral("audio"),
        QStringLiteral("video"),
        QStringLiteral("tags"),
        QStringLiteral("isHidden"),
        QStringLiteral("isError"),
        QStringLiteral("picture"),
        QStringLiteral("avatar_name"),
        QStringLiteral("avatar_id"),
        QStringLiteral("isPublished"),
        QStringLiteral("publicId"),
        QStringLiteral("isEdited"),
        QStringLiteral("edited_at"),
    };
    return k;
}

Analysis Analysis::fromJson(const QVariantMap &map) {
    Analysis a;
    a.id = readText(map, {"id"});
    a.title = readText(map, {"title"});
    a.source = readText(map, {"source"});
    a.avatarId = readText(map, {"avatar_id"});
    a.avatarName = readText(map, {"avatar_name"});
    a.publicId = readText(map, {"publicId"});
    for (const QString &key : kTextKeys) {
        if (key == QLatin1String("title"))
            continue;
        const QByteArray k = key.toLatin1();
        auto v = readText(map, {k.constData()});
        a.m_other.insert(key, textOrNull(v));
    }
    a.m_other.insert(QStringLiteral("next_move"), textOrNull(readText(map, {"next_move", "nextMove"})));
    a.m_other.insert(QStringLiteral("next_move_status"),
                     textOrNull(readText(map, {"next_move_status", "nextMoveStatus"})));

    // "analysis": text, a map holding text under "analysis", or any value's text form.
    const QVariant analysis = map.value(QStringLiteral("analysis"));
    if (isNull(analysis)) {
        a.m_other.insert(QStringLiteral("analysis"), QVariant());
    } else if (analysis.typeId() == QMetaType::QString) {
        a.m_other.insert(QStringLiteral("analysis"), analysis);
    } else if (isMap(analysis) && analysis.toMap().value(QStringLiteral("analysis")).typeId() == QMetaType::QString) {
        a.m_other.insert(QStringLiteral("analysis"), analysis.toMap().value(QStringLiteral("analysis")));
    } else {
        a.m_other.insert(QStringLiteral("analysis"), QString::fromUtf8(json::encode(analysis)));
    }

    for (const QString &key : kListKeys) {
        const QByteArray k = key.toLatin1();
        a.m_other.insert(key, readListValue(map, {k.constData()}));
    }
    // At most the first four next moves with non-blank text.
    const QVariant moves = readListValue(map, {"next_moves", "nextMoves"});
    if (isNull(moves)) {
        a.m_other.insert(QStringLiteral("next_moves"), QVariant());
    } else {
        QVariantList kept;
        for (const QVariant &m : moves.toList()) {
            if (!isMap(m) || readString(m.toMap(), "text").trimmed().isEmpty())
                continue;
            kept.append(m.toMap());
            if (kept.size() == 4)
                break;
        }
        a.m_other.insert(QStringLiteral("next_moves"), kept);
    }
    const QVariant selected = readListValue(map, {"selected"});
    a.m_other.insert(QStringLiteral("selected"), isNull(selected) ? QVariant(QVariantList()) : selected);

    a.isHidden = map.value(QStringLiteral("isHidden")).typeId() == QMetaType::Bool &&
                 map.value(QStringLiteral("isHidden")).toBool();
    a.isError = map.value(QStringLiteral("isError")).typeId() == QMetaType::Bool &&
                map.value(QStringLiteral("isError")).toBool();
    a.isPublished = map.value(QStringLiteral("isPublished")).typeId() == QMetaType::Bool &&
                    map.value(QStringLiteral("isPublished")).toBool();
    auto isTrue = [&](const char *k) {
        const QVariant v = map.value(QString::fromLatin1(k));
        return v.typeId() == QMetaType::Bool && v.toBool();
    };
    a.isEdited = isTrue("isEdited") || isTrue("is_edited");
    a.date = readDate(map.value(QStringLiteral("date")), "date");
    a.editedAt = readDate(firstOf(map, {"edited_at", "editedAt"}), "edited_at");
    return a;
}

QVariantMap Analysis::toJson() const {
    QVariantMap out;
    for (const QString &key : keys())
        out.insert(key, m_other.value(key));
    out.insert(QStringLiteral("id"), textOrNull(id));
    out.insert(QStringLiteral("date"), date ? QVariant(StoragePrefs::isoDateText(*date)) : QVariant());
    out.insert(QStringLiteral("title"), textOrNull(title));
    out.insert(QStringLiteral("source"), textOrNull(source));
    out.insert(QStringLiteral("avatar_id"), textOrNull(avatarId));
    out.insert(QStringLiteral("avatar_name"), textOrNull(avatarName));
    out.insert(QStringLiteral("publicId"), textOrNull(publicId));
    out.insert(QStringLiteral("isHidden"), isHidden);
    out.insert(QStringLiteral("isError"), isError);
    out.insert(QStringLiteral("isPublished"), isPublished);
    out.insert(QStringLiteral("isEdited"), isEdited);
    out.insert(QStringLiteral("edited_at"), editedAt ? QVariant(StoragePrefs::isoDateText(*editedAt)) : QVariant());
    if (isNull(out.value(QStringLiteral("selected"))))
        out.insert(QStringLiteral("selected"), QVariantList());
    return out;
}

} // namespace qm
