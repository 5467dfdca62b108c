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

struct NightLink {
    QString url;
    QString label;

    static std::optional<NightLink> fromJson(const QVariant &value);
    // The address's host without a leading "www."; the text itself without a host.
    static QString hostOf(const QString &url);
    // Whether the address may be opened: http or https with a host. The links are
    // written by the model from pages it read, so nothing else is opened.
    static bool isOpenable(const QString &url);
};

struct NightDraft {
    QString text;
    QString to;

    static std::optional<NightDraft> fromJson(const QVariant &value);
};

struct NightItem {
    QString title;
    QString line;
    QList<NightLink> links;
    std::optional<NightDraft> draft;
    QString feedback; // "useful", "not_useful" or empty
    QString thread;

    static std::optional<NightItem> fromJson(const QVariant &value);
};

struct NightRecord {
    QString date;
    QList<NightItem> items;
    QString skipped;
    qint64 searches = 0;
    qint64 reads = 0;
    QString error;

    static std::optional<NightRecord> fromJson(const QVariant &value);
    bool failed() const { return items.isEmpty() && !error.isEmpty(); }
    NightRecord withItems(const QList<NightItem> &newItems) const;
    // A copy with the item at index carrying feedback (unchanged when out of range).
    NightRecord withFeedback(int index, const QString &feedback) const;
};

class NightHistory {
public:
    static QList<NightRecord> parse(const QVariant &decoded);
    static std::optional<NightRecord> pick(const QList<NightRecord> &nights, const QString &date = {});
    // "EEEE, d MMM" of a date text, or the text unchanged.
    static QString dayLabel(const QString &date);
    static QString skippedLine(const NightRecord &night);
    static QString footer(const NightRecord &night);
    static QString nextFeedback(const QString &current, const QString &pressed);
    static QString whatsAppUrl(const QString &text);
    // A night as the views draw it: "date", "dayLabel", "failed", "skippedLine",
    // "footer" and "items" (each "index", "title", "line", "feedback", "links" with
    // "url" and "label", "hasDraft", "draftTo", "draftText").
    static QVariantMap toView(const NightRecord &night);
};

} // namespace qm
