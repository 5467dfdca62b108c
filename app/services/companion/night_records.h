#pragma once
// The stored nights of the research shift as the morning report reads them back from
// GET /api/agent/companion/night/history: lenient readers (whatever cannot be read
// becomes an empty or default value, an entry without its essentials is dropped) and
// the small text helpers of the report screens.

#include <QList>
#include <QString>
#include <QVariant>

#include <optional>

namespace qm {

struct NightLink {
    QString label;
    QString url;

    // None unless value is an object with a non-blank "url"; the label is "label"
    // trimmed, else the address's host.
    static std::optional<NightLink> fromJson(const QVariant &value);
    // The host without a leading "www.", else the address itself.
    static QString hostOf(const QString &url);
    // Whether the address may be opened: http or https with a host. The model writes
    // these links from web pages, so no other scheme is ever opened.
    bool isOpenable() const;
    bool operator==(const NightLink &) const = default;
};

struct NightDraft {
    QString to;
    QString text;

    static std::optional<NightDraft> fromJson(const QVariant &value);
    bool operator==(const NightDraft &) const = default;
};

struct NightItem {
    QString thread;
    QString title;
    QString line;
    QList<NightLink> links;
    std::optional<NightDraft> draft;
    // "useful", "not_useful" or empty.
    QString feedback;

    static std::optional<NightItem> fromJson(const QVariant &value);
    NightItem withFeedback(const QString &value) const;
    bool operator==(const NightItem &) const = default;
};

struct NightRecord {
    QString date;
    QList<NightItem> items;
    QString skipped;
    qint64 searches = 0;
    qint64 reads = 0;
    qint64 seconds = 0;
    QString error;

    static std::optional<NightRecord> fromJson(const QVariant &value);
    // A JSON number when finite, else the text parsed as a number; 0 otherwise.
    static double num(const QVariant &value);
    // No items and an error.
    bool failed() const { return items.isEmpty() && !error.isEmpty(); }
    NightRecord withItems(QList<NightItem> items) const;
    bool operator==(const NightRecord &) const = default;
};

class NightHistory {
public:
    static constexpr const char *kPath = "/api/agent/companion/night/history?limit=7";
    static constexpr const char *kFeedbackPath = "/api/agent/companion/night/feedback";
    static constexpr const char *kShareBase = "https://wa.me/";

    static QList<NightRecord> parse(const QVariant &reply);
    static std::optional<NightRecord> pick(const QList<NightRecord> &nights, const std::optional<QString> &wanted);
    // "Monday, 7 Mar" in the current locale; the text itself when it is no date.
    static QString dayLabel(const QString &date);
    static QString footer(const NightRecord &night);
    static QString skippedLine(const NightRecord &night);
    static QString nextFeedback(const QString &current, const QString &tapped);
    static QString whatsAppUrl(const QString &text);
};

} // namespace qm
