#pragma once
// The phone-side life signals (app usage and screen periods of a day, a digest of the
// person's contacts), each a source the person switches on. This desktop offers no
// source: `sources` is empty, so the service never reads its channel, never asks for
// access and never sends a digest or a usage summary; onResume does nothing.
//
// The helpers of the contacts digest are kept, and tested, as the rules they are (the
// daily usage window is UsageSummary's, services/context_signals/usage_summary.h).

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

enum class LifeSource { Contacts, Sleep, Travel, Usage };

class LifeSignalsService {
public:
    static LifeSignalsService &instance();
    // The sources this platform offers: none here.
    QList<LifeSource> sources() const { return {}; }
    QCoro::Task<void> init() { co_return; }
    // Nothing to settle or send without a source.
    QCoro::Task<void> onResume() { co_return; }
    // The person turned the source on and it may be read; never on here.
    QCoro::Task<bool> isOn(LifeSource source) {
        Q_UNUSED(source);
        co_return false;
    }
    static QString nameOf(LifeSource source);
};

class ContactsDigest {
public:
    static constexpr int kMaxNameChars = 40;
    static constexpr int kMaxEntries = 500;
    static constexpr qint64 kWeekMs = 604'800'000;

    // Entries {"name", "birthday"?, "anniversary"?, "starred"?} of the contacts that are
    // starred or have a day to remember, merged by trimmed name, sorted by name.
    static QList<QVariantMap> normalise(const QVariantList &raw);
    // FNV-1a (32 bits) of the entries' compact JSON, in lower-case hexadecimal.
    static QString fingerprint(const QList<QVariantMap> &entries);
    static bool shouldSend(const QString &fingerprint, const std::optional<QString> &lastFingerprint,
                           std::optional<qint64> lastSentAtMs, qint64 nowMs);
    static QVariantMap event(const QList<QVariantMap> &entries, const QDateTime &now);
    // Local time with its offset, no fraction: "2026-03-10T09:00:00+01:00".
    static QString isoWithOffset(const QDateTime &time);
};

} // namespace qm
