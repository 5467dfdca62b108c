#include "features/loops/view/runsheet/review_takes.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace qm {

namespace {

QString textOf(const QVariant &value) { return value.typeId() == QMetaType::QString ? value.toString() : QString(); }

} // namespace

ReviewTakes::ReviewTakes(QObject *parent) : QObject(parent) {}

ReviewTakes::~ReviewTakes() {
    if (m_player) {
        QObject::disconnect(m_player.get(), nullptr, this, nullptr);
        m_player->stop();
    }
}

QVariantList ReviewTakes::elementsOf(const QVariantList &media) {
    QVariantList out;
    for (const QVariant &entry : media) {
        if (entry.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap map = entry.toMap();
        const QString url = textOf(map.value(QStringLiteral("url")));
        if (!url.startsWith(QLatin1String("https://")))
            continue;
        const QString kind = textOf(map.value(QStringLiteral("kind")));
        const QString label = textOf(map.value(QStringLiteral("label")));
        QString shown = label;
        if (shown.isEmpty())
            shown = kind == QLatin1String("image") ? QStringLiteral("Artwork") : QStringLiteral("Audio take");
        out.append(QVariantMap{
            {QStringLiteral("kind"), kind},
            {QStringLiteral("url"), url},
            {QStringLiteral("label"), shown},
            {QStringLiteral("hint"), QStringLiteral("Play ") + (label.isEmpty() ? QStringLiteral("take") : label)}});
    }
    return out;
}

void ReviewTakes::setMedia(const QVariantList &media) {
    if (media == m_media)
        return;
    m_media = media;
    m_elements = elementsOf(media);
    if (!m_current.isEmpty()) {
        const bool still = std::any_of(m_media.cbegin(), m_media.cend(), [this](const QVariant &entry) {
            return entry.typeId() == QMetaType::QVariantMap &&
                   textOf(entry.toMap().value(QStringLiteral("url"))) == m_current;
        });
        if (!still) {
            if (m_loading) {
                // The take being loaded has gone: its load is dropped and nothing is busy.
                m_loading = false;
                m_busy = false;
                m_player->setSource(QUrl());
            }
            if (m_player)
                m_player->stop();
            m_current.clear();
            emit changed();
        }
    }
    emit mediaChanged();
}

bool ReviewTakes::playing() const { return m_player && m_player->playbackState() == QMediaPlayer::PlayingState; }

bool ReviewTakes::atEnd() const { return m_player && m_player->mediaStatus() == QMediaPlayer::EndOfMedia; }

double ReviewTakes::lengthMs() const { return m_player ? double(std::max<qint64>(0, m_player->duration())) : 0.0; }

double ReviewTakes::positionMs() const {
    if (!m_player)
        return 0.0;
    return std::clamp(double(m_player->position()), 0.0, lengthMs());
}

void ReviewTakes::makePlayer() {
    m_output = std::make_unique<QAudioOutput>();
    m_player = std::make_unique<QMediaPlayer>();
    m_player->setAudioOutput(m_output.get());
    connect(m_player.get(), &QMediaPlayer::playbackStateChanged, this, &ReviewTakes::changed);
    connect(m_player.get(), &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        if (m_loading) {
            if (status == QMediaPlayer::InvalidMedia)
                loadEnded(false);
            else if (isLoaded(status))
                loadEnded(true);
        } else if (status == QMediaPlayer::InvalidMedia) {
            fail(kLoadFailed);
        }
        emit changed();
    });
    connect(m_player.get(), &QMediaPlayer::positionChanged, this, &ReviewTakes::changed);
    connect(m_player.get(), &QMediaPlayer::durationChanged, this, &ReviewTakes::changed);
    connect(m_player.get(), &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error error, const QString &) {
        if (m_loading) {
            loadEnded(false);
            return;
        }
        fail(error == QMediaPlayer::ResourceError || error == QMediaPlayer::FormatError ||
                     error == QMediaPlayer::NetworkError || error == QMediaPlayer::AccessDeniedError
                 ? kLoadFailed
                 : kPlayFailed);
    });
}

bool ReviewTakes::isLoaded(int status) {
    switch (status) {
    case QMediaPlayer::LoadedMedia:
    case QMediaPlayer::BufferingMedia:
    case QMediaPlayer::BufferedMedia:
    case QMediaPlayer::StalledMedia:
    case QMediaPlayer::EndOfMedia:
        return true;
    default:
        return false;
    }
}

void ReviewTakes::fail(const char *words) {
    // A take that failed does not count as playing: its button offers to play again.
    if (m_player && m_player->playbackState() != QMediaPlayer::StoppedState)
        m_player->stop();
    const QString text = QString::fromUtf8(words);
    if (m_error == text)
        return;
    m_error = text;
    emit changed();
}

void ReviewTakes::toggle(const QString &url) {
    if (m_busy)
        return;
    m_busy = true;
    m_error.clear();
    emit changed();
    if (!m_player)
        makePlayer();
    if (url != m_current) {
        m_player->stop();
        m_current = url;
        // The take stays busy until its load has ended: a press on any take meanwhile
        // does nothing, and the ring shows on this one.
        m_loading = true;
        m_player->setSource(QUrl(url));
        if (!m_loading)
            return; // the load ended inside setSource
        const QMediaPlayer::MediaStatus status = m_player->mediaStatus();
        if (status == QMediaPlayer::LoadingMedia)
            return; // the status listener goes on
        loadEnded(isLoaded(status));
        return;
    }
    playOrPause();
}

void ReviewTakes::loadEnded(bool loaded) {
    m_loading = false;
    if (!loaded) {
        fail(kLoadFailed);
        m_busy = false;
        emit changed();
        return;
    }
    playOrPause();
}

void ReviewTakes::playOrPause() {
    if (playing() && !atEnd()) {
        m_player->pause();
    } else {
        if (atEnd())
            m_player->setPosition(0);
        m_player->play();
    }
    m_busy = false;
    emit changed();
}

void ReviewTakes::seek(double ms) {
    if (m_player && lengthMs() >= 1)
        m_player->setPosition(qint64(std::llround(std::clamp(ms, 0.0, lengthMs()))));
}

} // namespace qm
