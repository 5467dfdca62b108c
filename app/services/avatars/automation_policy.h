#pragma once
// An avatar's automation policy as the main backend keeps it: for each kind of content
// whether it is made automatically, how many a day, and whether it is approved without
// asking. The editor reads it when its automation section opens; nothing here edits it.

#include <QString>
#include <QVariantMap>

#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

struct AutoApprovePolicy {
    bool video = false;
    bool music = false;
    bool image = false;
    bool text = false;
    bool journalEntries = false;

    // Each key is true only for the boolean true.
    static AutoApprovePolicy fromJson(const QVariantMap &map);
    QVariantMap toJson() const;
    bool operator==(const AutoApprovePolicy &) const = default;
};

struct AutomationPolicy {
    bool autoVideo = false;
    qint64 videosPerDay = 0;
    bool autoMusic = false;
    qint64 musicPerDay = 0;
    bool autoImage = false;
    qint64 imagesPerDay = 0;
    bool autoText = false;
    qint64 textPostsPerDay = 0;
    bool autoJournalEntries = false;
    qint64 journalEntriesPerDay = 0;
    AutoApprovePolicy autoApprove;

    // Switches: only the boolean true is on. Counts: a number cut toward zero, 0 when
    // absent or null. A count of another kind, or an "autoApprove" that is neither a
    // map nor absent, makes the read fail (none).
    static std::optional<AutomationPolicy> fromJson(const QVariantMap &map);
    // The eleven keys in declaration order.
    QVariantMap toJson() const;
    AutomationPolicy clone() const;
    bool operator==(const AutomationPolicy &) const = default;

    static QString policyPath(const QString &uid, const QString &avatarId);
    // GET the avatar's policy; none when signed out, on another status than 200, or
    // on any failure.
    static QCoro::Task<std::optional<AutomationPolicy>> load(QString uid, QString avatarId);
};

} // namespace qm
