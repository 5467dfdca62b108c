#include "features/companion/night_report_view.h"

#include <QVariantList>

namespace qm {

QVariantMap NightReportView::toView(const NightRecord &night) {
    QVariantList items;
    for (int i = 0; i < night.items.size(); ++i) {
        const NightItem &item = night.items.at(i);
        QVariantList links;
        for (const NightLink &link : item.links)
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
        {QStringLiteral("date"), night.date},
        {QStringLiteral("dayLabel"), NightHistory::dayLabel(night.date)},
        {QStringLiteral("failed"), night.failed()},
        {QStringLiteral("skippedLine"), NightHistory::skippedLine(night)},
        {QStringLiteral("footer"), NightHistory::footer(night)},
        {QStringLiteral("count"), night.items.size()},
        {QStringLiteral("items"), items},
    };
}

NightRecord NightReportView::withFeedback(const NightRecord &night, int index, const QString &feedback) {
    if (index < 0 || index >= night.items.size())
        return night;
    QList<NightItem> items = night.items;
    items[index] = items.at(index).withFeedback(feedback);
    return night.withItems(std::move(items));
}

} // namespace qm
