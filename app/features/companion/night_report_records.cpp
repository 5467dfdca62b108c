#include "features/companion/night_report_records.h"

#include "foundation/values.h"

#include <QDate>
#include <QLocale>
#include <QUrl>
#include <QUrlQuery>

#include <cmath>

namespace qm {

namespace {

QString trimmedText(const QVariantMap &map, const char *key) {
    const QVariant value = map.value(QString::fromLatin1(key));
    if (isNull(value))
        return {};
    return textForm(value).trimmed();
}

qint64 wholeNumber(const QVariant &value) {
    if (isNumber(value)) {
        const double number = value.toDouble();
        return std::isfinite(number) ? qint64(number) : 0;
    }
    if (value.typeId() == QMetaType::QString) {
        bool ok = false;
        const double number = value.toString().trimmed().toDouble(&ok);
        return ok && std::isfinite(number) ? qint64(number) : 0;
    }
    return 0;
}

} // namespace

std::optional<NightReportLink> NightReportLink::fromJson(const QVariant &value) {
    if (!isMap(value))
        return std::nullopt;
    const QVariantMap map = value.toMap();
    NightReportLink link;
    link.url = trimmedText(map, "url");
    if (link.url.isEmpty())
        return std::nullopt;
    link.label = trimmedText(map, "label");
    if (link.label.isEmpty())
        link.label = hostOf(link.url);
    return link;
}

QString NightReportLink::hostOf(const QString &url) {
    const QUrl parsed(url);
    QString host = parsed.isValid() ? parsed.host() : QString();
    if (host.startsWith(QLatin1String("www.")))
        host = host.mid(4);
    return host.isEmpty() ? url : host;
}

bool NightReportLink::isOpenable(const QString &url) {
    const QUrl parsed(url.trimmed(), QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty())
        return false;
    const QString scheme = parsed.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

std::optional<NightReportDraft> NightReportDraft::fromJson(const QVariant &value) {
    if (!isMap(value))
        return std::nullopt;
    const QVariantMap map = value.toMap();
    NightReportDraft draft;
    draft.text = trimmedText(map, "text");
    if (draft.text.isEmpty())
        return std::nullopt;
    draft.to = trimmedText(map, "to");
    return draft;
}

std::optional<NightReportItem> NightReportItem::fromJson(const QVariant &value) {
    if (!isMap(value))
        return std::nullopt;
    const QVariantMap map = value.toMap();
    NightReportItem item;
    item.title = trimmedText(map, "title");
    item.line = trimmedText(map, "line");
    if (item.title.isEmpty() && item.line.isEmpty())
        return std::nullopt;
    for (const QVariant &entry : listOf(map.value(QStringLiteral("links"))))
        if (auto link = NightReportLink::fromJson(entry))
            item.links << *link;
    item.draft = NightReportDraft::fromJson(map.value(QStringLiteral("draft")));
    const QString feedback = trimmedText(map, "feedback");
    if (feedback == QLatin1String("useful") || feedback == QLatin1String("not_useful"))
        item.feedback = feedback;
    item.thread = trimmedText(map, "thread");
    return item;
}

std::optional<NightReportRecord> NightReportRecord::fromJson(const QVariant &value) {
    if (!isMap(value))
        return std::nullopt;
    const QVariantMap map = value.toMap();
    NightReportRecord night;
    night.date = trimmedText(map, "date");
    if (night.date.isEmpty())
        return std::nullopt;
    for (const QVariant &entry : listOf(map.value(QStringLiteral("items"))))
        if (auto item = NightReportItem::fromJson(entry))
            night.items << *item;
    night.skipped = trimmedText(map, "skipped");
    night.searches = wholeNumber(map.value(QStringLiteral("searches")));
    night.reads = wholeNumber(map.value(QStringLiteral("reads")));
    night.error = trimmedText(map, "error");
    return night;
}

NightReportRecord NightReportRecord::withItems(const QList<NightReportItem> &newItems) const {
    NightReportRecord copy = *this;
    copy.items = newItems;
    return copy;
}

NightReportRecord NightReportRecord::withFeedback(int index, const QString &feedback) const {
    if (index < 0 || index >= items.size())
        return *this;
    QList<NightReportItem> changed = items;
    changed[index].feedback = feedback;
    return withItems(changed);
}

QList<NightReportRecord> NightReportHistory::parse(const QVariant &decoded) {
    if (!isMap(decoded))
        return {};
    const QVariant nights = decoded.toMap().value(QStringLiteral("nights"));
    if (!isList(nights))
        return {};
    QList<NightReportRecord> records;
    for (const QVariant &entry : nights.toList())
        if (auto night = NightReportRecord::fromJson(entry))
            records << *night;
    return records;
}

std::optional<NightReportRecord> NightReportHistory::pick(const QList<NightReportRecord> &nights, const QString &date) {
    if (nights.isEmpty())
        return std::nullopt;
    const QString wanted = date.trimmed();
    if (!wanted.isEmpty())
        for (const NightReportRecord &night : nights)
            if (night.date == wanted)
                return night;
    return nights.first();
}

QString NightReportHistory::dayLabel(const QString &date) {
    const QDate day = QDate::fromString(date.trimmed(), Qt::ISODate);
    if (!day.isValid())
        return date;
    return QLocale().toString(day, QStringLiteral("dddd, d MMM"));
}

QString NightReportHistory::skippedLine(const NightReportRecord &night) {
    return night.skipped.isEmpty() ? QString() : QStringLiteral("Also looked at: ") + night.skipped;
}

QString NightReportHistory::footer(const NightReportRecord &night) {
    const QString searches =
        night.searches == 1 ? QStringLiteral("1 search") : QStringLiteral("%1 searches").arg(night.searches);
    const QString reads =
        night.reads == 1 ? QStringLiteral("1 page read") : QStringLiteral("%1 pages read").arg(night.reads);
    return searches + QStringLiteral(" · ") + reads;
}

QString NightReportHistory::nextFeedback(const QString &current, const QString &pressed) {
    return current == pressed ? QString() : pressed;
}

QString NightReportHistory::whatsAppUrl(const QString &text) {
    return QStringLiteral("https://wa.me/?text=") + QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QVariantMap NightReportHistory::toView(const NightReportRecord &night) {
    QVariantList items;
    for (int i = 0; i < night.items.size(); ++i) {
        const NightReportItem &item = night.items.at(i);
        QVariantList links;
        for (const NightReportLink &link : item.links)
            links << QVariantMap{{QStringLiteral("url"), link.url}, {QStringLiteral("label"), link.label}};
        items << QVariantMap{
            {QStringLiteral("index"), i},
            {QStringLiteral("title"), item.title},
            {QStringLiteral("line"), item.line},
            {QStringLiteral("feedback"), item.feedback},
            {QStringLiteral("links"), links},
            {QStringLiteral("hasDraft"), item.draft.has_value()},
            {QStringLiteral("draftTo"), item.draft ? item.draft->to : QString()},
            {QStringLiteral("draftText"), item.draft ? item.draft->text : QString()},
        };
    }
    return QVariantMap{
        {QStringLiteral("date"), night.date},       {QStringLiteral("dayLabel"), dayLabel(night.date)},
        {QStringLiteral("failed"), night.failed()}, {QStringLiteral("skippedLine"), skippedLine(night)},
        {QStringLiteral("footer"), footer(night)},  {QStringLiteral("count"), night.items.size()},
        {QStringLiteral("items"), items},
    };
}

} // namespace qm
