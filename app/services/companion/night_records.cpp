#include "services/companion/night_records.h"

#include "foundation/values.h"

#include <QDate>
#include <QLocale>
#include <QUrl>

#include <cmath>

namespace qm {

namespace {

QString nightRecordText(const QVariantMap &map, const char *key) {
    const QVariant value = map.value(QLatin1String(key));
    return isNull(value) ? QString() : textForm(value).trimmed();
}

qint64 nightRecordWhole(const QVariant &value) {
    const double n = NightRecord::num(value);
    return std::isfinite(n) ? qint64(std::trunc(n)) : 0;
}

} // namespace

std::optional<NightLink> NightLink::fromJson(const QVariant &value) {
    if (!isMap(value))
        return std::nullopt;
    const QVariantMap map = mapOf(value);
    const QString url = nightRecordText(map, "url");
    if (url.isEmpty())
        return std::nullopt;
    QString label = nightRecordText(map, "label");
    if (label.isEmpty())
        label = hostOf(url);
    return NightLink{label, url};
}

QString NightLink::hostOf(const QString &url) {
    QString host = QUrl(url).host();
    if (host.startsWith(QLatin1String("www.")))
        host = host.mid(4);
    return host.isEmpty() ? url : host;
}

bool NightLink::isOpenable() const {
    const QUrl parsed(url.trimmed(), QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    return parsed.isValid() && (scheme == QLatin1String("https") || scheme == QLatin1String("http")) &&
           !parsed.host().isEmpty() && parsed.userInfo().isEmpty();
}

std::optional<NightDraft> NightDraft::fromJson(const QVariant &value) {
    if (!isMap(value))
        return std::nullopt;
    const QVariantMap map = mapOf(value);
    const QString text = nightRecordText(map, "text");
    if (text.isEmpty())
        return std::nullopt;
    return NightDraft{nightRecordText(map, "to"), text};
}

std::optional<NightItem> NightItem::fromJson(const QVariant &value) {
    if (!isMap(value))
        return std::nullopt;
    const QVariantMap map = mapOf(value);
    NightItem item;
    item.thread = nightRecordText(map, "thread");
    item.title = nightRecordText(map, "title");
    item.line = nightRecordText(map, "line");
    if (item.title.isEmpty() && item.line.isEmpty())
        return std::nullopt;
    const QVariant links = map.value(QStringLiteral("links"));
    if (isList(links)) {
        for (const QVariant &member : listOf(links)) {
            if (const auto link = NightLink::fromJson(member))
                item.links.append(*link);
        }
    }
    item.draft = NightDraft::fromJson(map.value(QStringLiteral("draft")));
    const QVariant feedback = map.value(QStringLiteral("feedback"));
    const QString given = feedback.typeId() == QMetaType::QString ? feedback.toString() : QString();
    if (given == QLatin1String("useful") || given == QLatin1String("not_useful"))
        item.feedback = given;
    return item;
}

NightItem NightItem::withFeedback(const QString &value) const {
    NightItem copy = *this;
    copy.feedback = value;
    return copy;
}

double NightRecord::num(const QVariant &value) {
    if (isNull(value))
        return 0;
    if (isNumber(value)) {
        const double n = value.toDouble();
        return std::isfinite(n) ? n : 0;
    }
    if (isMap(value) || isList(value))
        return 0;
    bool ok = false;
    const double parsed = textForm(value).trimmed().toDouble(&ok);
    return ok && std::isfinite(parsed) ? parsed : 0;
}

std::optional<NightRecord> NightRecord::fromJson(const QVariant &value) {
    if (!isMap(value))
        return std::nullopt;
    const QVariantMap map = mapOf(value);
    NightRecord night;
    night.date = nightRecordText(map, "date");
    if (night.date.isEmpty())
        return std::nullopt;
    const QVariant items = map.value(QStringLiteral("items"));
    if (isList(items)) {
        for (const QVariant &member : listOf(items)) {
            if (const auto item = NightItem::fromJson(member))
                night.items.append(*item);
        }
    }
    night.skipped = nightRecordText(map, "skipped");
    night.searches = nightRecordWhole(map.value(QStringLiteral("searches")));
    night.reads = nightRecordWhole(map.value(QStringLiteral("reads")));
    night.seconds = nightRecordWhole(map.value(QStringLiteral("seconds")));
    night.error = nightRecordText(map, "error");
    return night;
}

NightRecord NightRecord::withItems(QList<NightItem> items) const {
    NightRecord copy = *this;
    copy.items = std::move(items);
    return copy;
}

QList<NightRecord> NightHistory::parse(const QVariant &reply) {
    QList<NightRecord> out;
    if (!isMap(reply))
        return out;
    const QVariant nights = mapOf(reply).value(QStringLiteral("nights"));
    if (!isList(nights))
        return out;
    for (const QVariant &member : listOf(nights)) {
        if (const auto night = NightRecord::fromJson(member))
            out.append(*night);
    }
    return out;
}

std::optional<NightRecord> NightHistory::pick(const QList<NightRecord> &nights, const std::optional<QString> &wanted) {
    if (nights.isEmpty())
        return std::nullopt;
    const QString date = wanted.value_or(QString()).trimmed();
    if (!date.isEmpty()) {
        for (const NightRecord &night : nights) {
            if (night.date == date)
                return night;
        }
    }
    return nights.first();
}

QString NightHistory::dayLabel(const QString &date) {
    const QDate parsed = QDate::fromString(date, QStringLiteral("yyyy-MM-dd"));
    if (!parsed.isValid())
        return date;
    return QLocale().toString(parsed, QStringLiteral("dddd, d MMM"));
}

QString NightHistory::footer(const NightRecord &night) {
    const QString searches = night.searches == 1 ? QStringLiteral("1 search")
                                                 : QString::number(night.searches) + QStringLiteral(" searches");
    const QString reads =
        night.reads == 1 ? QStringLiteral("1 page read") : QString::number(night.reads) + QStringLiteral(" pages read");
    return searches + QStringLiteral(" \u00B7 ") + reads;
}

QString NightHistory::skippedLine(const NightRecord &night) {
    return night.skipped.isEmpty() ? QString() : QStringLiteral("Also looked at: ") + night.skipped;
}

QString NightHistory::nextFeedback(const QString &current, const QString &tapped) {
    return tapped == current ? QString() : tapped;
}

QString NightHistory::whatsAppUrl(const QString &text) {
    static const QByteArray kept = "-_.!~*'()";
    QString out = QLatin1String(kShareBase) + QStringLiteral("?text=");
    for (const char byte : text.toUtf8()) {
        const unsigned char c = static_cast<unsigned char>(byte);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || kept.contains(char(c)))
            out += QLatin1Char(char(c));
        else
            out += QStringLiteral("%%1").arg(c, 2, 16, QLatin1Char('0')).toUpper();
    }
    return out;
}

} // namespace qm
