#include "services/companion/desktop_companion.h"

#include "core/api_client.h"
#include "core/post_in_order.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/kv/preferences_store.h"
#include "platform/platform.h"
#include "services/agent/profiles/agent_registry.h"
#include "services/companion/companion_turn.h"
#include "services/companion/night_shift.h"
#include "utils/code_points.h"
#include "utils/reply_json.h"

#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTimeZone>

#include <cmath>

namespace qm {

namespace {

QString decisionText(const QVariant &value) { return isNull(value) ? QString() : textForm(value); }

QString companionBase36(quint64 value) { return QString::number(value, 36); }

// The text, or when it has more than limit code points its first keep ones and "…".
QString companionCut(const QString &text, int limit, int keep) {
    if (codePointCount(text) <= limit)
        return text;
    return firstCodePoints(text, keep) + QStringLiteral("\u2026");
}

bool isPlaceEvent(const QString &kind) {
    return kind == QLatin1String("arrival") || kind == QLatin1String("location_change");
}

QDateTime companionTodayAt(const QDateTime &t, int hour) {
    const QDateTime local = t.toLocalTime();
    return QDateTime(local.date(), QTime(hour, 0), local.timeZone());
}

constexpr int kCompanionBoundaryHours[] = {7, 12, 18};

QCoro::Task<std::optional<QString>> companionProfileName(QString *icon) {
    std::optional<AgentProfile> profile = AgentRegistry::instance().byId(QStringLiteral("primary"));
    if (!profile) {
        Completer<std::optional<AgentProfile>> first;
        const Clock::TimerId deadline = Clock::instance().schedule(DesktopCompanion::kProfileTimeoutMs,
                                                                   [first]() mutable { first.complete(std::nullopt); });
        auto asking = [](Completer<std::optional<AgentProfile>> done) -> QCoro::Task<void> {
            std::optional<AgentProfile> found;
            try {
                auto reading = AgentRegistry::instance().primary();
                found = co_await std::move(reading);
            } catch (...) {
            }
            done.complete(found);
        };
        spawn(asking(first));
        profile = co_await first;
        Clock::instance().cancel(deadline);
    }
    if (!profile)
        co_return std::nullopt;
    *icon = profile->imageUrl.value_or(QString());
    co_return std::optional<QString>(profile->name);
}

void runForcedNightOnceSignedIn();

// A forced night that stored no record runs again once someone is signed in, a few
// times at most: a fresh sign-up signs out again until its address is verified, and a
// night that began in that first session finds nobody signed in to store it for.
constexpr int kForcedNightRuns = 3;
int g_forcedNightRunsLeft = kForcedNightRuns;

QCoro::Task<void> runForcedNight() {
    const int before = NightShift::instance().revision();
    auto running = NightShift::run(true);
    co_await std::move(running);
    if (NightShift::instance().revision() == before && g_forcedNightRunsLeft > 0)
        Clock::instance().schedule(DesktopCompanion::kNightSignInPollMs, []() { runForcedNightOnceSignedIn(); });
}

// The forced night reads and stores the person's nights, so it needs someone signed
// in: when nobody is yet (a fresh install signing up), it looks again every 5 s and
// runs once someone is.
void runForcedNightOnceSignedIn() {
    if (!platform::Platform::instance().auth().currentUser()) {
        Clock::instance().schedule(DesktopCompanion::kNightSignInPollMs, []() { runForcedNightOnceSignedIn(); });
        return;
    }
    --g_forcedNightRunsLeft;
    spawn(runForcedNight());
}

} // namespace

DesktopCompanion::DesktopCompanion() = default;
DesktopCompanion::~DesktopCompanion() = default;

DesktopCompanion::Hooks &DesktopCompanion::hooks() {
    static Hooks installed;
    return installed;
}

void DesktopCompanion::setHooks(Hooks hooks) { DesktopCompanion::hooks() = std::move(hooks); }

void DesktopCompanion::resetForTests() { StaticService<DesktopCompanion>::resetInstanceForTests(); }

void DesktopCompanion::log(const QString &line) const {
    try {
        log::print(log::tagged(QStringLiteral("companion"), line));
        if (hooks().writeLog)
            hooks().writeLog(line);
    } catch (...) {
    }
}

void DesktopCompanion::readSwitches() {
    const QString enabled = qEnvironmentVariable("QM_COMPANION");
    if (enabled == QLatin1String("1"))
        m_enabled = true;
    else if (enabled == QLatin1String("0"))
        m_enabled = false;
    if (qEnvironmentVariable("QM_COMPANION_SEND") == QLatin1String("1"))
        m_dryRun = false;
    if (qEnvironmentVariable("QM_COMPANION_DRY") == QLatin1String("1"))
        m_dryRun = true;
}

void DesktopCompanion::setClockState(const ClockState &state) {
    m_lastThinkAt = state.lastThinkAt;
    m_lastUnchangedLookAt = state.lastUnchangedLookAt;
    m_nextCheckAt = state.nextCheckAt;
    m_retryPendingSince = state.retryPendingSince;
    m_heldTrigger = state.heldTrigger;
    m_eventPending = state.eventPending;
    m_eventKind = state.eventKind;
    m_placeEventAt = state.placeEventAt;
    m_placeBurstStartAt = state.placeBurstStartAt;
}

// ---- frames ---------------------------------------------------------------------------

void DesktopCompanion::onLeaseFrame(const QVariantMap &frame) {
    const QVariant held = frame.value(QStringLiteral("held"));
    const bool holds = held.typeId() == QMetaType::Bool && held.toBool();
    if (holds == m_leaseHeld)
        return;
    m_leaseHeld = holds;
    if (holds) {
        log(QStringLiteral("lease HELD \u2014 this machine is the companion"));
    } else {
        const QString holder = scalarText(frame.value(QStringLiteral("holder"))).trimmed();
        log(QStringLiteral("lease lost to ") + (holder.isEmpty() ? QStringLiteral("?") : holder) +
            QStringLiteral(" \u2014 standing down"));
    }
}

void DesktopCompanion::onSenseEvent(const QVariantMap &frame) {
    const QString kind = scalarText(frame.value(QStringLiteral("kind"))).trimmed();
    if (kind.isEmpty())
        return;
    log(QStringLiteral("sense: ") + kind + QStringLiteral(" \u2014 ") +
        textForm(frame.value(QStringLiteral("detail"))));
    static const QStringList news{
        QStringLiteral("arrival"), QStringLiteral("location_change"), QStringLiteral("body"), QStringLiteral("reply"),
        QStringLiteral("message"), QStringLiteral("needs_input"),     QStringLiteral("done")};
    if (!news.contains(kind))
        return;
    m_eventPending = true;
    m_eventKind = kind;
    m_unchangedSince.reset();
    if (isPlaceEvent(kind)) {
        const QDateTime now = Clock::instance().now();
        if (!m_placeEventAt || m_placeEventAt->msecsTo(now) >= kNewArrivalMs)
            m_placeBurstStartAt = now;
        m_placeEventAt = now;
    }
}

// ---- start and stop -------------------------------------------------------------------

QCoro::Task<void> DesktopCompanion::start() {
    if (m_started)
        co_return;
    readSwitches();
    if (qEnvironmentVariable("QM_NIGHT_SHIFT_NOW") == QLatin1String("1"))
        Clock::instance().schedule(kNightNowDelayMs, []() {
            g_forcedNightRunsLeft = kForcedNightRuns;
            runForcedNightOnceSignedIn();
        });
    if (!m_enabled) {
        log(QStringLiteral("disabled \u2014 not claiming the lease; the server keeps this user"));
        co_return;
    }
    m_started = true;
    auto making = ensureHostId();
    m_companionHostId = co_await std::move(making);
    log(QStringLiteral("host ") + m_companionHostId);
    if (m_dryRun)
        log(QStringLiteral("dry run: nothing is sent"));
    auto renewing = renewLease();
    co_await std::move(renewing);
    if (m_stopped)
        co_return;
    m_leaseTimer = std::make_unique<Timer>();
    QObject::connect(m_leaseTimer.get(), &Timer::timeout, [this]() { spawn(renewLease()); });
    m_leaseTimer->startPeriodic(kLeaseEveryMs);
    m_tickTimer = std::make_unique<Timer>();
    QObject::connect(m_tickTimer.get(), &Timer::timeout, [this]() { spawn(onTick()); });
    m_tickTimer->startPeriodic(kTickEveryMs);
}

QCoro::Task<void> DesktopCompanion::stop() {
    m_stopped = true;
    if (m_tickTimer)
        m_tickTimer->stop();
    if (m_leaseTimer)
        m_leaseTimer->stop();
    m_tickTimer.reset();
    m_leaseTimer.reset();
    if (m_leaseHeld && !m_companionHostId.isEmpty()) {
        try {
            auto releasing =
                ApiClient::post(QStringLiteral("/api/agent/companion/lease/release"),
                                QVariantMap{{QStringLiteral("host_id"), m_companionHostId}}, {}, kReleaseTimeoutMs);
            co_await std::move(releasing);
        } catch (...) {
        }
    }
    m_leaseHeld = false;
    m_started = false;
}

QCoro::Task<QString> DesktopCompanion::ensureHostId() {
    if (!m_companionHostId.isEmpty())
        co_return QString(m_companionHostId);
    try {
        auto &prefs = platform::Platform::instance().preferences();
        QString id = prefs.getString(QLatin1String(kHostIdKey)).value_or(QString()).trimmed();
        if (id.isEmpty()) {
            const quint64 random = QRandomGenerator::global()->generate();
            id = QStringLiteral("linux-") + companionBase36(quint64(Clock::instance().nowUs())) + QLatin1Char('-') +
                 companionBase36(random);
            prefs.setString(QLatin1String(kHostIdKey), id);
        }
        m_companionHostId = id;
    } catch (...) {
        m_companionHostId = QStringLiteral("linux-") + QString::number(Clock::instance().nowUs());
    }
    co_return QString(m_companionHostId);
}

QCoro::Task<void> DesktopCompanion::renewLease() {
    if (!platform::Platform::instance().auth().currentUser()) {
        m_leaseHeld = false;
        co_return;
    }
    const QVariantMap frame{{QStringLiteral("type"), QStringLiteral("companion_lease")},
                            {QStringLiteral("host_id"), m_companionHostId}};
    bool framed = false;
    if (hooks().sendFrame)
        framed = hooks().sendFrame(frame);
    if (framed)
        co_return;
    try {
        auto claiming =
            ApiClient::post(QStringLiteral("/api/agent/companion/lease"),
                            QVariantMap{{QStringLiteral("host_id"), m_companionHostId}}, {}, kLeaseTimeoutMs);
        const ApiResponse response = co_await std::move(claiming);
        if (response.statusCode != 200) {
            m_leaseHeld = false;
            co_return;
        }
        const std::optional<QVariant> decoded = response.json();
        if (!decoded)
            throw std::runtime_error("the lease answer is not JSON");
        const bool isObject = isMap(*decoded);
        const QVariantMap body = mapOf(*decoded);
        const QVariant heldValue = body.value(QStringLiteral("held"));
        const bool held = isObject && heldValue.typeId() == QMetaType::Bool && heldValue.toBool();
        if (held != m_leaseHeld) {
            if (held) {
                log(QStringLiteral("lease HELD \u2014 this machine is the companion"));
            } else {
                const QString holder = isObject ? textForm(body.value(QStringLiteral("holder"))) : QStringLiteral("?");
                log(QStringLiteral("lease lost to ") + holder + QStringLiteral(" \u2014 standing down"));
            }
        }
        m_leaseHeld = held;
    } catch (...) {
        m_leaseHeld = false;
        log(QStringLiteral("lease renew failed, standing down: ") + log::describe(std::current_exception()));
    }
}

// ---- when to think --------------------------------------------------------------------

std::optional<QString> DesktopCompanion::heldDue(const QDateTime &t) const {
    if (!m_heldTrigger)
        return std::nullopt;
    if (m_nextCheckAt && *m_nextCheckAt > t)
        return std::nullopt;
    if (m_lastThinkAt && m_lastThinkAt->msecsTo(t) < kBetweenThinksMs)
        return std::nullopt;
    return m_heldTrigger;
}

std::optional<QDateTime> DesktopCompanion::lastLookAt() const {
    if (m_lastThinkAt && m_lastUnchangedLookAt)
        return std::max(*m_lastThinkAt, *m_lastUnchangedLookAt);
    if (m_lastThinkAt)
        return m_lastThinkAt;
    return m_lastUnchangedLookAt;
}

std::optional<QString> DesktopCompanion::whyThinkNow(const QDateTime &t) const {
    std::optional<qint64> since;
    if (m_lastThinkAt)
        since = m_lastThinkAt->msecsTo(t);
    if (since && *since < kBetweenThinksMs)
        return std::nullopt;
    if (m_eventPending) {
        if (!isPlaceEvent(m_eventKind))
            return QStringLiteral("sense:") + m_eventKind;
        const bool settled = !m_placeEventAt || m_placeEventAt->msecsTo(t) >= kPlaceSettledMs;
        const bool longBurst = m_placeBurstStartAt && m_placeBurstStartAt->msecsTo(t) >= kBurstLongMs;
        if (settled || longBurst)
            return QStringLiteral("sense:") + m_eventKind;
    }
    if (m_retryPendingSince && since && *since >= kRetryAfterMs)
        return QStringLiteral("retry");
    const std::optional<QDateTime> look = lastLookAt();
    for (const int h : kCompanionBoundaryHours) {
        const QDateTime b = companionTodayAt(t, h);
        if (t >= b && (!look || *look < b))
            return QStringLiteral("boundary:") + QString::number(h) + QLatin1Char('h');
    }
    const int hour = t.toLocalTime().time().hour();
    if ((!look || look->msecsTo(t) >= kQuietAfterMs) && hour >= 7 && hour <= 22)
        return QStringLiteral("quiet");
    return std::nullopt;
}

QString DesktopCompanion::whyInWords(const QString &reason) {
    if (reason.startsWith(QLatin1String("held:")))
        return whyInWords(reason.mid(5));
    if (reason.startsWith(QLatin1String("sense:"))) {
        const QString kind = reason.mid(6);
        if (kind == QLatin1String("arrival"))
            return QStringLiteral("you got somewhere");
        if (kind == QLatin1String("location_change"))
            return QStringLiteral("you moved");
        if (kind == QLatin1String("body"))
            return QStringLiteral("your body said something");
        if (kind == QLatin1String("reply"))
            return QStringLiteral("you answered");
        if (kind == QLatin1String("needs_input"))
            return QStringLiteral("a task of mine needs you");
        if (kind == QLatin1String("done"))
            return QStringLiteral("a task of mine finished");
        return QStringLiteral("something happened");
    }
    if (reason.startsWith(QLatin1String("boundary:"))) {
        const QString which = reason.mid(9);
        if (which == QLatin1String("7h"))
            return QStringLiteral("morning");
        if (which == QLatin1String("12h"))
            return QStringLiteral("midday");
        if (which == QLatin1String("18h"))
            return QStringLiteral("evening");
        return QStringLiteral("a new part of the day");
    }
    return QStringLiteral("it's been quiet a while");
}

int DesktopCompanion::minutesToNextOpportunity() const {
    const QDateTime now = Clock::instance().now();
    qint64 best = 240;
    for (const int h : kCompanionBoundaryHours) {
        QDateTime b = companionTodayAt(now, h);
        if (b < now)
            b = b.addSecs(86'400);
        const qint64 m = now.msecsTo(b) / 60'000;
        best = std::min(best, m);
    }
    return int(std::clamp<qint64>(best, 5, 1440));
}

QCoro::Task<void> DesktopCompanion::reportCadence(int minutes, QString reason) {
    if (!m_leaseHeld || minutes <= 0)
        co_return;
    try {
        auto reporting = ApiClient::post(QStringLiteral("/api/agent/companion/cadence"),
                                         QVariantMap{{QStringLiteral("host_id"), m_companionHostId},
                                                     {QStringLiteral("next_check_minutes"), minutes},
                                                     {QStringLiteral("next_check_reason"), reason}},
                                         {}, kCadenceTimeoutMs);
        co_await std::move(reporting);
    } catch (...) {
        log(QStringLiteral("cadence report failed (harmless): ") + log::describe(std::current_exception()));
    }
}

QCoro::Task<void> DesktopCompanion::status(QString text, QString noticed, bool toThread) {
    const QString s = companionCut(text.trimmed(), kMaxStatusChars, kMaxStatusChars - 3);
    if (s.isEmpty())
        co_return;
    try {
        QString icon;
        auto naming = companionProfileName(&icon);
        const std::optional<QString> name = co_await std::move(naming);
        if (hooks().showThinking) {
            auto showing = hooks().showThinking(icon, s, name.value_or(QString()));
            co_await std::move(showing);
        }
    } catch (...) {
        log(QStringLiteral("status toast failed (harmless): ") + log::describe(std::current_exception()));
    }
    // A dry run only logs: no pulse reaches the thread or the phone.
    if (!m_leaseHeld || m_dryRun)
        co_return;
    try {
        QVariantMap body{
            {QStringLiteral("text"), s}, {QStringLiteral("to_thread"), toThread}, {QStringLiteral("to_phone"), true}};
        if (!noticed.trimmed().isEmpty())
            body.insert(QStringLiteral("noticed"), noticed.trimmed());
        auto pulsing = ApiClient::post(QStringLiteral("/api/agent/companion/pulse"), body, {}, kPulseTimeoutMs);
        co_await std::move(pulsing);
    } catch (...) {
        log(QStringLiteral("status pulse failed (harmless): ") + log::describe(std::current_exception()));
    }
}

// ---- the tick -------------------------------------------------------------------------

QCoro::Task<void> DesktopCompanion::onTick() {
    ++m_ticksRunning;
    const auto ended = qScopeGuard([this] { --m_ticksRunning; });
    // Only the lease holder looks in; a start before the sign-in claims the lease at the
    // next 300 s renewal after it.
    if (!m_enabled || !m_leaseHeld)
        co_return;
    const QDateTime t = Clock::instance().now();
    auto checking = NightShift::due(t);
    const bool nightDue = co_await std::move(checking);
    if (nightDue)
        spawn(NightShift::run(false));
    if (m_thinking)
        co_return;
    if (m_nextCheckAt && t < *m_nextCheckAt) {
        if (!(m_backoffBreaksOnEvent && m_eventPending))
            co_return;
        log(QStringLiteral("something happened \u2014 not waiting out the backoff"));
    }
    std::optional<QString> why = heldDue(t);
    if (!why)
        why = whyThinkNow(t);
    if (!why)
        co_return;
    try {
        const bool fresh = m_eventKind == QLatin1String("needs_input") || m_eventKind == QLatin1String("done") ||
                           m_eventKind == QLatin1String("reply");
        const bool useTag = *why != QLatin1String("retry") && !why->startsWith(QLatin1String("held:"));
        auto fetching = fetchBundle(fresh, useTag);
        const std::optional<QVariantMap> bundle = co_await std::move(fetching);
        if (!bundle && m_bundleUnchanged) {
            if (m_eventPending) {
                if (!m_unchangedSince)
                    m_unchangedSince = t;
                if (m_unchangedSince->msecsTo(t) < kUnchangedPatienceMs) {
                    m_nextCheckAt = t.addMSecs(kUnchangedBackoffMs);
                    m_backoffBreaksOnEvent = false;
                    co_return;
                }
                m_eventPending = false;
                m_eventKind.clear();
            }
            m_unchangedSince.reset();
            m_lastUnchangedLookAt = t;
            co_return;
        }
        m_unchangedSince.reset();
        if (!bundle) {
            m_nextCheckAt = t.addMSecs(kFailedBackoffMs);
            m_backoffBreaksOnEvent = true;
            co_return;
        }
        auto wholeOf = [](const QVariant &value) -> qint64 {
            if (isNull(value))
                return 0;
            if (!isNumber(value))
                throw std::runtime_error("the bundle's budget is not a number");
            return truncatedNumber(value).value_or(0);
        };
        const qint64 sent = wholeOf(bundle->value(QStringLiteral("sent_today")));
        const qint64 limit = wholeOf(bundle->value(QStringLiteral("daily_limit")));
        if (limit > 0 && sent >= limit) {
            log(QStringLiteral("budget spent (") + QString::number(sent) + QLatin1Char('/') + QString::number(limit) +
                QStringLiteral(") \u2014 not thinking"));
            m_nextCheckAt = t.addMSecs(kBudgetBackoffMs);
            m_backoffBreaksOnEvent = false;
            m_heldTrigger.reset();
            co_return;
        }
        m_lastThinkAt = t;
        m_retryPendingSince = t;
        m_eventPending = false;
        m_eventKind.clear();
        m_currentTrigger = *why;
        m_heldTrigger.reset();
        log(QStringLiteral("thinking \u2014 ") + *why);
        auto opening = status(QStringLiteral("Looking in \u2014 ") + whyInWords(*why), QString(), false);
        co_await std::move(opening);
        m_thinking = true;
        std::exception_ptr failure;
        try {
            auto thinking = think(*bundle);
            co_await std::move(thinking);
        } catch (...) {
            failure = std::current_exception();
        }
        m_thinking = false;
        if (failure)
            std::rethrow_exception(failure);
    } catch (...) {
        log(QStringLiteral("tick failed: ") + log::describe(std::current_exception()));
        m_nextCheckAt = t.addMSecs(kFailedBackoffMs);
        m_backoffBreaksOnEvent = true;
    }
}

// ---- a turn ---------------------------------------------------------------------------

QCoro::Task<std::optional<QVariantMap>> DesktopCompanion::fetchBundle(bool fresh, bool useTag) {
    m_bundleUnchanged = false;
    HeaderMap headers;
    if (useTag && m_bundleEtag)
        headers.insert(QStringLiteral("If-None-Match"), *m_bundleEtag);
    QString path = QStringLiteral("/api/agent/companion/bundle");
    if (fresh)
        path += QStringLiteral("?fresh=true");
    try {
        auto getting = ApiClient::get(path, headers, kBundleTimeoutMs);
        const ApiResponse response = co_await std::move(getting);
        if (response.statusCode == 304) {
            m_bundleUnchanged = true;
            co_return std::nullopt;
        }
        if (response.statusCode != 200) {
            log(QStringLiteral("bundle refused HTTP ") + QString::number(response.statusCode));
            co_return std::nullopt;
        }
        const QByteArray tag = response.header("etag");
        if (!tag.isEmpty())
            m_bundleEtag = QString::fromLatin1(tag);
        const std::optional<QVariant> decoded = response.json();
        if (!decoded)
            throw std::runtime_error("the bundle is not JSON");
        if (!isMap(*decoded))
            co_return std::nullopt;
        co_return std::optional<QVariantMap>(mapOf(*decoded));
    } catch (...) {
        log(QStringLiteral("bundle unavailable: ") + log::describe(std::current_exception()));
    }
    co_return std::nullopt;
}

std::optional<QVariantMap> DesktopCompanion::parseDecision(const QString &reply) {
    const std::optional<QVariantMap> found = jsonObjectInReply(reply);
    if (!found)
        return std::nullopt;
    const QVariantMap &object = *found;
    if (object.contains(QStringLiteral("should_send")))
        return object;
    for (const char *key : {"message", "body", "text"}) {
        const QVariant value = object.value(QLatin1String(key));
        if (value.typeId() != QMetaType::QString)
            continue;
        const QString words = value.toString().trimmed();
        if (codePointCount(words) <= 8)
            continue;
        QVariantMap recovered = object;
        recovered.insert(QStringLiteral("should_send"), true);
        recovered.insert(QStringLiteral("body"), words);
        const QString reason = decisionText(object.value(QStringLiteral("reason")));
        recovered.insert(QStringLiteral("reason"),
                         object.contains(QStringLiteral("reason"))
                             ? reason
                             : QStringLiteral("recovered from a reply that carried a message but no verdict"));
        return recovered;
    }
    return std::nullopt;
}

QVariantList DesktopCompanion::replies(const QVariantMap &decision) {
    QVariantList out;
    const QVariant value = decision.value(QStringLiteral("replies"));
    if (!isList(value))
        return out;
    for (const QVariant &member : listOf(value)) {
        if (isMap(member))
            out.append(mapOf(member));
    }
    return out;
}

std::optional<QVariantMap> DesktopCompanion::placeName(const QVariantMap &decision) {
    const QVariant value = decision.value(QStringLiteral("place_name"));
    if (!isMap(value))
        return std::nullopt;
    const QVariantMap place = mapOf(value);
    const QString id = decisionText(place.value(QStringLiteral("id"))).trimmed();
    const QString guess = decisionText(place.value(QStringLiteral("guess"))).trimmed();
    if (id.isEmpty() || guess.isEmpty())
        return std::nullopt;
    return QVariantMap{{QStringLiteral("id"), id}, {QStringLiteral("guess"), guess}};
}

std::optional<QVariantMap> DesktopCompanion::tripCheck(const QVariantMap &decision) {
    const QVariant value = decision.value(QStringLiteral("trip_check"));
    if (!isMap(value))
        return std::nullopt;
    const QString id = decisionText(mapOf(value).value(QStringLiteral("id"))).trimmed();
    if (id.isEmpty())
        return std::nullopt;
    return QVariantMap{{QStringLiteral("id"), id}};
}

QString DesktopCompanion::workout(const QVariantMap &decision) {
    static const QStringList words{QStringLiteral("walking"), QStringLiteral("running"),  QStringLiteral("cycling"),
                                   QStringLiteral("hiking"),  QStringLiteral("strength"), QStringLiteral("yoga"),
                                   QStringLiteral("swimming")};
    const QString value = decisionText(decision.value(QStringLiteral("workout")));
    return words.contains(value) ? value : QString();
}

QCoro::Task<void> DesktopCompanion::think(QVariantMap bundle) {
    const QString system = decisionText(bundle.value(QStringLiteral("system")));
    const QString user = decisionText(bundle.value(QStringLiteral("user")));
    if (system.isEmpty() || user.isEmpty()) {
        log(QStringLiteral("bundle carried no prompt \u2014 not thinking"));
        co_return;
    }
    CompanionTurnSpec spec;
    spec.system = system;
    spec.user = user;
    spec.allowedTools = {QStringLiteral("sense_now"), QStringLiteral("life_day"), QStringLiteral("journal")};
    spec.maxSteps = kThinkSteps;
    spec.idleLimitMs = kThinkIdleMs;
    spec.attended = true;
    auto reply = std::make_shared<QString>();
    auto toolCalls = std::make_shared<int>(0);
    auto onEvent = [this, reply, toolCalls](const AgentEvent &event) {
        const QString content = event.content.value_or(QString());
        if (event.type == QLatin1String("text")) {
            if (!content.isEmpty())
                *reply += content;
        } else if (event.type == QLatin1String("done")) {
            if (reply->isEmpty() && !content.isEmpty())
                *reply = content;
        } else if (event.type == QLatin1String("tool_start")) {
            ++*toolCalls;
        } else if (event.type == QLatin1String("error") || event.type == QLatin1String("stopped")) {
            log(QStringLiteral("think ended early: ") + event.type + QLatin1Char(' ') + content);
        }
    };
    std::exception_ptr failure;
    try {
        auto running = CompanionTurn::run(spec, onEvent);
        co_await std::move(running);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        log(QStringLiteral("think failed: ") + log::describe(failure));
        noteBarrenThink();
        co_return;
    }
    const std::optional<QVariantMap> decision = parseDecision(*reply);
    if (!decision) {
        log(QStringLiteral("no usable decision (") + QString::number(codePointCount(*reply)) +
            QStringLiteral(" chars). Raw reply:"));
        log(companionCut(*reply, kMaxRawReplyChars, kMaxRawReplyChars));
        noteBarrenThink();
        co_return;
    }
    m_retryPendingSince.reset();
    m_barrenThinks = 0;
    const int minutes = minutesToNextOpportunity();
    const QString nextReason = decisionText(decision->value(QStringLiteral("next_check_reason")));

    const QString askAgent = decisionText(decision->value(QStringLiteral("ask_agent"))).trimmed();
    if (!askAgent.isEmpty()) {
        if (m_dryRun) {
            log(QStringLiteral("DRY RUN \u2014 would have asked its agent: \"") + askAgent + QLatin1Char('"'));
        } else {
            Delivery ask;
            ask.minutes = minutes;
            ask.nextReason = nextReason;
            ask.askAgent = askAgent;
            auto asking = deliver(ask);
            const QString outcome = co_await std::move(asking);
            log(QStringLiteral("asked its agent: \"") + askAgent + QStringLiteral("\" -> ") + outcome);
            noteDeliveryOutcome(outcome);
        }
        auto reporting = reportCadence(minutes, nextReason);
        co_await std::move(reporting);
        co_return;
    }

    const QVariant shouldSend = decision->value(QStringLiteral("should_send"));
    const QString reason = decisionText(decision->value(QStringLiteral("reason")));
    if (shouldSend.typeId() == QMetaType::Bool && shouldSend.toBool()) {
        if (m_dryRun) {
            const auto field = [&decision](const char *key) {
                return decisionText(decision->value(QLatin1String(key)));
            };
            log(QStringLiteral("DRY RUN \u2014 would have sent after ") + QString::number(*toolCalls) +
                QStringLiteral(" tool call(s):\n    subject: ") + field("subject") + QStringLiteral("\n    title  : ") +
                field("title") + QStringLiteral("\n    body   : ") + field("body") + QStringLiteral("\n    action : ") +
                field("action") + QStringLiteral(" / ") + field("action_label") + QStringLiteral("\n    reason : ") +
                reason + QStringLiteral("\n    next   : ") + QString::number(minutes) +
                QStringLiteral(" min (handoff, not our clock)"));
            const std::optional<QVariantMap> place = placeName(*decision);
            log(QStringLiteral("    place  : ") + (place ? textForm(*place) : QStringLiteral("(none)")));
            QStringList labels;
            for (const QVariant &r : replies(*decision))
                labels.append(decisionText(mapOf(r).value(QStringLiteral("label"))));
            const QString music = decisionText(decision->value(QStringLiteral("music_prompt")));
            log(QStringLiteral("    replies: [") + labels.join(QStringLiteral(", ")) + QStringLiteral("]   music: ") +
                (music.isEmpty() ? QStringLiteral("(none)") : music));
            const QString exercise = decisionText(decision->value(QStringLiteral("workout")));
            log(QStringLiteral("    workout: ") + (exercise.isEmpty() ? QStringLiteral("(none)") : exercise));
            auto reporting = reportCadence(minutes, nextReason);
            co_await std::move(reporting);
            co_return;
        }
        auto delivering = deliverMessage(*decision, *toolCalls);
        co_await std::move(delivering);
        co_return;
    }

    log(QStringLiteral("chose silence after ") + QString::number(*toolCalls) + QStringLiteral(" tool call(s): ") +
        reason);
    auto quiet = status(QStringLiteral("Looked in, chose quiet \u2014 ") + reason,
                        decisionText(decision->value(QStringLiteral("noticed"))), true);
    co_await std::move(quiet);
    auto reporting = reportCadence(minutes, nextReason);
    co_await std::move(reporting);
}

QCoro::Task<void> DesktopCompanion::deliverMessage(QVariantMap decision, int toolCalls) {
    const auto field = [&decision](const char *key) { return decisionText(decision.value(QLatin1String(key))); };
    Delivery delivery;
    delivery.body = field("body");
    delivery.minutes = minutesToNextOpportunity();
    delivery.nextReason = field("next_check_reason");
    delivery.title = field("title");
    delivery.subject = field("subject");
    delivery.replies = replies(decision);
    delivery.musicPrompt = field("music_prompt").trimmed();
    delivery.placeName = placeName(decision);
    delivery.tripCheck = tripCheck(decision);
    delivery.workout = workout(decision);
    delivery.action = field("action");
    delivery.actionLabel = field("action_label");
    delivery.composeReason = field("reason");
    delivery.composeMind = field("mind_looked");
    delivery.composeMove = field("move");
    delivery.noticed = field("noticed");
    delivery.nameMe = field("name_me");
    auto delivering = deliver(delivery);
    const QString outcome = co_await std::move(delivering);
    log(QStringLiteral("spoke after ") + QString::number(toolCalls) + QStringLiteral(" tool call(s) -> ") + outcome);
    auto telling = status(QStringLiteral("Sent you: ") + field("title"), QString(), false);
    co_await std::move(telling);
    noteDeliveryOutcome(outcome);
    if (outcome == QLatin1String("reuse") || outcome == QLatin1String("style")) {
        ++m_wordRefusals;
        if (m_wordRefusals > 2) {
            log(QStringLiteral("refused on the words ") + QString::number(m_wordRefusals) +
                QStringLiteral(" times \u2014 back to the ordinary clock; it is out of new ways to say this"));
        } else {
            m_retryPendingSince = Clock::instance().now();
            log(QStringLiteral("refused on the words, not the person \u2014 trying again shortly (") +
                QString::number(m_wordRefusals) + QStringLiteral("/2)"));
        }
    } else if (outcome == QLatin1String("sent")) {
        m_wordRefusals = 0;
    }
    if (m_gateRetryAfterS) {
        const qint64 seconds = *m_gateRetryAfterS;
        m_nextCheckAt = Clock::instance().now().addSecs(seconds);
        m_gateRetryAfterS.reset();
        if (outcome != QLatin1String("sent")) {
            if (m_currentTrigger.startsWith(QLatin1String("held:")))
                m_heldTrigger = m_currentTrigger;
            else
                m_heldTrigger =
                    QStringLiteral("held:") + (m_currentTrigger.isEmpty() ? QStringLiteral("quiet") : m_currentTrigger);
            log(QStringLiteral("held by the gate for ") + QString::number(seconds) +
                QStringLiteral("s \u2014 will think again then (") + *m_heldTrigger + QLatin1Char(')'));
        }
    }
}

OrderedMap DesktopCompanion::deliveryBody(const Delivery &d) const {
    OrderedMap body{{QStringLiteral("host_id"), m_companionHostId},
                    {QStringLiteral("title"), d.title},
                    {QStringLiteral("body"), d.body},
                    {QStringLiteral("subject"), d.subject},
                    {QStringLiteral("trigger"), m_currentTrigger}};
    if (!d.replies.isEmpty())
        body.insert(QStringLiteral("replies"), d.replies);
    if (!d.musicPrompt.isEmpty())
        body.insert(QStringLiteral("music_prompt"), d.musicPrompt);
    if (d.placeName)
        body.insert(
            QStringLiteral("place_name"),
            QVariant::fromValue(OrderedMap{{QStringLiteral("id"), d.placeName->value(QStringLiteral("id"))},
                                           {QStringLiteral("guess"), d.placeName->value(QStringLiteral("guess"))}}));
    if (d.tripCheck)
        body.insert(QStringLiteral("trip_check"),
                    QVariant::fromValue(OrderedMap{{QStringLiteral("id"), d.tripCheck->value(QStringLiteral("id"))}}));
    body.insert(QStringLiteral("next_check_minutes"), d.minutes);
    body.insert(QStringLiteral("next_check_reason"), d.nextReason);
    const std::pair<const char *, QString> optional[] = {{"ask_agent", d.askAgent},
                                                         {"workout", d.workout},
                                                         {"action", d.action},
                                                         {"action_label", d.actionLabel},
                                                         {"compose_reason", d.composeReason},
                                                         {"compose_mind", d.composeMind},
                                                         {"compose_move", d.composeMove}};
    for (const auto &[key, value] : optional) {
        if (!value.isEmpty())
            body.insert(QLatin1String(key), value);
    }
    if (!d.nameMe.trimmed().isEmpty())
        body.insert(QStringLiteral("name_me"), d.nameMe.trimmed());
    if (!d.noticed.isEmpty())
        body.insert(QStringLiteral("noticed"), d.noticed);
    return body;
}

QCoro::Task<QString> DesktopCompanion::deliver(Delivery delivery) {
    if (!m_leaseHeld)
        co_return QStringLiteral("not_lease_holder");
    try {
        auto posting =
            postInOrder(QStringLiteral("/api/agent/companion/deliver"), deliveryBody(delivery), {}, kDeliverTimeoutMs);
        const ApiResponse response = co_await std::move(posting);
        if (response.statusCode != 200)
            co_return QStringLiteral("http_") + QString::number(response.statusCode);
        const std::optional<QVariant> decoded = response.json();
        if (!decoded)
            throw std::runtime_error("the delivery answer is not JSON");
        const QVariantMap body = mapOf(*decoded);
        const QString reason = isMap(*decoded) ? decisionText(body.value(QStringLiteral("reason"))) : QString();
        const QVariant retryValue = body.value(QStringLiteral("retry_after_s"));
        std::optional<qint64> retry;
        if (!isNull(retryValue)) {
            if (!isNumber(retryValue))
                throw std::runtime_error("retry_after_s is not a number");
            const qint64 whole = truncatedNumber(retryValue).value_or(0);
            if (whole >= 1)
                retry = whole;
        }
        m_gateRetryAfterS = retry;
        log(QStringLiteral("deliver \u2192 ") + reason +
            (retry ? QStringLiteral(" (retry in ") + QString::number(*retry / 60) + QStringLiteral("m)") : QString()));
        co_return reason;
    } catch (...) {
        log(QStringLiteral("deliver failed: ") + log::describe(std::current_exception()));
    }
    co_return QStringLiteral("error");
}

void DesktopCompanion::noteDeliveryOutcome(const QString &outcome) {
    if (outcome == QLatin1String("error") || outcome.startsWith(QLatin1String("http_"))) {
        ++m_deliverFailures;
        if (m_deliverFailures >= kMaxDeliverFailures) {
            log(QStringLiteral("deliver failed ") + QString::number(m_deliverFailures) +
                QStringLiteral(" times \u2014 releasing the lease so the server tier takes this user back. This host "
                               "is done for now."));
            spawn(stop());
        }
        return;
    }
    m_deliverFailures = 0;
}

void DesktopCompanion::noteBarrenThink() {
    ++m_barrenThinks;
    if (m_barrenThinks >= kMaxBarrenThinks) {
        log(QString::number(m_barrenThinks) +
            QStringLiteral(" thinks in a row reached no decision \u2014 releasing the "
                           "lease so the server tier takes this user back."));
        spawn(stop());
    }
}

} // namespace qm
