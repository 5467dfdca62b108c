#pragma once
// The night shift's reports as the backend lists them: one record per night with
// its findings, each finding with its source links, an optional draft message and
// the person's feedback, and the texts the report screens make of them.

#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

namespace qm {

struct NightReportLink {
    QString url;
    QString label;

    static std::optional<NightReportLink> fromJson(const QVariant &value);
    // The address's host without a leading "www."; the text itself without a host.
    static QString hostOf(const QString &url);
    // Whether the address may be opened: http or https with a host. The links are
    // written by the model from pages it read, so nothing else is opened.
    static bool isOpenable(const QString &url);
};

struct NightReportDraft {
    QString text;
    QString to;

    static std::optional<NightReportDraft> fromJson(const QVariant &value);
};

struct NightReportItem {
    QString title;
    QString line;
    QList<NightReportLink> links;
    std::optional<NightReportDraft> draft;
    QString feedback; // "useful", "not_useful" or empty
    QString thread;

    static std::optional<NightReportItem> fromJson(const QVariant &value);
};

struct NightReportRecord {
    QString date;
    QList<NightReportItem> items;
    QString skipped;
    qint64 searches = 0;
    qint64 reads = 0;
    QString error;

    static std::optional<NightReportRecord> fromJson(const QVariant &value);
    bool failed() const { return items.isEmpty() && !error.isEmpty(); }
    NightReportRecord withItems(const QList<NightReportItem> &newItems) const;
    // A copy with the item at index carrying feedback (unchanged when out of range).
    NightReportRecord withFeedback(int index, const QString &feedback) const;
};

class NightReportHistory {
public:
    static QList<NightReportRecord> parse(const QVariant &decoded);
    static std::optional<NightReportRecord> pick(const QList<NightReportRecord> &nights, const QString &date = {});
    // "EEEE, d MMM" of a date text, or the text unchanged.
    static QString dayLabel(const QString &date);
    static QString skippedLine(const NightReportRecord &night);
    static QString footer(const NightReportRecord &night);
    static QString nextFeedback(const QString &current, const QString &pressed);
    static QString whatsAppUrl(const QString &text);
    // A night as the views draw it: "date", "dayLabel", "failed", "skippedLine",
    // "footer" and "items" (each "index", "title", "line", "feedback", "links" with
    // "url" and "label", "hasDraft", "draftTo", "draftText").
    static QVariantMap toView(const NightReportRecord &night);
};

} // namespace qm
