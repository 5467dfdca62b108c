#include "features/meditation/meditation_playback.h"

#include "features/main/controller/home_controller.h"
#include "features/meditation/meditation_audio_source.h"
#include "features/meditation/meditation_stream_bridge.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/services.h"
#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "services/meditation/meditation_service.h"
#include "services/music/player/player_engine.h"

#include <QDebug>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <stdexcept>

namespace qm {

namespace {

MeditationPlayback::EngineFactory &engineFactory() {
    static MeditationPlayback::EngineFactory factory;
    return factory;
}

QString signedInUid() {
    const auto user = platform::Platform::instance().auth().currentUser();
    return user ? user->uid : QString();
}

bool isPauseMarker(const QString &word) {
    return word.startsWith(QLatin1String("[pause:")) && word.endsWith(QLatin1Char(']'));
}

// Ends gate with the source's ready signal (true), or its failure.
QCoro::Task<void> forwardReady(QCoro::Task<void> ready, Completer<bool> gate) {
    try {
        co_await std::move(ready);
        gate.complete(true);
    } catch (...) {
        gate.completeError(std::current_exception());
    }
}

// Both counts move by the same amount in one commit: the user document's copy and,
// when it exists, the avatar's own document, which an avatar switch copies back over
// "currentAvatar".
QCoro::Task<void> addHours(platform::Transaction &transaction, platform::DocumentReference user,
                           platform::DocumentReference avatar, double hours) {
    const platform::DocumentSnapshot avatarDoc = co_await transaction.get(avatar);
    transaction.update(user,
                       {{QStringLiteral("currentAvatar.meditation_hours"), platform::FieldValue::increment(hours)}});
    if (avatarDoc.exists)
        transaction.update(avatar, {{QStringLiteral("meditation_hours"), platform::FieldValue::increment(hours)}});
}

} // namespace

void MeditationPlayback::setEngineFactory(EngineFactory factory) { engineFactory() = std::move(factory); }

MeditationPlayback::MeditationPlayback(std::shared_ptr<MeditationService> service, QObject *parent)
    : QObject(parent), m_service(std::move(service)) {
    connect(m_service.get(), &MeditationService::currentSessionChanged, this, [this] {
        refreshWords();
        updateCurrentWord();
    });
}

MeditationPlayback::~MeditationPlayback() {
    if (m_audioSource)
        spawn(m_audioSource->dispose());
    m_bridge.reset();
    if (m_player)
        m_player->disconnect(this);
}

void MeditationPlayback::log(const QString &line) const { qDebug().noquote() << "MeditationPlayback:" << line; }

QString MeditationPlayback::formatDuration(qint64 ms) {
    const qint64 seconds = std::max<qint64>(0, ms) / 1000;
    return QStringLiteral("%1:%2")
        .arg(seconds / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString MeditationPlayback::statusLine() const {
    if (m_awaitingStream)
        return QStringLiteral("Downloading audio...");
    if (m_isPlaying)
        return QStringLiteral("Listen & Breathe...");
    return QStringLiteral("Preparing your meditation...");
}

void MeditationPlayback::setInSession(bool on) {
    if (m_inSession == on)
        return;
    m_inSession = on;
    Q_EMIT stateChanged();
}

QString MeditationPlayback::sourceTag() const {
    return m_bridge ? QString::fromLatin1(MeditationAudioSource::kMediaTag) : QString();
}

void MeditationPlayback::setAwaitingStream(bool on) {
    if (m_awaitingStream == on)
        return;
    m_awaitingStream = on;
    Q_EMIT stateChanged();
}

void MeditationPlayback::adoptSource(std::shared_ptr<MeditationAudioSource> source) {
    if (m_audioSource && m_audioSource != source)
        spawn(m_audioSource->dispose());
    m_audioSource = std::move(source);
}

void MeditationPlayback::ensurePlayer() {
    if (m_player)
        return;
    m_player = engineFactory() ? engineFactory()() : createAudioEngine();
    connect(m_player.get(), &PlayerEngine::stateChanged, this, &MeditationPlayback::onPlayerState);
    connect(m_player.get(), &PlayerEngine::positionChanged, this, &MeditationPlayback::onPlayerPosition);
    connect(m_player.get(), &PlayerEngine::durationChanged, this, &MeditationPlayback::onPlayerDuration);
}

void MeditationPlayback::refreshWords() {
    QVariantList words;
    if (const auto &session = m_service->currentSession()) {
        for (const WordTimestamp &word : session->wordTimestamps)
            words << QVariantMap{{QStringLiteral("text"), word.word},
                                 {QStringLiteral("pause"), isPauseMarker(word.word)}};
    }
    if (words == m_words)
        return;
    m_words = words;
    Q_EMIT wordsChanged();
}

namespace {

QColor blend(const QColor &top, const QColor &under, double alpha) {
    return QColor::fromRgbF(float(top.redF() * alpha + under.redF() * (1 - alpha)),
                            float(top.greenF() * alpha + under.greenF() * (1 - alpha)),
                            float(top.blueF() * alpha + under.blueF() * (1 - alpha)));
}

} // namespace

QString MeditationPlayback::wordsHtml(const QColor &highlight, const QColor &background, int current) const {
    const QString spoken = blend(highlight, background, 0.4).name();
    const QString ahead = blend(highlight, background, 0.2).name();
    QString html;
    for (int i = 0; i < m_words.size(); ++i) {
        const QVariantMap word = m_words[i].toMap();
        if (word.value(QStringLiteral("pause")).toBool()) {
            html += QStringLiteral("<br><br>");
            continue;
        }
        const QString text = word.value(QStringLiteral("text")).toString().toHtmlEscaped();
        if (i == current)
            html += QStringLiteral("<span style=\"color:%1; font-size:115%; font-weight:700\">%2</span> ")
                        .arg(highlight.name(), text);
        else
            html += QStringLiteral("<span style=\"color:%1\">%2</span> ").arg(i < current ? spoken : ahead, text);
    }
    return html;
}

int MeditationPlayback::wordOffset(int index) const {
    int offset = 0;
    for (int i = 0; i < index && i < m_words.size(); ++i) {
        const QVariantMap word = m_words[i].toMap();
        offset += word.value(QStringLiteral("pause")).toBool()
                      ? 2
                      : int(word.value(QStringLiteral("text")).toString().size()) + 1;
    }
    return offset;
}

QCoro::Task<void> MeditationPlayback::loadSession(MeditationSession session,
                                                  std::shared_ptr<MeditationAudioSource> source) {
    const std::weak_ptr<int> alive = m_alive;
    m_service->setCurrentSession(session);
    refreshWords();
    m_currentWordIndex = -1;
    Q_EMIT currentWordChanged();
    m_completionHandled = false;
    m_userPaused = false;
    setInSession(true);
    ensurePlayer();
    PlayerEngine *player = m_player.get();

    QString failure;
    try {
        if (!source) {
            if (!session.audioPath || session.audioPath->isEmpty() || !QFileInfo(*session.audioPath).isFile()) {
                log(QStringLiteral("no audio file for %1").arg(session.docId));
                Q_EMIT loadingFinished();
                Q_EMIT failed(QStringLiteral("Audio file not available"));
                co_return;
            }
            auto opening = player->open(QUrl::fromLocalFile(*session.audioPath).toString(), false);
            co_await std::move(opening);
            if (alive.expired())
                co_return;
            m_bridge.reset();
            Q_EMIT stateChanged();
            player->play();
        } else {
            Completer<bool> gate;
            spawn(forwardReady(source->ready(), gate));
            Timer::singleShot(kReadyWaitMs, this, [gate]() mutable { gate.complete(false); });
            const bool ready = co_await gate;
            if (alive.expired())
                co_return;
            if (!ready)
                throw std::runtime_error("Timed out waiting for audio to start");
            auto bridge = std::make_unique<MeditationStreamBridge>(source);
            if (bridge->url().isEmpty())
                throw std::runtime_error("no local port for the audio stream");
            const QString url = bridge->url();
            m_bridge = std::move(bridge);
            auto opening = player->open(url, false);
            co_await std::move(opening);
            if (alive.expired())
                co_return;
            player->play();
            setAwaitingStream(false);
        }
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    if (alive.expired())
        co_return;
    Q_EMIT loadingFinished();
    if (!failure.isEmpty()) {
        log(QStringLiteral("could not start %1: %2").arg(session.docId, failure));
        Q_EMIT failed(QStringLiteral("Failed to load audio: ") + failure);
    }
}

void MeditationPlayback::onPlayerState() {
    const bool playing = m_player->playing();
    if (playing != m_isPlaying) {
        m_isPlaying = playing;
        Q_EMIT stateChanged();
    }
    // The pause and seek of the end check report states of their own while it runs.
    if (m_player->state() == ProcessingState::completed && !m_inEndCheck) {
        m_inEndCheck = true;
        endCheck();
        m_inEndCheck = false;
    }
}

void MeditationPlayback::onPlayerPosition(qint64 ms) {
    setPosition(ms);
    updateCurrentWord();
}

void MeditationPlayback::onPlayerDuration() {
    const std::optional<qint64> duration = m_player->durationMs();
    if (!duration || *duration == m_durationMs)
        return;
    m_durationMs = *duration;
    Q_EMIT positionChanged();
}

void MeditationPlayback::setPosition(qint64 ms) {
    if (ms == m_positionMs)
        return;
    m_positionMs = ms;
    Q_EMIT positionChanged();
}

void MeditationPlayback::endCheck() {
    if (m_isSwappingSource) {
        log(QStringLiteral("end ignored: moving onto the cache file"));
        return;
    }
    if (m_audioSource && m_audioSource->isDownloading()) {
        log(QStringLiteral("end ignored: the stream ran dry while it still downloads"));
        return;
    }
    const std::optional<qint64> total = m_player->durationMs();
    const qint64 position = m_player->positionMs();
    if (!total || *total <= 0 || *total - position > kRealEndMarginMs) {
        log(QStringLiteral("end ignored: %1 ms before the end").arg(total ? *total - position : -1));
        return;
    }
    if (m_player->playing())
        m_player->pause();
    // Seeking to the end reports the end again; only a player short of it is moved.
    if (m_durationMs > 0 && position < m_durationMs)
        m_player->seek(m_durationMs);
    if (!m_inSession || m_endDialogShowing || m_completionHandled)
        return;
    m_completionHandled = true;
    const qint64 counted = m_durationMs > 0 ? m_durationMs : m_positionMs;
    Timer::singleShot(0, this, [this, counted] {
        if (m_inSession && !m_endDialogShowing)
            showEndSessionDialog(counted);
    });
}

void MeditationPlayback::updateCurrentWord() {
    const auto &session = m_service->currentSession();
    if (session && !session->wordTimestamps.isEmpty()) {
        const std::optional<int> index = session->getCurrentWordIndex(m_positionMs);
        if (!index || *index == m_currentWordIndex)
            return;
        m_currentWordIndex = *index;
        Q_EMIT currentWordChanged();
        return;
    }
    if (m_currentWordIndex != -1) {
        m_currentWordIndex = -1;
        Q_EMIT currentWordChanged();
    }
}

void MeditationPlayback::seekTo(qint64 ms) {
    if (m_player)
        m_player->seek(ms);
}

void MeditationPlayback::togglePlay() {
    if (m_awaitingStream || !m_player)
        return;
    if (m_player->playing()) {
        m_userPaused = true;
        m_player->pause();
        return;
    }
    m_userPaused = false;
    if (m_player->state() == ProcessingState::completed)
        seekTo(0);
    m_player->play();
}

void MeditationPlayback::skipBack() {
    if (m_awaitingStream || !m_player)
        return;
    const qint64 target = std::max<qint64>(0, m_positionMs - kSkipMs);
    const bool wasCompleted = m_player->state() == ProcessingState::completed;
    setPosition(target);
    updateCurrentWord();
    seekTo(target);
    if (wasCompleted)
        m_player->play();
}

void MeditationPlayback::skipForward() {
    // Without a known length (a stream still downloading) there is nowhere to go.
    if (m_awaitingStream || !m_player || m_durationMs <= 0)
        return;
    const qint64 target = std::min(m_positionMs + kSkipMs, m_durationMs);
    setPosition(target);
    updateCurrentWord();
    seekTo(target);
}

QCoro::Task<void> MeditationPlayback::swapToCachedFile() {
    const std::weak_ptr<int> alive = m_alive;
    if (!m_audioSource || !m_player)
        co_return;
    const QString file = m_audioSource->cacheFile();
    const QFileInfo info(file);
    if (file.isEmpty() || !info.isFile() || info.size() == 0) {
        log(QStringLiteral("no finished cache file; playing on from the stream"));
        co_return;
    }
    m_isSwappingSource = true;
    const qint64 position = m_player->positionMs();
    const bool resume = !m_userPaused;
    try {
        auto opening = m_player->open(QUrl::fromLocalFile(file).toString(), false);
        co_await std::move(opening);
        if (!alive.expired()) {
            m_player->seek(position);
            if (resume)
                m_player->play();
            m_bridge.reset();
            Q_EMIT stateChanged();
        }
    } catch (const std::exception &error) {
        log(QStringLiteral("could not move onto the cache file: ") + QString::fromUtf8(error.what()));
    }
    if (alive.expired())
        co_return;
    auto settling = delay(kSwapSettleMs);
    co_await std::move(settling);
    if (alive.expired())
        co_return;
    m_isSwappingSource = false;
}

void MeditationPlayback::requestEnd() {
    if (!m_inSession) {
        // The session ended before the tap: the back arrow leaves the screen.
        Q_EMIT leaveAsked();
        return;
    }
    if (!m_endDialogShowing)
        showEndSessionDialog();
}

void MeditationPlayback::showEndSessionDialog(std::optional<qint64> creditedMs) {
    if (m_endDialogShowing)
        return;
    m_endDialogShowing = true;
    m_countedMs = creditedMs.value_or(m_positionMs);
    Q_EMIT stateChanged();
}

void MeditationPlayback::answerEndDialog(bool endSession) {
    if (!m_endDialogShowing)
        return;
    m_endDialogShowing = false;
    if (!endSession) {
        m_completionHandled = false;
        Q_EMIT stateChanged();
        return;
    }
    spawn(updateMeditationHours(m_countedMs));
    if (m_player)
        m_player->stop();
    m_inSession = false;
    m_service->setCurrentSession(std::nullopt);
    Q_EMIT stateChanged();
    Q_EMIT sessionEnded();
}

QCoro::Task<void> MeditationPlayback::updateMeditationHours(qint64 ms) {
    const std::weak_ptr<int> alive = m_alive;
    const auto settle = [&alive, this] {
        if (!alive.expired())
            Q_EMIT hoursSettled();
    };
    const QString uid = signedInUid();
    const double hours = double(std::max<qint64>(0, ms) / 1000) / 3600.0;
    const auto home = Services::instance().tryFind<HomeController>();
    if (uid.isEmpty() || hours <= 0 || !home) {
        settle();
        co_return;
    }
    try {
        auto asking = home->getCurrentAvatar();
        const std::optional<QVariantMap> avatar = co_await std::move(asking);
        const QString id = avatar ? avatar->value(QStringLiteral("id")).toString() : QString();
        if (id.isEmpty()) {
            settle();
            co_return;
        }
        const platform::DocumentReference user(QStringLiteral("users/") + uid);
        const platform::DocumentReference avatarDoc(QStringLiteral("avatars/") + id);
        auto writing = platform::Platform::instance().documents().runTransaction(
            [user, avatarDoc, hours](platform::Transaction &transaction) {
                return addHours(transaction, user, avatarDoc, hours);
            });
        co_await std::move(writing);
        QVariantMap updated = *avatar;
        updated.insert(QStringLiteral("meditation_hours"),
                       updated.value(QStringLiteral("meditation_hours")).toDouble() + hours);
        auto switching = home->setCurrentAvatar(updated);
        co_await std::move(switching);
    } catch (const std::exception &error) {
        log(QStringLiteral("meditation hours not updated: ") + QString::fromUtf8(error.what()));
    }
    settle();
}

} // namespace qm
