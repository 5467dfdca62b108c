#include "features/main/view/settings/audio_player_controller.h"

#include "foundation/async.h"
#include "foundation/diagnostics.h"
#include "platform/platform.h"
#include "platform/storage/object_storage.h"
#include "services/avatars/avatar_editor_parts.h"
#include "services/music/player/player_engine.h"
#include "widgets/toast/qm_toast.h"

#include <QFileInfo>
#include <QPointer>
#include <QUrl>

#include <algorithm>

namespace qm {

AudioPlayerController::AudioPlayerController(QObject *parent) : QObject(parent), m_audioPlayer(createAudioEngine()) {
    follow();
}

AudioPlayerController::~AudioPlayerController() {
    // A load the player ends while it goes away touches nothing.
    m_closing = true;
    m_audioPlayer->disconnect(this);
    m_audioPlayer.reset();
}

void AudioPlayerController::setAudioUrl(const QString &url) {
    if (url == m_audioUrl)
        return;
    m_audioUrl = url;
    Q_EMIT changed();
    if (!m_started && !url.isEmpty()) {
        m_started = true;
        spawn(initAudioPlayer());
    }
}

QVariantList AudioPlayerController::speeds() const {
    QVariantList list;
    for (const double value : {0.5, 1.0, 1.5, 2.0})
        list.append(QVariantMap{{QStringLiteral("value"), value},
                                {QStringLiteral("label"), QString::number(value, 'f', 1) + QLatin1Char('x')}});
    return list;
}

QString AudioPlayerController::positionText() const { return avatar_parts::formatClock(m_positionMs); }

QString AudioPlayerController::durationText() const { return avatar_parts::formatClock(m_durationMs); }

void AudioPlayerController::follow() {
    PlayerEngine *player = m_audioPlayer.get();
    connect(player, &PlayerEngine::positionChanged, this, [this](qint64 positionMs) {
        m_positionMs = positionMs;
        Q_EMIT changed();
    });
    connect(player, &PlayerEngine::durationChanged, this, [this, player] {
        m_durationMs = player->durationMs().value_or(0);
        Q_EMIT changed();
    });
    connect(player, &PlayerEngine::stateChanged, this, [this, player] {
        if (m_isLoading)
            return;
        if (player->state() == ProcessingState::completed) {
            m_isPlaying = false;
            player->pause();
            player->seek(0);
            m_positionMs = 0;
            Q_EMIT changed();
        } else if (player->playing() != m_isPlaying) {
            m_isPlaying = player->playing();
            Q_EMIT changed();
        }
    });
}

QCoro::Task<std::optional<QString>> AudioPlayerController::resolve(QString audioUrl) {
    const QUrl url(audioUrl);
    if (url.isLocalFile()) {
        // The embedded storage hands out its files' addresses.
        if (QFileInfo::exists(url.toLocalFile()))
            co_return audioUrl;
        co_return std::nullopt;
    }
    QString path;
    if (url.scheme() == QLatin1String("gs")) {
        path = url.path().mid(1);
    } else {
        const qsizetype at = url.path(QUrl::FullyEncoded).indexOf(QStringLiteral("/o/"));
        if (at < 0)
            co_return std::nullopt;
        path = QUrl::fromPercentEncoding(url.path(QUrl::FullyEncoded).mid(at + 3).toUtf8());
    }
    if (path.isEmpty())
        co_return std::nullopt;
    auto asking = platform::Platform::instance().storage().downloadUrl(path);
    const QUrl download = co_await std::move(asking);
    co_return download.toString();
}

QCoro::Task<void> AudioPlayerController::initAudioPlayer() {
    QPointer<AudioPlayerController> self(this);
    QString failure;
    try {
        auto resolving = resolve(m_audioUrl);
        const std::optional<QString> download = co_await std::move(resolving);
        if (!self || m_closing)
            co_return;
        if (!download)
            throw std::runtime_error("the audio file was not found");
        m_downloadUrl = *download;
        auto opening = m_audioPlayer->open(*download, false);
        co_await std::move(opening);
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!self || m_closing)
        co_return;
    m_isLoading = false;
    if (!failure.isEmpty()) {
        log::debug(QStringLiteral("[audio player] ") + failure);
        m_lastError = QStringLiteral("Error loading audio. Please try again later.");
        QmToast::instance().showBottomSnackbar(m_lastError, QString(), QColor::fromRgba(kLoadFailedRed));
    }
    Q_EMIT changed();
}

void AudioPlayerController::togglePlay() {
    if (m_isLoading || !m_lastError.isEmpty())
        return;
    // The icon follows the player, not the tap.
    if (m_isPlaying)
        m_audioPlayer->pause();
    else
        m_audioPlayer->play();
}

void AudioPlayerController::seek(double positionMs) {
    if (m_isLoading || !m_lastError.isEmpty())
        return;
    const qint64 end = m_durationMs > 0 ? m_durationMs : std::numeric_limits<qint64>::max();
    const qint64 target = std::clamp<qint64>(static_cast<qint64>(positionMs), 0, end);
    m_audioPlayer->seek(target);
    m_positionMs = target;
    Q_EMIT changed();
}

void AudioPlayerController::back() { seek(static_cast<double>(m_positionMs - kSkipMs)); }

void AudioPlayerController::forward() { seek(static_cast<double>(m_positionMs + kSkipMs)); }

void AudioPlayerController::setSpeed(double speed) {
    m_speed = speed;
    m_audioPlayer->setSpeed(speed);
    Q_EMIT changed();
}

} // namespace qm
