#include "features/meditation/meditation_screen_controller.h"

#include "common/storage_prefs/storage_prefs.h"
#include "features/meditation/meditation_audio_source.h"
#include "features/meditation/meditation_choices.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "platform/auth/auth_service.h"
#include "platform/platform.h"
#include "services/meditation/meditation_service.h"
#include "services/meditation/meditation_stream.h"

#include <algorithm>

namespace qm {

namespace {

QString meditationUid() {
    const auto user = platform::Platform::instance().auth().currentUser();
    return user ? user->uid : QString();
}

} // namespace

MeditationScreenController::MeditationScreenController(QObject *parent)
    : QObject(parent), m_service(MeditationService::ensureRegistered()), m_minutes(meditation::kDefaultMinutes) {
    connect(m_service.get(), &MeditationService::historyChanged, this, [this] {
        QVariantList items;
        for (const MeditationHistoryItem &item : m_service->history()) {
            items << QVariantMap{{QStringLiteral("id"), item.docId},
                                 {QStringLiteral("title"), item.title},
                                 {QStringLiteral("date"), item.createdAt ? item.createdAt->toLocalTime() : QVariant()}};
        }
        m_history = items;
        Q_EMIT historyChanged();
    });
}

MeditationScreenController::~MeditationScreenController() {
    if (m_source)
        spawn(m_source->dispose());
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

void MeditationScreenController::touchDial(double dx, double dy) { setMinutes(meditation::dialMinutes(dx, dy)); }

void MeditationScreenController::dismissMessage() { showMessage(QString(), QString()); }

void MeditationScreenController::showMessage(const QString &title, const QString &text) {
    m_messageTitle = title;
    m_message = text;
    Q_EMIT stateChanged();
}

void MeditationScreenController::endLoading() {
    m_loading = false;
    m_loadingMessage.clear();
    Q_EMIT stateChanged();
}

void MeditationScreenController::generate() { spawn(generateAndWait()); }

QCoro::Task<void> MeditationScreenController::generateAndWait() {
    const std::weak_ptr<int> alive = m_alive;
    const QString uid = meditationUid();
    m_dialogOpen = false;
    Q_EMIT stateChanged();
    if (uid.isEmpty()) {
        showMessage(QString(), QStringLiteral("Please login to generate meditation"));
        co_return;
    }
    const int minutes = m_minutes;
    const std::optional<QString> focus = meditation::focusPrompt(m_focusText);
    m_loading = true;
    m_loadingMessage = QStringLiteral("Analyzing your journal entries...");
    m_messageTitle.clear();
    m_message.clear();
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
    if (entries.isEmpty()) {
        endLoading();
        showMessage(QStringLiteral("No Journal Entries"),
                    QStringLiteral("Make a few journal entries to get started on your meditation journey"));
        co_return;
    }
    m_loadingMessage = QStringLiteral("Creating personalized %1-minute meditation...").arg(minutes);
    Q_EMIT stateChanged();
    auto generating =
        m_service->generateMeditationStream(uid, meditation::journalData(entries, std::nullopt), minutes, focus);
    const std::optional<MeditationGenerationResult> result = co_await std::move(generating);
    if (alive.expired())
        co_return;
    if (!result) {
        endLoading();
        // The service says what went wrong as "Error: <why>".
        QString why = m_service->statusMessage();
        if (why.startsWith(QLatin1String("Error: ")))
            why = why.mid(7);
        showMessage(QString(), why.isEmpty() ? QStringLiteral("The meditation could not be made.") : why);
        co_return;
    }
    m_loadingMessage = QStringLiteral("Downloading meditation audio...");
    Q_EMIT stateChanged();
    const QString id = result->session.docId;
    const std::weak_ptr<MeditationService> service = m_service;
    if (m_source)
        spawn(m_source->dispose());
    m_source = MeditationAudioSource::create(
        result->response, m_service->audioCacheFile(id).value_or(QString()),
        [service] {
            const auto s = service.lock();
            return s && s->generationComplete();
        },
        [service, uid, id]() -> QCoro::Task<void> {
            if (const auto s = service.lock()) {
                s->markAudioDownloadComplete(id);
                spawn(s->fetchTimestampsAfterStreaming(uid, id, true));
            }
            co_return;
        },
        [service, uid, id] {
            if (const auto s = service.lock())
                spawn(s->fetchTimestampsAfterStreaming(uid, id, true));
        });
    m_sessionTitle = result->session.title;
    m_awaitingStream = true;
    endLoading();
}

void MeditationScreenController::refreshHistory() { spawn(loadHistory()); }

QCoro::Task<void> MeditationScreenController::loadHistory() {
    const QString uid = meditationUid();
    if (uid.isEmpty())
        co_return;
    auto fetching = m_service->fetchHistory(uid);
    co_await std::move(fetching);
}

} // namespace qm
