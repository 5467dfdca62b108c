#include "services/life_signals/life_signals_service.h"

#include "foundation/services.h"
#include "foundation/values.h"
#include "utils/code_points.h"

#include <QRegularExpression>

#include <algorithm>

namespace qm {

LifeSignalsService &LifeSignalsService::instance() { return StaticService<LifeSignalsService>::instance(); }

QString LifeSignalsService::nameOf(LifeSource source) {
    switch (source) {
    case LifeSource::Contacts:
        return QStringLiteral("contacts");
    case LifeSource::Sleep:
        return QStringLiteral("sleep");
    case LifeSource::Travel:
        return QStringLiteral("travel");
    case LifeSource::Usage:
        break;
    }
    return QStringLiteral("usage");
}

QList<QVariantMap> ContactsDigest::normalise(const QVariantList &raw) {
    static const QRegularExpression dayForm(QStringLiteral("^(\\d{4}|-)-\\d{2}-\\d{2}$"));
    QStringList order;
    QHash<QString, QVariantMap> byName;
    QHash<QString, QStringList> keyOrder;
    for (const QVariant &element : raw) {
        if (!isMap(element))
            continue;
        const QVariantMap contact = mapOf(element);
        const QVariant rawName = contact.value(QStringLiteral("name"));
        const QString name = (isNull(rawName) ? QString() : textForm(rawName)).trimmed();
        if (name.isEmpty())
            continue;
        if (!byName.contains(name)) {
            order.append(name);
            byName.insert(name, QVariantMap{{QStringLiteral("name"), firstCodePoints(name, kMaxNameChars)}});
            keyOrder.insert(name, {QStringLiteral("name")});
        }
        QVariantMap &entry = byName[name];
        for (const QString &key : {QStringLiteral("birthday"), QStringLiteral("anniversary")}) {
            const QVariant value = contact.value(key);
            if (value.typeId() == QMetaType::QString && dayForm.match(value.toString()).hasMatch()) {
                entry.insert(key, value.toString());
                if (!keyOrder[name].contains(key))
                    keyOrder[name].append(key);
            }
        }
        const QVariant starred = contact.value(QStringLiteral("starred"));
        if (starred.typeId() == QMetaType::Bool && starred.toBool()) {
            entry.insert(QStringLiteral("starred"), true);
            if (!keyOrder[name].contains(QStringLiteral("starred")))
                keyOrder[name].append(QStringLiteral("starred"));
        }
    }
    QList<QVariantMap> out;
    for (const QString &name : order) {
        const QVariantMap &entry = byName[name];
        if (entry.contains(QStringLiteral("starred")) || entry.contains(QStringLiteral("birthday")) ||
            entry.contains(QStringLiteral("anniversary")))
            out.append(entry);
    }
    std::stable_sort(out.begin(), out.end(), [](const QVariantMap &a, const QVariantMap &b) {
        return a.value(QStringLiteral("name")).toString() < b.value(QStringLiteral("name")).toString();
    });
    if (out.size() > kMaxEntries)
        out = out.mid(0, kMaxEntries);
    return out;
}

QString ContactsDigest::fingerprint(const QList<QVariantMap> &entries) {
    // Keys in their order of setting: name, birthday, anniversary, starred.
    QByteArray text = "[";
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QVariantMap &entry = entries.at(i);
        if (i > 0)
            text += ',';
        text += '{';
        bool first = true;
        for (const char *key : {"name", "birthday", "anniversary", "starred"}) {
            const QString k = QLatin1String(key);
            if (!entry.contains(k))
                continue;
            if (!first)
                text += ',';
            first = false;
            text += json::encode(QVariant(k)) + ':' + json::encode(entry.value(k));
        }
        text += '}';
    }
    text += ']';
    quint32 hash = 0x811c9dc5u;
    for (const char byte : text) {
        hash ^= static_cast<unsigned char>(byte);
        hash *= 16777619u;
    }
    return QString::number(hash, 16);
}

bool ContactsDigest::shouldSend(const QString &fingerprint, const std::optional<QString> &lastFingerprint,
                                std::optional<qint64> lastSentAtMs, qint64 nowMs) {
    if (!lastSentAtMs)
        return true;
    if (lastFingerprint && *lastFingerprint == fingerprint)
        return false;
    return nowMs - *lastSentAtMs >= kWeekMs;
}

QString ContactsDigest::isoWithOffset(const QDateTime &time) {
    const QDateTime local = time.toLocalTime();
    const int offset = local.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    return local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + (offset < 0 ? QLatin1Char('-') : QLatin1Char('+')) +
           QStringLiteral("%1:%2")
               .arg(minutes / 60, 2, 10, QLatin1Char('0'))
               .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QVariantMap ContactsDigest::event(const QList<QVariantMap> &entries, const QDateTime &now) {
    QVariantList contacts;
    for (const QVariantMap &entry : entries)
        contacts.append(entry);
    return QVariantMap{{QStringLiteral("type"), QStringLiteral("contacts")},
                       {QStringLiteral("occurred_at"), isoWithOffset(now)},
                       {QStringLiteral("contacts"), contacts}};
}

} // namespace qm
