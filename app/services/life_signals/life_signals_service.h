#pragma once
// The phone-side life signals (app usage and screen periods of a day, a digest of the
// person's contacts), each a source the person switches on ("ls_on_<source>") and
// read through the native channel "quillmere/life_signals". This desktop offers no
// source: `sources` is empty, so the service never reads its channel, never asks for
// access and never sends a digest or a usage summary; onResume does nothing.
//
// What a platform with sources runs is whole and tested with given sources and a
// channel handler: settling a pending access answer, the contacts digest (read at most
// once a day after the first send, sent when changed and at most once a week) and the
// daily usage summary (the last complete day, 04:00 to 04:00, once per day).

#include "services/context_signals/usage_summary.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class Messenger;

enum class LifeSource { Contacts, Sleep, Travel, Usage };

class LifeSignalsService {
public:
    static constexpr const char *kChannel = "quillmere/life_signals";
    static constexpr qint64 kDayMs = 86'400'000;

    static LifeSignalsService &instance();
    // The sources this platform offers: none here.
    QList<LifeSource> sources() const { return m_sources; }
    QCoro::Task<void> init() { co_return; }
    // Settles a pending access answer, then starts the contacts digest and the daily
    // summary (not waited for). Nothing without a source.
    QCoro::Task<void> onResume();
    // The person turned the source on ("ls_on_<name>") and it may be read.
    QCoro::Task<bool> isOn(LifeSource source);
    // Whether the source may be read: travel goes by activity recognition, contacts by
    // the channel's "contactsStatus"; any failure is no.
    QCoro::Task<bool> hasAccess(LifeSource source);
    // One access answer settles every source waiting for it.
    QCoro::Task<bool> settleAccess();
    // Tells the native side a source is on or off; nothing here.
    void setNative(LifeSource source, bool on);
    QCoro::Task<QList<AppUse>> appUsage(QDateTime start, QDateTime end);
    QCoro::Task<QList<ScreenEvent>> screenEvents(QDateTime start, QDateTime end);
    // The contacts digest when due; never fails.
    QCoro::Task<void> maybeSendContacts();
    // The daily usage summary when a new complete day is there; never fails.
    QCoro::Task<void> maybeSendDaily();
    static QString nameOf(LifeSource source);

    // A platform with sources (and tests): what it offers, its channel, the sources
    // waiting for an access answer, and where events go (the context-event poster).
    void setSources(QList<LifeSource> sources) { m_sources = std::move(sources); }
    void setMessenger(Messenger *messenger) { m_messenger = messenger; }
    void addPendingAccess(LifeSource source) { m_pending.append(source); }
    void setPoster(std::function<QCoro::Task<void>(QVariantMap event)> poster) { m_poster = std::move(poster); }

private:
    // The channel's answer; throws on an error or a missing handler.
    QVariant call(const QString &method, const QVariant &argument = {}) const;
    QCoro::Task<void> post(QVariantMap event);

    QList<LifeSource> m_sources;
    QList<LifeSource> m_pending;
    Messenger *m_messenger = nullptr;
    std::function<QCoro::Task<void>(QVariantMap)> m_poster;
    bool m_dailyBusy = false;
    bool m_contactsBusy = false;
};

// One contact of the digest: its fields {"name", "birthday"?, "anniversary"?, "starred"?}
// and their keys in the order they were first set ("name" first).
struct ContactEntry {
    QVariantMap fields;
    QStringList keys;

    // Sets a field; a key set for the first time goes last.
    void set(const QString &key, const QVariant &value);
    bool operator==(const ContactEntry &) const = default;
};

class ContactsDigest {
public:
    static constexpr int kMaxNameChars = 40;
    static constexpr int kMaxEntries = 500;
    static constexpr qint64 kWeekMs = 604'800'000;

    // The contacts that are starred or have a day to remember, merged by trimmed name,
    // sorted by name.
    static QList<ContactEntry> normalise(const QVariantList &raw);
    // FNV-1a (32 bits) of the entries' compact JSON, each entry's keys in the order they
    // were first set, in lower-case hexadecimal.
    static QString fingerprint(const QList<ContactEntry> &entries);
    static bool shouldSend(const QString &fingerprint, const std::optional<QString> &lastFingerprint,
                           std::optional<qint64> lastSentAtMs, qint64 nowMs);
    static QVariantMap event(const QList<ContactEntry> &entries, const QDateTime &now);
    // Local time with its offset, no fraction: "2026-03-10T09:00:00+01:00".
    static QString isoWithOffset(const QDateTime &time);
};

} // namespace qm
