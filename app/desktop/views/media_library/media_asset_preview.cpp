#include "desktop/views/media_library/media_asset_preview.h"

#include "core/failure_words.h"
#include "desktop/views/media_library/media_library_page.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "services/local/local_service.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QUrl>

#include <algorithm>
#include <stdexcept>

namespace qm {

namespace {

// The media player behind the overlay's players.
class MediaPreviewPlayer final : public PreviewPlayer {
public:
    MediaPreviewPlayer(QObject *parent, bool video) : PreviewPlayer(parent), m_player(new QMediaPlayer(this)) {
        if (!video) {
            m_output = new QAudioOutput(this);
            m_player->setAudioOutput(m_output);
        } else {
            m_player->setLoops(QMediaPlayer::Infinite);
        }
        connect(m_player, &QMediaPlayer::playbackStateChanged, this, &PreviewPlayer::stateChanged);
        connect(m_player, &QMediaPlayer::positionChanged, this, &PreviewPlayer::stateChanged);
        connect(m_player, &QMediaPlayer::durationChanged, this, &PreviewPlayer::stateChanged);
        connect(m_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus s) {
            if (s == QMediaPlayer::LoadedMedia || s == QMediaPlayer::BufferedMedia)
                m_prepared.complete(true);
            else if (s == QMediaPlayer::InvalidMedia)
                m_prepared.complete(false);
        });
        connect(m_player, &QMediaPlayer::errorOccurred, this, [this] { m_prepared.complete(false); });
    }
    QCoro::Task<bool> prepare(QString url) override {
        Completer<bool> prepared = m_prepared;
        m_player->setSource(QUrl(url));
        const bool ok = co_await prepared;
        co_return ok;
    }
    void play() override { m_player->play(); }
    void pause() override { m_player->pause(); }
    void stop() override { m_player->stop(); }
    void seek(qint64 ms) override { m_player->setPosition(ms); }
    bool playing() const override { return m_player->playbackState() == QMediaPlayer::PlayingState; }
    qint64 positionMs() const override { return m_player->position(); }
    qint64 lengthMs() const override { return m_player->duration(); }
    QString failureText() const override { return m_player->errorString(); }
    void setVideoOutput(QObject *output) override { m_player->setVideoOutput(output); }

private:
    QMediaPlayer *m_player;
    QAudioOutput *m_output = nullptr;
    Completer<bool> m_prepared;
};

MediaAssetPreviewModel::PlayerMaker &testMaker() {
    static MediaAssetPreviewModel::PlayerMaker maker;
    return maker;
}

} // namespace

MediaAssetPreviewModel::MediaAssetPreviewModel(LocalAsset asset, Step step, QObject *parent)
    : QObject(parent), m_asset(std::move(asset)), m_step(std::move(step)), m_maker(testMaker()) {}

MediaAssetPreviewModel::~MediaAssetPreviewModel() {
    m_closed = true;
    ++m_serial;
}

void MediaAssetPreviewModel::setPlayerMakerForTests(PlayerMaker maker) { testMaker() = std::move(maker); }

PreviewPlayer *MediaAssetPreviewModel::makePlayer(bool video) {
    PreviewPlayer *player = m_maker ? m_maker(this, video) : new MediaPreviewPlayer(this, video);
    connect(player, &PreviewPlayer::stateChanged, this, &MediaAssetPreviewModel::changed);
    return player;
}

void MediaAssetPreviewModel::start() {
    if (m_started)
        return;
    m_started = true;
    Q_EMIT claimKeyboard();
    spawn(load());
}

QCoro::Task<void> MediaAssetPreviewModel::load() {
    QPointer<MediaAssetPreviewModel> self(this);
    const quint64 serial = ++m_serial;
    m_loading = true;
    m_error.reset();
    m_preparing = false;
    m_info.reset();
    Q_EMIT changed();
    auto releasing = teardownPlayers();
    co_await std::move(releasing);
    if (!self || !current(serial))
        co_return;
    m_zoom = 1.0;
    try {
        auto asking = LocalMediaLibrary::preview(m_asset.id);
        const std::optional<PreviewInfo> info = co_await std::move(asking);
        if (!self || !current(serial))
            co_return;
        m_loading = false;
        if (!info) {
            m_error = QStringLiteral("The local library service is not running.");
            Q_EMIT changed();
            co_return;
        }
        m_info = info;
        Q_EMIT changed();
        Q_EMIT claimKeyboard();
        if (isVideo()) {
            auto opening = openVideo(serial);
            co_await std::move(opening);
        } else if (isAudio() && info->fileUrl) {
            PreviewPlayer *audio = makePlayer(false);
            m_audio = audio;
            auto preparing = audio->prepare(*info->fileUrl);
            const bool ready = co_await std::move(preparing);
            if (!self || !current(serial))
                co_return;
            if (m_audio != audio)
                co_return;
            if (ready) {
                audio->play();
            } else {
                // The player's own words when they are fit to show, else a sentence of ours.
                const QString own = audio->failureText();
                log::devLog(QStringLiteral("media-library"), QStringLiteral("audio refused: ") + own);
                m_error = own.isEmpty() ? QStringLiteral("This sound could not be played.")
                                        : FailureWords::reasonOf(std::runtime_error(own.toStdString()));
            }
            Q_EMIT changed();
        }
    } catch (const LocalServiceException &e) {
        if (!self || !current(serial))
            co_return;
        m_loading = false;
        m_error = e.message();
        Q_EMIT changed();
    } catch (const std::exception &e) {
        if (!self || !current(serial))
            co_return;
        m_loading = false;
        log::devLog(QStringLiteral("media-library"), QStringLiteral("preview failed: ") + QString::fromUtf8(e.what()));
        m_error = FailureWords::reasonOf(e);
        Q_EMIT changed();
    }
}

QCoro::Task<void> MediaAssetPreviewModel::teardownPlayers() {
    QPointer<PreviewPlayer> video = std::exchange(m_video, nullptr);
    QPointer<PreviewPlayer> audio = std::exchange(m_audio, nullptr);
    m_playingUrl.clear();
    if (video) {
        video->pause();
        video->deleteLater();
    }
    if (audio) {
        audio->stop();
        audio->deleteLater();
    }
    co_return;
}

QCoro::Task<void> MediaAssetPreviewModel::openVideo(quint64 serial) {
    QPointer<MediaAssetPreviewModel> self(this);
    if (m_info->directPlayable && m_info->fileUrl) {
        auto trying = tryPlay(*m_info->fileUrl, serial);
        const bool played = co_await std::move(trying);
        if (!self || played || !current(serial))
            co_return;
    }
    auto viaProxy = playViaProxy(serial);
    co_await std::move(viaProxy);
}

QCoro::Task<void> MediaAssetPreviewModel::playViaProxy(quint64 serial) {
    QPointer<MediaAssetPreviewModel> self(this);
    if (!m_info->proxyUrl) {
        m_error = QStringLiteral("This file has no playable form.");
        Q_EMIT changed();
        co_return;
    }
    const QString proxy = *m_info->proxyUrl;
    if (!m_info->proxyReady) {
        m_preparing = true;
        Q_EMIT changed();
        // Asked for only while this video is still the one on show.
        auto waiting =
            LocalMediaLibrary::waitForProxy(m_asset.id, [self, serial] { return self && self->current(serial); });
        const bool ready = co_await std::move(waiting);
        if (!self || !current(serial))
            co_return;
        m_preparing = false;
        if (!ready) {
            m_error = QStringLiteral("Could not prepare a preview of this video. The original file is unchanged.");
            Q_EMIT changed();
            co_return;
        }
        Q_EMIT changed();
    }
    auto trying = tryPlay(proxy, serial);
    const bool played = co_await std::move(trying);
    if (!self || !current(serial) || played)
        co_return;
    m_error = QStringLiteral("This video could not be played.");
    Q_EMIT changed();
}

QCoro::Task<bool> MediaAssetPreviewModel::tryPlay(QString url, quint64 serial) {
    QPointer<MediaAssetPreviewModel> self(this);
    QPointer<PreviewPlayer> player = makePlayer(true);
    if (m_videoOutput)
        player->setVideoOutput(m_videoOutput);
    // Prepared, failed or 12 s gone, whichever comes first.
    Completer<bool> outcome;
    Clock::instance().schedule(kPrepareMs, [outcome]() mutable { outcome.complete(false); });
    spawn([](QPointer<PreviewPlayer> p, QString address, Completer<bool> out) -> QCoro::Task<void> {
        bool ok = false;
        try {
            if (p) {
                auto preparing = p->prepare(std::move(address));
                ok = co_await std::move(preparing);
            }
        } catch (const std::exception &) {
            ok = false;
        }
        out.complete(ok);
    }(player, url, outcome));
    const bool prepared = co_await outcome;
    if (!self || !current(serial)) {
        // A player prepared for an asset no longer on show goes at once.
        if (player)
            player->deleteLater();
        co_return false;
    }
    if (!prepared || !player) {
        if (player)
            player->deleteLater();
        co_return false;
    }
    m_video = player;
    m_playingUrl = url;
    player->play();
    m_preparing = false;
    Q_EMIT changed();
    Q_EMIT claimKeyboard();
    co_return true;
}

void MediaAssetPreviewModel::attachVideoOutput(QObject *output) {
    m_videoOutput = output;
    if (m_video)
        m_video->setVideoOutput(output);
}

void MediaAssetPreviewModel::go(int step) { spawn(goNow(step)); }

QCoro::Task<void> MediaAssetPreviewModel::goNow(int step) {
    if (!m_step || m_closed)
        co_return;
    const std::optional<LocalAsset> next = m_step(m_asset.id, step);
    if (!next)
        co_return;
    m_asset = *next;
    Q_EMIT claimKeyboard();
    auto loading = load();
    co_await std::move(loading);
}

void MediaAssetPreviewModel::togglePlay() {
    PreviewPlayer *player = m_video ? m_video.data() : m_audio.data();
    if (!player)
        return;
    if (player->playing())
        player->pause();
    else
        player->play();
    Q_EMIT changed();
}

void MediaAssetPreviewModel::seek(double ms) {
    if (m_audio)
        m_audio->seek(std::llround(ms));
}

void MediaAssetPreviewModel::seekVideo(double fraction) {
    if (!m_video)
        return;
    const qint64 length = m_video->lengthMs();
    if (length > 0)
        m_video->seek(std::llround(std::clamp(fraction, 0.0, 1.0) * double(length)));
}

void MediaAssetPreviewModel::reveal() {
    spawn([](QString id) -> QCoro::Task<void> {
        try {
            auto revealing = LocalMediaLibrary::reveal(std::move(id));
            co_await std::move(revealing);
        } catch (const std::exception &) {
            // Not shown: the file manager either opens or it does not.
        }
    }(m_asset.id));
}

bool MediaAssetPreviewModel::key(int qtKey, bool repeat) {
    switch (qtKey) {
    case Qt::Key_Escape:
        if (!repeat)
            close();
        return true;
    case Qt::Key_Right:
        if (!repeat)
            go(1);
        return true;
    case Qt::Key_Left:
        if (!repeat)
            go(-1);
        return true;
    case Qt::Key_Space:
        if (!repeat)
            togglePlay();
        return true;
    default:
        return false;
    }
}

void MediaAssetPreviewModel::close() {
    if (m_closed)
        return;
    m_closed = true;
    ++m_serial;
    spawn(teardownPlayers());
    Q_EMIT closed();
}

void MediaAssetPreviewModel::setZoom(double zoom) {
    const double z = std::clamp(zoom, 1.0, 8.0);
    if (z == m_zoom)
        return;
    m_zoom = z;
    Q_EMIT changed();
}

bool MediaAssetPreviewModel::isAudio() const {
    return m_info && (m_info->preview == QStringLiteral("audio") || m_info->kind.startsWith(QLatin1String("audio")));
}

QString MediaAssetPreviewModel::stage() const {
    if (m_loading)
        return QStringLiteral("loading");
    if (m_error)
        return QStringLiteral("error");
    if (!m_info)
        return QStringLiteral("none");
    if (isImage() && m_info->fileUrl)
        return QStringLiteral("image");
    if (isVideo())
        return QStringLiteral("video");
    if (isAudio())
        return QStringLiteral("audio");
    return QStringLiteral("file");
}

bool MediaAssetPreviewModel::playing() const {
    const PreviewPlayer *player = m_video ? m_video.data() : m_audio.data();
    return player && player->playing();
}

double MediaAssetPreviewModel::sliderMax() const {
    const qint64 length = m_audio ? m_audio->lengthMs() : 0;
    return length > 0 ? double(length) : 1.0;
}

double MediaAssetPreviewModel::sliderValue() const {
    const qint64 length = m_audio ? m_audio->lengthMs() : 0;
    if (length <= 0)
        return 0;
    return std::clamp(double(m_audio->positionMs()), 0.0, double(length));
}

double MediaAssetPreviewModel::videoProgress() const {
    const qint64 length = m_video ? m_video->lengthMs() : 0;
    if (length <= 0)
        return 0;
    return std::clamp(double(m_video->positionMs()) / double(length), 0.0, 1.0);
}

QString MediaAssetPreviewModel::clock() const {
    const qint64 length = m_audio ? std::max<qint64>(0, m_audio->lengthMs()) : 0;
    const qint64 position = m_audio ? std::max<qint64>(0, m_audio->positionMs()) : 0;
    return clockText(position) + QStringLiteral(" / ") + clockText(length);
}

QString MediaAssetPreviewModel::clockText(qint64 ms) {
    const qint64 seconds = std::max<qint64>(0, ms) / 1000;
    return QString::number(seconds / 60) + QLatin1Char(':') + QStringLiteral("%1").arg(seconds % 60, 2, 10, QChar('0'));
}

QString MediaAssetPreviewModel::factsOf(const LocalAsset &a) {
    QStringList parts{a.kind};
    if (a.width && a.height)
        parts << QString::number(*a.width) + QStringLiteral("×") + QString::number(*a.height);
    if (a.durationSec)
        parts << MediaLibraryPage::fmtDuration(*a.durationSec);
    parts << MediaLibraryPage::fmtBytes(a.bytes);
    return parts.join(QStringLiteral("  ·  "));
}

} // namespace qm
