#include "services/life_signals/life_signals_service.h"

#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/method_channel.h"
#include "foundation/services.h"
#include "foundation/values.h"
#include "platform/kv/preferences_store.h"
#include "platform/platform.h"
#include "services/context_signals/context_events.h"
#include "services/life_signals/context_signals_service.h"
#include "utils/code_points.h"

#include <stdexcept>
#include <utility>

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

namespace {

QString onKey(LifeSource source) { return QStringLiteral("ls_on_") + LifeSignalsService::nameOf(source); }

QVariantMap windowArgument(const QDateTime &start, const QDateTime &end) {
    return QVariantMap{{QStringLiteral("startMs"), start.toMSecsSinceEpoch()},
                       {QStringLiteral("endMs"), end.toMSecsSinceEpoch()}};
}

} // namespace

QVariant LifeSignalsService::call(const QString &method, const QVariant &argument) const {
    if (!m_messenger)
        throw std::runtime_error("no life signals channel");
    const MethodResult result =
        MethodChannel(m_messenger, QString::fromLatin1(kChannel)).invokeMethod(method, argument);
    if (!result.isSuccess())
        throw std::runtime_error(("life signals: " + method + " failed").toStdString());
    return result.value();
}

QCoro::Task<void> LifeSignalsService::post(QVariantMap event) {
    if (m_poster) {
        auto posting = m_poster(event);
        co_await std::move(posting);
        co_return;
    }
    auto posting = ContextEvents::post(event);
    co_await std::move(posting);
}

void LifeSignalsService::setNative(LifeSource source, bool on) {
    Q_UNUSED(source);
    Q_UNUSED(on);
}

QCoro::Task<void> LifeSignalsService::onResume() {
    if (m_sources.isEmpty())
        co_return;
    try {
        auto settling = settleAccess();
        const bool settled = co_await std::move(settling);
        Q_UNUSED(settled);
        spawn(maybeSendContacts());
        spawn(maybeSendDaily());
    } catch (...) {
    }
}

QCoro::Task<bool> LifeSignalsService::isOn(LifeSource source) {
    bool on = false;
    try {
        on = platform::Platform::instance().preferences().getBool(onKey(source)).value_or(false);
    } catch (...) {
    }
    if (!on)
        co_return false;
    auto asking = hasAccess(source);
    const bool access = co_await std::move(asking);
    co_return access;
}

QCoro::Task<bool> LifeSignalsService::hasAccess(LifeSource source) {
    try {
        switch (source) {
        case LifeSource::Travel:
            co_return ContextSignalsService::isActivityRecognitionEnabled();
        case LifeSource::Contacts:
            co_return call(QStringLiteral("contactsStatus")).toString() == QLatin1String("granted");
        case LifeSource::Sleep:
        case LifeSource::Usage:
            break;
        }
    } catch (...) {
        co_return false;
    }
    co_return true;
}

QCoro::Task<bool> LifeSignalsService::settleAccess() {
    if (m_pending.isEmpty())
        co_return false;
    const QList<LifeSource> pending = std::exchange(m_pending, {});
    auto asking = hasAccess(pending.first());
    const bool granted = co_await std::move(asking);
    if (granted) {
        for (const LifeSource source : pending)
            setNative(source, true);
        spawn(maybeSendDaily());
        co_return true;
    }
    for (const LifeSource source : pending) {
        try {
            platform::Platform::instance().preferences().setBool(onKey(source), false);
        } catch (...) {
        }
        setNative(source, false);
    }
    co_return false;
}

QCoro::Task<QList<AppUse>> LifeSignalsService::appUsage(QDateTime start, QDateTime end) {
    QList<AppUse> out;
    const QVariant answer = call(QStringLiteral("appUsage"), windowArgument(start, end));
    for (const QVariant &element : listOf(answer)) {
        if (!isMap(element))
            continue;
        const QVariantMap map = mapOf(element);
        const QVariant label = map.value(QStringLiteral("label"));
        const QVariant ms = map.value(QStringLiteral("ms"));
        out.append(AppUse{isNull(label) ? QString() : textForm(label), isNumber(ms) ? qint64(ms.toDouble()) : 0});
    }
    co_return out;
}

QCoro::Task<QList<ScreenEvent>> LifeSignalsService::screenEvents(QDateTime start, QDateTime end) {
    QList<ScreenEvent> out;
    const QVariant answer = call(QStringLiteral("screenEvents"), windowArgument(start, end));
    for (const QVariant &element : listOf(answer)) {
        if (!isList(element) || listOf(element).size() < 2)
            continue;
        const QVariantList pair = listOf(element);
        if (!isNumber(pair.at(0)))
            continue;
        const QDateTime at = QDateTime::fromMSecsSinceEpoch(qint64(pair.at(0).toDouble())).toLocalTime();
        out.append(ScreenEvent{at, isNumber(pair.at(1)) && pair.at(1).toDouble() == 1});
    }
    co_return out;
}

QCoro::Task<void> LifeSignalsService::maybeSendContacts() {
    if (m_contactsBusy || !m_sources.contains(LifeSource::Contacts))
        co_return;
    m_contactsBusy = true;
    try {
        auto asking = isOn(LifeSource::Contacts);
        const bool on = co_await std::move(asking);
        if (on) {
            auto &prefs = platform::Platform::instance().preferences();
            const std::optional<qint64> sentAt = prefs.getInt(QStringLiteral("ls_contacts_sent_at"));
            const std::optional<qint64> checkedAt = prefs.getInt(QStringLiteral("ls_contacts_checked_at"));
            const QDateTime now = Clock::instance().now();
            const qint64 nowMs = now.toMSecsSinceEpoch();
            const bool weekOpen = !sentAt || nowMs - *sentAt >= ContactsDigest::kWeekMs;
            const bool dayOpen = !sentAt || !checkedAt || nowMs - *checkedAt >= kDayMs;
            if (weekOpen && dayOpen) {
                prefs.setInt(QStringLiteral("ls_contacts_checked_at"), nowMs);
                const QList<ContactEntry> entries =
                    ContactsDigest::normalise(listOf(call(QStringLiteral("readContacts"))));
                const QString fingerprint = ContactsDigest::fingerprint(entries);
                const bool send = ContactsDigest::shouldSend(
                                      fingerprint, prefs.getString(QStringLiteral("ls_contacts_fp")), sentAt, nowMs) &&
                                  !(entries.isEmpty() && !sentAt);
                if (send) {
                    auto posting = post(ContactsDigest::event(entries, now));
                    co_await std::move(posting);
                    prefs.setString(QStringLiteral("ls_contacts_fp"), fingerprint);
                    prefs.setInt(QStringLiteral("ls_contacts_sent_at"), nowMs);
                }
            }
        }
    } catch (...) {
    }
    m_contactsBusy = false;
}

QCoro::Task<void> LifeSignalsService::maybeSendDaily() {
    if (m_dailyBusy)
        co_return;
    m_dailyBusy = true;
    try {
        auto &prefs = platform::Platform::instance().preferences();
        const QDateTime now = Clock::instance().now();
        bool usageOn = false;
        if (m_sources.contains(LifeSource::Usage)) {
            auto asking = isOn(LifeSource::Usage);
            usageOn = co_await std::move(asking);
        }
        if (usageOn) {
            const QDate day = UsageSummary::lastCompleteDay(now);
            const QString key = UsageSummary::dateKey(day);
            if (prefs.getString(QStringLiteral("ls_usage_last_date")) != key) {
                const QDateTime start = UsageSummary::windowStart(day);
                const QDateTime end = UsageSummary::windowEnd(day);
                auto screening = screenEvents(start, end);
                const QList<ScreenEvent> screen = co_await std::move(screening);
                auto using_ = appUsage(start, end);
                const QList<AppUse> uses = co_await std::move(using_);
                const std::optional<QVariantMap> event = UsageSummary::build(uses, day, now, screen);
                prefs.setString(QStringLiteral("ls_usage_last_date"), key);
                if (event) {
                    auto posting = post(*event);
                    co_await std::move(posting);
                }
            }
        }
        bool sleepOn = false;
        if (m_sources.contains(LifeSource::Sleep)) {
            auto asking = isOn(LifeSource::Sleep);
            sleepOn = co_await std::move(asking);
        }
        // What a platform reports of sleep is its own; only the day's marker is read here.
        if (sleepOn && SleepDetector::canReport(now))
            Q_UNUSED(prefs.getString(QStringLiteral("ls_sleep_last_date")));
    } catch (...) {
    }
    m_dailyBusy = false;
}

void ContactEntry::set(const QString &key, const QVariant &value) {
    if (!fields.contains(key))
        keys.append(key);
    fields.insert(key, value);
}

QList<ContactEntry> ContactsDigest::normalise(const QVariantList &raw) {
    static const QRegularExpression dayForm(QStringLiteral("^(\\d{4}|-)-\\d{2}-\\d{2}$"));
    QStringList order;
    QHash<QString, ContactEntry> byName;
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
            byName[name].set(QStringLiteral("name"), firstCodePoints(name, kMaxNameChars));
        }
        ContactEntry &entry = byName[name];
        for (const QString &key : {QStringLiteral("birthday"), QStringLiteral("anniversary")}) {
            const QVariant value = contact.value(key);
            if (value.typeId() == QMetaType::QString && dayForm.match(value.toString()).hasMatch())
                entry.set(key, value.toString());
        }
        const QVariant starred = contact.value(QStringLiteral("starred"));
        if (starred.typeId() == QMetaType::Bool && starred.toBool())
            entry.set(QStringLiteral("starred"), true);
    }
    QList<ContactEntry> out;
    for (const QString &name : order) {
        const ContactEntry &entry = byName[name];
        if (entry.fields.contains(QStringLiteral("starred")) || entry.fields.contains(QStringLiteral("birthday")) ||
            entry.fields.contains(QStringLiteral("anniversary")))
            out.append(entry);
    }
    std::stable_sort(out.begin(), out.end(), [](const ContactEntry &a, const ContactEntry &b) {
        return a.fields.value(QStringLiteral("name")).toString() < b.fields.value(QStringLiteral("name")).toString();
    });
    if (out.size() > kMaxEntries)
        out = out.mid(0, kMaxEntries);
    return out;
}

QString ContactsDigest::fingerprint(const QList<ContactEntry> &entries) {
    QByteArray text = "[";
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const ContactEntry &entry = entries.at(i);
        if (i > 0)
            text += ',';
        text += '{';
        bool first = true;
        for (const QString &key : entry.keys) {
            if (!entry.fields.contains(key))
                continue;
            if (!first)
                text += ',';
            first = false;
            text += json::encode(QVariant(key)) + ':' + json::encode(entry.fields.value(key));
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

QVariantMap ContactsDigest::event(const QList<ContactEntry> &entries, const QDateTime &now) {
    QVariantList contacts;
    for (const ContactEntry &entry : entries)
        contacts.append(entry.fields);
    return QVariantMap{{QStringLiteral("type"), QStringLiteral("contacts")},
                       {QStringLiteral("occurred_at"), isoWithOffset(now)},
                       {QStringLiteral("contacts"), contacts}};
}

} // namespace qm
