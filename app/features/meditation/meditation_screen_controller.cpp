#include "features/meditation/meditation_screen_controller.h"

#include "common/storage_prefs/storage_prefs.h"
#include "common/text/time_text.h"
#include "features/main/controller/home_controller.h"
#include "features/meditation/meditation_audio_source.h"
#include "features/meditation/meditation_choices.h"
#include "features/meditation/meditation_playback.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/services.h"
#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "services/meditation/meditation_service.h"
#include "services/meditation/meditation_stream.h"

#include <QFileInfo>
#include <QPointer>

#include <algorithm>

namespace qm {

namespace {

QString meditationUid() {
    const auto user = platform::Platform::instance().auth().currentUser();
    return user ? user->uid : QString();
}

// The service says what went wrong as "Error: <why>"; "" when its status is not a failure.
QString failureReason(const QString &status) {
    return status.startsWith(QLatin1String("Error: ")) ? status.mid(7) : QString();
}

} // namespace

MeditationScreenController::MeditationScreenController(QObject *parent)
    : QObject(parent), m_service(MeditationService::ensureRegistered()), m_minutes(meditation::kDefaultMinutes),
      m_playback(new MeditationPlayback(m_service, this)) {
    connect(&m_messageTimer, &Timer::timeout, this, [this] { showMessage(QString(), QString()); });
    connect(m_service.get(), &MeditationService::historyChanged, this, [this] {
        QVariantList items;
        const QDateTime now = Clock::instance().now();
        for (const MeditationHistoryItem &item : m_service->history()) {
            items << QVariantMap{{QStringLiteral("id"), item.docId},
                                 {QStringLiteral("title"), item.title},
                                 {QStringLiteral("date"), item.createdAt ? item.createdAt->toLocalTime() : QVariant()},
                                 {QStringLiteral("dateText"), formatDate(item.createdAt, now)}};
        }
        // The same list again keeps the cards on screen as they are.
        if (items == m_history)
            return;
        m_history = items;
        Q_EMIT historyChanged();
    });
    connect(m_playback, &MeditationPlayback::loadingFinished, this, &MeditationScreenController::endLoading);
    connect(m_playback, &MeditationPlayback::failed, this,
            [this](const QString &text) { showMessage(QStringLiteral("Error"), text); });
}

MeditationScreenController::~MeditationScreenController() = default;

std::shared_ptr<MeditationAudioSource> MeditationScreenController::audioSource() const {
    return m_playback->audioSource();
}

void MeditationScreenController::setMinutes(int minutes) {
    const int clamped = std::clamp(minutes, meditation::kMinMinutes, meditation::kMaxMinutes);
    if (clamped == m_minutes)
        return;
    m_minutes = clamped;
    Q_EMIT choiceChanged();
}

QString MeditationScreenController::sessionLabel() const { return meditation::sessionLabel(m_minutes); }
bool MeditationScreenController::canShorten() const { return m_minutes > meditation::kMinMinutes; }
bool MeditationScreenController::canLengthen() const { return m_minutes < meditation::kMaxMinutes; }
int MeditationScreenController::focusLimit() { return meditation::kFocusLimit; }

void MeditationScreenController::setFocusText(const QString &text) {
    const QString kept = text.left(meditation::kFocusLimit);
    if (kept == m_focusText)
        return;
    m_focusText = kept;
    Q_EMIT choiceChanged();
}

void MeditationScreenController::openDialog() {
    // Nobody signed in: the dialog stays closed and the person is asked to sign in.
    if (meditationUid().isEmpty()) {
        showMessage(QStringLiteral("Error"), QStringLiteral("Please login to generate meditation"));
        return;
    }
    m_minutes = meditation::kDefaultMinutes;
    m_focusText.clear();
    m_dialogOpen = true;
    Q_EMIT choiceChanged();
    Q_EMIT stateChanged();
}

void MeditationScreenController::cancelDialog() {
    m_dialogOpen = false;
    Q_EMIT stateChanged();
}

void MeditationScreenController::stepMinutes(int delta) { setMinutes(m_minutes + delta); }

void MeditationScreenController::updateFromPosition(double dx, double dy) {
    setMinutes(meditation::dialMinutes(dx, dy));
}

void MeditationScreenController::dismissMessage() { showMessage(QString(), QString()); }

void MeditationScreenController::showMessage(const QString &title, const QString &text, qint64 hideAfterMs) {
    m_messageTitle = title;
    m_message = text;
    m_messageTimer.stop();
    if (hideAfterMs > 0 && !text.isEmpty())
        m_messageTimer.start(hideAfterMs);
    Q_EMIT stateChanged();
}

void MeditationScreenController::endLoading() {
    m_loading = false;
    m_loadingMessage.clear();
    Q_EMIT stateChanged();
}

void MeditationScreenController::backToDashboard() {
    m_playback->setInSession(false);
    m_playback->setAwaitingStream(false);
    endLoading();
}

QCoro::Task<QVariantMap> MeditationScreenController::getJournalData(QString uid, QVariantList entries) {
    // The avatar's profile from the home controller (an empty map when it knows no
    // avatar); when it cannot be asked, the user document's whole "currentAvatar".
    if (const auto home = Services::instance().tryFind<HomeController>()) {
        try {
            auto asking = home->getCurrentAvatar();
            const std::optional<QVariantMap> avatar = co_await std::move(asking);
            co_return meditation::journalData(entries, avatar);
        } catch (const std::exception &) {
        }
    }
    QVariantMap data = meditation::journalData(entries, std::nullopt);
    try {
        auto reading =
            platform::Platform::instance().documents().get(platform::DocumentReference(QStringLiteral("users/") + uid));
        const platform::DocumentSnapshot user = co_await std::move(reading);
        data.insert(QStringLiteral("avatar"), user.data.value(QStringLiteral("currentAvatar")).toMap());
    } catch (const std::exception &) {
        data = {{QStringLiteral("entries"), QVariantList()},
                {QStringLiteral("avatar"), QVariantMap{{QStringLiteral("name"), QStringLiteral("User")}}}};
    }
    co_return data;
}

void MeditationScreenController::generate() { spawn(generateNewMeditation()); }

QCoro::Task<void> MeditationScreenController::generateNewMeditation() {
    const std::weak_ptr<int> alive = m_alive;
    const QString uid = meditationUid();
    m_dialogOpen = false;
    Q_EMIT stateChanged();
    if (uid.isEmpty()) {
        showMessage(QStringLiteral("Error"), QStringLiteral("Please login to generate meditation"));
        co_return;
    }
    const int minutes = m_minutes;
    const std::optional<QString> focus = meditation::focusPrompt(m_focusText);
    m_loading = true;
    m_loadingMessage = QStringLiteral("Analyzing your journal entries...");
    m_messageTitle.clear();
    m_message.clear();
    m_playback->setInSession(true);
    Q_EMIT stateChanged();

    QVariantList entries;
    try {
        auto reading = StoragePrefs::readJournalByAvatar();
        const QVariantList analyses = co_await std::move(reading);
        entries = meditation::journalEntries(analyses, Clock::instance().now());
    } catch (const std::exception &) {
        entries.clear();
    }
    if (alive.expired())
        co_return;
    QVariantMap data;
    if (!entries.isEmpty()) {
        auto gathering = getJournalData(uid, entries);
        data = co_await std::move(gathering);
        if (alive.expired())
            co_return;
    }
    if (data.value(QStringLiteral("entries")).toList().isEmpty()) {
        backToDashboard();
        showMessage(QStringLiteral("No Journal Entries"),
                    QStringLiteral("Make a few journal entries to get started on your meditation journey"),
                    kNoEntriesMessageMs);
        co_return;
    }
    m_loadingMessage = QStringLiteral("Creating personalized %1-minute meditation...").arg(minutes);
    Q_EMIT stateChanged();
    auto generating = m_service->generateMeditationStream(uid, data, minutes, focus);
    const std::optional<MeditationGenerationResult> result = co_await std::move(generating);
    if (alive.expired())
        co_return;
    if (!result) {
        backToDashboard();
        const QString why = failureReason(m_service->statusMessage());
        showMessage(QString(), why.isEmpty() ? QStringLiteral("The meditation could not be made.") : why);
        co_return;
    }
    m_loadingMessage = QStringLiteral("Downloading meditation audio...");
    Q_EMIT stateChanged();
    const QString id = result->session.docId;
    const std::weak_ptr<MeditationService> service = m_service;
    const QPointer<MeditationPlayback> playback = m_playback;
    auto source = MeditationAudioSource::create(
        result->response, m_service->audioCacheFile(id).value_or(QString()),
        [service] {
            const auto s = service.lock();
            return s && s->generationComplete();
        },
        [service, playback, uid, id]() -> QCoro::Task<void> {
            if (const auto s = service.lock()) {
                s->markAudioDownloadComplete(id);
                spawn(s->fetchTimestampsAfterStreaming(uid, id, true));
            }
            if (playback)
                co_await playback->swapToCachedFile();
        },
        [service, uid, id] {
            if (const auto s = service.lock())
                spawn(s->fetchTimestampsAfterStreaming(uid, id, true));
        });
    m_sessionTitle = result->session.title;
    m_service->setCurrentSession(result->session);
    m_playback->setAwaitingStream(true);
    m_playback->adoptSource(source);
    endLoading();
    auto loading = m_playback->loadSession(result->session, source);
    co_await std::move(loading);
    if (alive.expired())
        co_return;
    m_playback->setAwaitingStream(false);
}

void MeditationScreenController::refreshHistory() { spawn(loadHistory()); }

QCoro::Task<void> MeditationScreenController::loadHistory() {
    const QString uid = meditationUid();
    if (uid.isEmpty())
        co_return;
    const std::weak_ptr<int> alive = m_alive;
    m_historyLoading = true;
    Q_EMIT historyChanged();
    try {
        auto fetching = m_service->fetchHistory(uid);
        co_await std::move(fetching);
    } catch (const std::exception &) {
        // A failed read leaves the list as it was.
    }
    if (alive.expired())
        co_return;
    m_historyLoading = false;
    Q_EMIT historyChanged();
}

void MeditationScreenController::openHistoryItem(const QString &id) { spawn(openHistoryItemAndWait(id)); }

QCoro::Task<void> MeditationScreenController::openHistoryItemAndWait(QString id) {
    const std::weak_ptr<int> alive = m_alive;
    const QString uid = meditationUid();
    if (uid.isEmpty()) {
        showMessage(QStringLiteral("Error"), QStringLiteral("Please login to access meditations"));
        co_return;
    }
    std::optional<MeditationHistoryItem> item;
    for (const MeditationHistoryItem &candidate : m_service->history()) {
        if (candidate.docId == id)
            item = candidate;
    }
    if (!item)
        co_return;
    auto looking = m_service->getCachedAudioPath(id);
    const std::optional<QString> cached = co_await std::move(looking);
    if (alive.expired())
        co_return;
    if (!cached || !QFileInfo(*cached).isFile()) {
        m_replayItem = item;
        Q_EMIT stateChanged();
        co_return;
    }
    m_loading = true;
    m_loadingMessage = QStringLiteral("Loading session...");
    m_playback->setInSession(true);
    Q_EMIT stateChanged();
    QString failure;
    try {
        auto asking = m_service->getSessionDetails(uid, id);
        std::optional<MeditationSession> details = co_await std::move(asking);
        if (alive.expired())
            co_return;
        if (!details)
            throw std::runtime_error("Could not load session details");
        MeditationSession session = details->copyWith({.audioPath = *cached});
        if (session.wordTimestamps.isEmpty()) {
            m_loadingMessage = QStringLiteral("Loading transcript...");
            Q_EMIT stateChanged();
            auto reading = m_service->getCachedTimestamps(id);
            const QList<WordTimestamp> words = co_await std::move(reading);
            if (alive.expired())
                co_return;
            if (!words.isEmpty()) {
                session.wordTimestamps = words;
            } else {
                m_service->setCurrentSession(session);
                auto polling = m_service->fetchTimestampsAfterStreaming(uid, id);
                co_await std::move(polling);
                if (alive.expired())
                    co_return;
                const auto &current = m_service->currentSession();
                if (current && current->docId == id && !current->wordTimestamps.isEmpty())
                    session = current->copyWith({.audioPath = *cached});
            }
        }
        m_sessionTitle = session.title;
        auto loading = m_playback->loadSession(session);
        co_await std::move(loading);
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    if (alive.expired() || failure.isEmpty())
        co_return;
    backToDashboard();
    showMessage(QStringLiteral("Error"), QStringLiteral("Failed to load session: ") + failure);
}

void MeditationScreenController::answerReplay(bool regenerate) {
    const std::optional<MeditationHistoryItem> item = std::exchange(m_replayItem, std::nullopt);
    Q_EMIT stateChanged();
    if (regenerate && item)
        spawn(replayAndWait(*item));
}

QCoro::Task<void> MeditationScreenController::replayAndWait(MeditationHistoryItem item) {
    const std::weak_ptr<int> alive = m_alive;
    const QString uid = meditationUid();
    if (uid.isEmpty()) {
        showMessage(QStringLiteral("Error"), QStringLiteral("Please login to replay meditations"));
        co_return;
    }
    m_loading = true;
    m_loadingMessage = QStringLiteral("Regenerating meditation audio...");
    m_playback->setInSession(true);
    Q_EMIT stateChanged();
    QString failure;
    try {
        auto replaying = m_service->replayMeditation(item.docId, uid);
        const std::optional<MeditationSession> session = co_await std::move(replaying);
        if (alive.expired())
            co_return;
        if (!session) {
            // The service's own status stays in its log; the person gets the plain line.
            qDebug().noquote() << "MeditationScreen: the replay of" << item.docId
                               << "gave no audio:" << m_service->statusMessage();
            throw std::runtime_error("Could not regenerate meditation audio");
        }
        m_sessionTitle = session->title;
        auto loading = m_playback->loadSession(*session);
        co_await std::move(loading);
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    if (alive.expired() || failure.isEmpty())
        co_return;
    backToDashboard();
    showMessage(QStringLiteral("Error"), QStringLiteral("Failed to replay meditation: ") + failure);
}

QString MeditationScreenController::formatDate(const std::optional<QDateTime> &time, const QDateTime &now) {
    if (!time)
        return QString();
    const QDateTime local = time->toLocalTime();
    const qint64 days = local.date().daysTo(now.toLocalTime().date());
    if (days == 0)
        return clockPart(local.time());
    if (days == 1)
        return QStringLiteral("Yesterday");
    if (days >= 2 && days <= 6)
        return QStringLiteral("%1 days ago").arg(days);
    return QStringLiteral("%1/%2/%3").arg(local.date().day()).arg(local.date().month()).arg(local.date().year());
}

} // namespace qm
