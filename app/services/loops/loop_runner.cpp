#include "services/loops/loop_runner.h"

#include "features/loops/model/time/activity_clock.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "services/agent/conversations/conversation_blocks_adapter.h"
#include "services/agent/loop/this_install.h"
#include "services/browser/social_post_browser.h"
#include "services/device/presence/device_presence.h"
#include "services/loops/run_context.h"

#include <algorithm>

namespace qm {

namespace {

const QString kLoopRunnerTag = QStringLiteral("loop-runner");

void loopRunnerLog(const QString &message) { log::debug(kLoopRunnerTag, message); }

const QStringList &loopRunnerCapabilityWords() {
    static const QStringList words{QStringLiteral("editors"), QStringLiteral("video_driver"), QStringLiteral("render"),
                                   QStringLiteral("linkedin_sponsor")};
    return words;
}

QVariantMap loopRunnerAgentTask(const Loop &card) { return card.agentTask.value_or(QVariantMap()); }

QVariantMap loopRunnerAuthorization(const Loop &card) {
    return mapOf(loopRunnerAgentTask(card).value(QStringLiteral("authorization")));
}

// The run's "updated_at", else the card's.
std::optional<LoopTime> loopRunnerTouchedAt(const Loop &card) {
    if (const auto runAt = card.runUpdatedAt())
        return runAt;
    return card.updatedAt;
}

qint64 loopRunnerMsSince(const LoopTime &then, const LoopTime &now) { return then.microsecondsTo(now) / 1000; }

bool loopRunnerRosterHas(const QmDevice &device, const QString &id) {
    return device.id == id || device.ids.contains(id);
}

} // namespace

// ---- RefusalBackoff -----------------------------------------------------------------

void RefusalBackoff::refused(const QString &cardId, const QString &signature, const LoopTime &now) {
    int count = 1;
    if (const auto it = m_entries.constFind(cardId); it != m_entries.constEnd() && it->signature == signature)
        count = it->count + 1;
    const qint64 delay = std::min(kBaseSeconds << std::min(count - 1, 16), m_capSeconds);
    m_entries.insert(cardId, Refused{signature, count, now.addSeconds(delay)});
}

bool RefusalBackoff::mayTry(const QString &cardId, const QString &signature, const LoopTime &now) {
    const auto it = m_entries.constFind(cardId);
    if (it == m_entries.constEnd())
        return true;
    if (it->signature != signature) {
        m_entries.remove(cardId);
        return true;
    }
    return now >= it->until;
}

void RefusalBackoff::retainOnly(const QStringList &cardIds) {
    const QSet<QString> keep(cardIds.begin(), cardIds.end());
    m_entries.removeIf([&keep](const auto &entry) { return !keep.contains(entry.key()); });
}

std::optional<LoopTime> RefusalBackoff::until(const QString &cardId) const {
    const auto it = m_entries.constFind(cardId);
    if (it == m_entries.constEnd())
        return std::nullopt;
    return it->until;
}

// ---- the runner ---------------------------------------------------------------------

LoopRunner::LoopRunner()
    : m_repository(std::make_unique<LoopsRepository>()), m_protocol(&RunProtocolClient::instance()) {
    m_hooks.fetchBrowserChats = []() -> QCoro::Task<QStringList> {
        LoopsRepository repository;
        auto reading = repository.openBrowserChats(DevicePresence::id());
        const QStringList chats = co_await std::move(reading);
        co_return chats;
    };
    m_hooks.hostsEditors = []() { return ThisInstall::thisInstallHostsEditors(); };
    m_hooks.devices = []() { return DevicePresence::instance().devices(); };
    m_hooks.identity = []() { return qMakePair(DevicePresence::id(), DevicePresence::machineId()); };
    m_hooks.capabilities = []() { return ThisInstall::thisInstallCan(); };
    m_hooks.executorIdentity = []() { return DevicePresence::executorIdentity(); };
    m_hooks.matchesSelector = [](const QString &selector) { return DevicePresence::matchesSelector(selector); };
    m_hooks.canPost = [](QStringList platforms) { return SocialPostBrowser::canPost(std::move(platforms)); };
    installRunHooks();
}

LoopRunner::~LoopRunner() = default;

int LoopRunner::live() const {
    int count = 0;
    for (const auto &run : m_runs) {
        if (!run->cancel->isCancelled())
            ++count;
    }
    return count;
}

void LoopRunner::retainBackoffFor(const QStringList &cardIds) {
    m_refusals.retainOnly(cardIds);
    m_unreachable.retainOnly(cardIds);
    const QSet<QString> keep(cardIds.begin(), cardIds.end());
    m_notForMe.removeIf([&keep](const auto &entry) { return !keep.contains(entry.key()); });
}

// ---- readings of a card -------------------------------------------------------------

QString LoopRunner::claimSignature(const Loop &card) {
    const QString status = card.runStatus();
    const auto runUpdated = LoopTime::read(card.runMap().value(QStringLiteral("updated_at")));
    return QStringList{card.updatedAt ? card.updatedAt->text() : QString(),
                       status.isEmpty() ? QStringLiteral("null") : status, card.runClaimId(), card.runExecutorDevice(),
                       runUpdated ? runUpdated->text() : QString()}
        .join(QLatin1Char('|'));
}

QVariantMap LoopRunner::claimExecutor(const QVariantMap &identity, const QStringList &words) {
    QVariantMap executor = identity;
    executor.insert(QStringLiteral("can"), QStringList(words));
    return executor;
}

std::optional<LoopTime> LoopRunner::retryAtOf(const QVariant &run) {
    const QVariant value = mapOf(run).value(QStringLiteral("retry_at"));
    if (value.typeId() == QMetaType::QString)
        return LoopTime::parse(value.toString().trimmed());
    if (value.typeId() == QMetaType::QDateTime)
        return LoopTime::read(value);
    if (isNumber(value)) {
        double number = value.toDouble();
        if (number < 1'000'000'000'000.0)
            number *= 1000;
        return LoopTime::fromMilliseconds(qRound64(number));
    }
    return LoopTime::read(value);
}

QStringList LoopRunner::neededCapabilities(const Loop &card) {
    const QVariant needed = loopRunnerAgentTask(card).value(QStringLiteral("requires"));
    QStringList out;
    if (!isList(needed))
        return out;
    for (const QVariant &item : listOf(needed)) {
        const QString word = scalarText(item).trimmed();
        if (loopRunnerCapabilityWords().contains(word))
            out.append(word);
    }
    return out;
}

QString LoopRunner::missingCapability(const Loop &card, const QStringList &offered) {
    for (const QString &word : neededCapabilities(card)) {
        if (!offered.contains(word))
            return word;
    }
    return {};
}

bool LoopRunner::isApprovedPostCard(const Loop &card) {
    if (!card.id.startsWith(QLatin1String("lp_post_")) && !card.id.startsWith(QLatin1String("lp_act_")))
        return false;
    const QVariant auth = loopRunnerAgentTask(card).value(QStringLiteral("authorization"));
    if (!isMap(auth) || stringText(mapOf(auth).value(QStringLiteral("publish"))) != QLatin1String("auto"))
        return false;
    const QVariant needed = loopRunnerAgentTask(card).value(QStringLiteral("requires"));
    if (!isList(needed))
        return false;
    for (const QVariant &item : listOf(needed)) {
        const QString word = scalarText(item);
        if (word == QLatin1String("browseros") || word == QLatin1String("stories"))
            return true;
    }
    return false;
}

std::optional<QVariantMap> LoopRunner::approvedPost(const Loop &card) {
    const QVariant post = loopRunnerAgentTask(card).value(QStringLiteral("post"));
    if (!isMap(post))
        return std::nullopt;
    return mapOf(post);
}

std::optional<bool> LoopRunner::productionModeFor(const Loop &card) {
    if (stringText(card.context.value(QStringLiteral("plan_kind"))) == QLatin1String("posts") ||
        isApprovedPostCard(card))
        return false;
    return std::nullopt;
}

bool LoopRunner::drivesVideoCard(const Loop &card, const QVariantMap &claimRecord) {
    return neededCapabilities(card).contains(QStringLiteral("video_driver")) || drivesVideo(claimRecord);
}

bool LoopRunner::isProductionCard(const Loop &card, const QVariantMap &claimRecord) {
    if (drivesVideoCard(card, claimRecord))
        return false;
    const QVariant generation = loopRunnerAuthorization(card).value(QStringLiteral("generation"));
    return isMap(loopRunnerAgentTask(card).value(QStringLiteral("series"))) ||
           (generation.typeId() == QMetaType::Bool && generation.toBool()) || isVideoEpisode(claimRecord);
}

bool LoopRunner::runsAsCoordinator(const Loop &card, const QVariantMap &claimRecord) {
    return isProductionCard(card, claimRecord) || drivesVideoCard(card, claimRecord) ||
           (isApprovedPostCard(card) && !approvedPost(card));
}

bool LoopRunner::needsEditorWork(const Loop &card) {
    const std::optional<bool> production = productionModeFor(card);
    if (production.has_value() && !*production)
        return false;
    if (drivesVideoCard(card))
        return false;
    if (isProductionCard(card))
        return true;
    if (card.sourceRef.startsWith(QLatin1String("series:")))
        return true;
    if (loopRunnerAgentTask(card).contains(QStringLiteral("guided")) || card.mediaType == QLatin1String("video"))
        return true;
    return card.runHasEditorResultsReady();
}

bool LoopRunner::isScheduledWork(const Loop &card) {
    return card.sourceRef.startsWith(QLatin1String("series:")) ||
           isMap(loopRunnerAgentTask(card).value(QStringLiteral("series"))) || card.repeats() || card.dueAt.has_value();
}

QString LoopRunner::answeredOnOf(const Loop &card) {
    return scalarText(card.runMap().value(QStringLiteral("answered_on"))).trimmed();
}

bool LoopRunner::answeredHere(const Loop &card, const QString &deviceId) {
    const QString id = deviceId.trimmed();
    return !id.isEmpty() && id == answeredOnOf(card);
}

bool LoopRunner::leaveToBrowserTab(const Loop &card, const QStringList &openBrowserChats, const LoopTime &now,
                                   const QString &openConversationId, const QString &deviceId) {
    const QString key = ConversationBlocksAdapter::conversationIdFor(card.runConversationId());
    if (key.isEmpty() || isScheduledWork(card) || answeredHere(card, deviceId))
        return false;
    if (ConversationBlocksAdapter::conversationIdFor(openConversationId.trimmed()) == key)
        return false;
    const std::optional<LoopTime> touched = loopRunnerTouchedAt(card);
    if (!touched || loopRunnerMsSince(*touched, now) >= kBrowserTabFreshMs)
        return false;
    for (const QString &chat : openBrowserChats) {
        if (ConversationBlocksAdapter::conversationIdFor(chat.trimmed()) == key)
            return true;
    }
    return false;
}

bool LoopRunner::leaveToAnsweringDevice(const Loop &card, const LoopTime &now, const QList<QmDevice> &roster,
                                        const QString &deviceId) {
    const QString answeredOn = answeredOnOf(card);
    if (answeredOn.isEmpty() || answeredOn == deviceId.trimmed())
        return false;
    std::optional<LoopTime> answeredAt = LoopTime::read(card.runMap().value(QStringLiteral("answered_on_at")));
    if (!answeredAt)
        answeredAt = card.runUpdatedAt();
    if (!answeredAt || loopRunnerMsSince(*answeredAt, now) >= kAnsweringDeviceFreshMs)
        return false;
    if (answeredOn.startsWith(QLatin1String("web:")))
        return true;
    return std::any_of(roster.begin(), roster.end(), [&answeredOn](const QmDevice &device) {
        return loopRunnerRosterHas(device, answeredOn) && device.form == QLatin1String("desktop") &&
               device.canCoordinateActivity();
    });
}

std::optional<QmDevice> LoopRunner::pickedElsewhere(const QList<QmDevice> &roster, const QString &deviceId,
                                                    const QString &machineId) {
    for (const QmDevice &device : roster) {
        if (!device.kinds.contains(QStringLiteral("turn")))
            continue;
        if (!device.isThisMachine(deviceId, machineId) && device.form == QLatin1String("desktop") &&
            device.canCoordinateActivity())
            return device;
        return std::nullopt;
    }
    return std::nullopt;
}

bool LoopRunner::leaveToPickedDesktop(const Loop &card, const LoopTime &now, const QList<QmDevice> &roster,
                                      const QString &deviceId, const QString &machineId) {
    if (!card.runExecutorDevice().isEmpty())
        return false;
    const std::optional<LoopTime> touched = loopRunnerTouchedAt(card);
    if (!touched || loopRunnerMsSince(*touched, now) >= kPickedDesktopFreshMs)
        return false;
    if (answeredHere(card, deviceId))
        return false;
    const bool editorWork = needsEditorWork(card);
    const QString answeredOn = answeredOnOf(card);
    if (!answeredOn.isEmpty()) {
        for (const QmDevice &device : roster) {
            if (!loopRunnerRosterHas(device, answeredOn))
                continue;
            if (device.isThisMachine(deviceId, machineId))
                return false;
            if (device.form == QLatin1String("desktop") && device.canCoordinateActivity())
                return !editorWork || device.opensEditors();
        }
    }
    const std::optional<QmDevice> picked = pickedElsewhere(roster, deviceId, machineId);
    if (!picked)
        return false;
    return !editorWork || picked->opensEditors();
}

// ---- taking queued work -------------------------------------------------------------

QCoro::Task<bool> LoopRunner::leftToBrowserTab(Loop card, LoopTime now) {
    QString deviceId;
    if (!answeredOnOf(card).isEmpty()) {
        try {
            deviceId = m_hooks.identity().first;
        } catch (...) {
            deviceId.clear();
        }
    }
    if (!leaveToBrowserTab(card, QStringList{card.runConversationId()}, now, openConversationId(), deviceId))
        co_return false;
    QStringList chats;
    if (m_browserChatsCache && loopRunnerMsSince(m_browserChatsCache->first, now) < kBrowserChatsCacheMs) {
        chats = m_browserChatsCache->second;
    } else {
        auto fetching = m_hooks.fetchBrowserChats();
        chats = co_await std::move(fetching);
        m_browserChatsCache = qMakePair(now, chats);
    }
    const bool left = leaveToBrowserTab(card, chats, now, openConversationId(), deviceId);
    if (left)
        loopRunnerLog(card.id + QStringLiteral(": its chat is open in a browser tab; leaving it to that tab for now"));
    co_return left;
}

bool LoopRunner::leftToAnsweringDevice(const Loop &card, const LoopTime &now) {
    try {
        const bool left = leaveToAnsweringDevice(card, now, m_hooks.devices(), m_hooks.identity().first);
        if (left)
            loopRunnerLog(card.id + QStringLiteral(": answered on another device; leaving it to that one for now"));
        return left;
    } catch (...) {
        return false;
    }
}

bool LoopRunner::leftToPickedDesktop(const Loop &card, const LoopTime &now) {
    try {
        const auto [deviceId, machineId] = m_hooks.identity();
        const bool left = leaveToPickedDesktop(card, now, m_hooks.devices(), deviceId, machineId);
        if (left)
            loopRunnerLog(card.id +
                          QStringLiteral(": the server picked another computer for it; leaving it there for now"));
        return left;
    } catch (...) {
        return false;
    }
}

QCoro::Task<bool> LoopRunner::drainQueued(Loop card) {
    const QString cardId = card.id;
    if (card.runOwnedByEditor())
        co_return false;
    if (m_claimByCard.contains(cardId) || m_claiming.contains(cardId))
        co_return false;
    if (const auto retryAt = retryAtOf(card.runMap()); retryAt && *retryAt > ActivityClock::now())
        co_return false;
    const QString executor = card.runExecutorDevice();
    if (!executor.isEmpty() && !m_hooks.matchesSelector(executor))
        co_return false;
    if (!hasCapacity())
        co_return false;

    if (isApprovedPostCard(card)) {
        QStringList platforms;
        for (const QVariant &item : listOf(loopRunnerAuthorization(card).value(QStringLiteral("platforms")))) {
            const QString platform = scalarText(item).toLower();
            if (platform != QLatin1String("whatsapp") && platform != QLatin1String("quillmere"))
                platforms.append(platform);
        }
        if (!platforms.isEmpty()) {
            auto asking = m_hooks.canPost(platforms);
            const bool canPost = co_await std::move(asking);
            if (!canPost)
                co_return false;
        }
    }
    if (needsEditorWork(card)) {
        auto asking = m_hooks.hostsEditors();
        const bool hosts = co_await std::move(asking);
        if (!hosts)
            co_return false;
    }
    std::optional<QStringList> words;
    if (!neededCapabilities(card).isEmpty()) {
        auto asking = m_hooks.capabilities();
        words = co_await std::move(asking);
        if (!missingCapability(card, *words).isEmpty())
            co_return false;
    }

    const LoopTime now = ActivityClock::now();
    auto tabbing = leftToBrowserTab(card, now);
    const bool leftToTab = co_await std::move(tabbing);
    if (leftToTab || leftToAnsweringDevice(card, now) || leftToPickedDesktop(card, now))
        co_return false;

    if (!words) {
        auto asking = m_hooks.capabilities();
        words = co_await std::move(asking);
    }
    const QString signature = claimSignature(card);
    const QString claimKey = signature + QLatin1Char('|') + words->join(QLatin1Char(','));
    if (m_notForMe.contains(cardId) && m_notForMe.value(cardId) == claimKey)
        co_return false;
    if (!m_refusals.mayTry(cardId, signature, now) || !m_unreachable.mayTry(cardId, signature, now))
        co_return false;

    m_claiming.insert(cardId);
    ClaimResult result;
    try {
        auto claiming = m_protocol->claim(cardId, claimExecutor(m_hooks.executorIdentity(), *words));
        result = co_await std::move(claiming);
    } catch (...) {
        m_claiming.remove(cardId);
        throw;
    }
    m_claiming.remove(cardId);

    if (result.answer != RunAsk::granted && result.isNotForMe()) {
        m_notForMe.insert(cardId, claimKey);
        loopRunnerLog(cardId + QStringLiteral(": not for this computer now (") + result.reason + QLatin1Char(')'));
        co_return false;
    }
    if (result.answer == RunAsk::granted && result.claim) {
        m_refusals.clear(cardId);
        m_unreachable.clear(cardId);
        auto run = std::make_shared<Run>(cardId, result.claim->claimId(), result.claim->accountId);
        m_runs.insert(run->claimId, run);
        m_claimByCard.insert(cardId, run->claimId);
        auto executing = execute(run, *result.claim);
        co_await std::move(executing);
        co_return true;
    }
    if (result.answer == RunAsk::refused)
        m_refusals.refused(cardId, signature, now);
    else
        m_unreachable.refused(cardId, signature, now);
    co_return false;
}

} // namespace qm
