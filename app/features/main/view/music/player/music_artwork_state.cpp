#include "features/main/view/music/player/music_artwork_state.h"

#include "features/main/view/music/library/hero_palette.h"
#include "features/main/view/music/music_library_controller.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/services.h"
#include "services/music/music_service.h"
#include "services/music/player/background_music_service.h"

#include <QGuiApplication>
#include <QMetaObject>
#include <QWindow>

namespace qm {

MusicArtworkState::MusicArtworkState(QObject *parent) : QObject(parent) { restart(); }

MusicArtworkState::~MusicArtworkState() { *m_alive = false; }

QString MusicArtworkState::dataUrl(const QByteArray &bytes) {
    return QStringLiteral("data:image;base64,") + QString::fromLatin1(bytes.toBase64());
}

void MusicArtworkState::setArtworkUrl(const QString &url) {
    if (url == m_artworkUrl)
        return;
    m_artworkUrl = url;
    Q_EMIT inputsChanged();
    restart();
}

void MusicArtworkState::setFileUrl(const QString &url) {
    if (url == m_fileUrl)
        return;
    m_fileUrl = url;
    Q_EMIT inputsChanged();
    restart();
}

void MusicArtworkState::setEmbeddedArt(const QByteArray &bytes) {
    if (bytes == m_embedded)
        return;
    m_embedded = bytes;
    Q_EMIT inputsChanged();
    restart();
}

void MusicArtworkState::setEdge(double edge) {
    if (qFuzzyCompare(edge, m_edge))
        return;
    m_edge = edge;
    Q_EMIT inputsChanged();
}

void MusicArtworkState::setEnhanced(bool enhanced) {
    if (enhanced == m_enhanced)
        return;
    m_enhanced = enhanced;
    Q_EMIT inputsChanged();
}

int MusicArtworkState::decodeEdge() const {
    std::optional<double> ratio;
    const auto windows = QGuiApplication::topLevelWindows();
    if (!windows.isEmpty())
        ratio = windows.first()->devicePixelRatio();
    return HeroPalette::artworkDecodeEdge(m_edge, ratio);
}

void MusicArtworkState::restart() {
    // The enhanced tile resolves once, with the inputs it was first shown with.
    if (m_enhanced && m_resolvedOnce)
        return;
    // New inputs: a fresh resolution, and the embedded picture may be fetched again.
    ++m_generation;
    m_fetchTried = false;
    m_source.clear();
    m_loading = true;
    Q_EMIT changed();
    if (m_scheduled)
        return;
    m_scheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_scheduled = false;
            if (m_enhanced && m_resolvedOnce)
                return;
            m_resolvedOnce = true;
            spawn(resolve(m_generation));
        },
        Qt::QueuedConnection);
}

void MusicArtworkState::finish(int generation, const QString &source) {
    if (generation != m_generation)
        return;
    m_source = source;
    m_loading = false;
    Q_EMIT changed();
}

QCoro::Task<void> MusicArtworkState::resolve(int generation) {
    const std::shared_ptr<bool> alive = m_alive;
    if (!m_embedded.isEmpty()) {
        finish(generation, dataUrl(m_embedded));
        co_return;
    }
    const QString file = m_fileUrl.trimmed();
    if (!file.isEmpty()) {
        std::optional<QByteArray> cached;
        try {
            auto reading = MusicService::getEmbeddedArtFromCacheOnly(file);
            cached = co_await std::move(reading);
        } catch (const std::exception &) {
        }
        if (!*alive || generation != m_generation)
            co_return;
        if (cached && !cached->isEmpty()) {
            finish(generation, dataUrl(*cached));
            co_return;
        }
    }
    if (!m_artworkUrl.trimmed().isEmpty()) {
        finish(generation, m_artworkUrl.trimmed());
        co_return;
    }
    auto fetching = fetchEmbedded(generation);
    co_await std::move(fetching);
}

QCoro::Task<void> MusicArtworkState::fetchEmbedded(int generation) {
    if (m_fetchTried) {
        finish(generation, QString());
        co_return;
    }
    m_fetchTried = true;
    const std::shared_ptr<bool> alive = m_alive;
    QString file = m_fileUrl.trimmed();
    if (m_enhanced) {
        // Once, from the audio file, within the music service's own limits.
        std::optional<QByteArray> bytes;
        if (!file.isEmpty()) {
            try {
                auto reading = MusicService::fetchEmbeddedArtLazy(file);
                bytes = co_await std::move(reading);
            } catch (const std::exception &) {
            }
        }
        if (!*alive)
            co_return;
        finish(generation, bytes && !bytes->isEmpty() ? dataUrl(*bytes) : QString());
        co_return;
    }
    if (file.isEmpty()) {
        // A track stands in: the avatar's first track with this artwork address, else
        // the one the app-wide player holds.
        std::optional<MusicTrack> standIn;
        if (const auto library = Services::instance().tryFind<MusicLibraryController>()) {
            for (const MusicTrack &track : library->avatarTracks()) {
                if (track.artworkUrl == m_artworkUrl) {
                    standIn = track;
                    break;
                }
            }
        }
        if (!standIn)
            standIn = BackgroundMusicService::instance().currentTrack();
        if (!standIn) {
            finish(generation, QString());
            co_return;
        }
        if (standIn->embeddedArt && !standIn->embeddedArt->isEmpty()) {
            finish(generation, dataUrl(*standIn->embeddedArt));
            co_return;
        }
        file = standIn->url.trimmed();
        if (file.isEmpty()) {
            finish(generation, QString());
            co_return;
        }
    }
    // The fetch races a 15 s limit; whichever ends first decides.
    struct Race {
        Completer<std::optional<QByteArray>> done;
    };
    auto race = std::make_shared<Race>();
    auto fetch = [](std::shared_ptr<Race> race, QString address) -> QCoro::Task<void> {
        std::optional<QByteArray> bytes;
        try {
            auto reading = MusicService::fetchEmbeddedArtLazy(address);
            bytes = co_await std::move(reading);
        } catch (const std::exception &) {
        }
        if (!race->done.isCompleted())
            race->done.complete(bytes);
    };
    spawn(fetch(race, file));
    Timer::singleShot(kEmbeddedFetchLimitMs, this, [race] {
        if (!race->done.isCompleted())
            race->done.complete(std::nullopt);
    });
    Completer<std::optional<QByteArray>> done = race->done;
    const std::optional<QByteArray> bytes = co_await done;
    if (!*alive)
        co_return;
    finish(generation, bytes && !bytes->isEmpty() ? dataUrl(*bytes) : QString());
}

} // namespace qm
