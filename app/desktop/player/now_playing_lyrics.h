#pragma once
// The lyrics of the player's current track, for the lyrics panel: loaded when the
// panel is made and again whenever the current track changes (the same address is
// not loaded twice in a row). The first source present decides: the track's timed
// lyrics, else its plain lyrics, else the lyrics embedded in its file; a failure gives
// no lyrics. A result for a track that is no longer current is dropped.

#include "models/lyrics_line.h"
#include "models/music_track.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class NowPlayingLyrics : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool hasLyrics READ hasLyrics NOTIFY changed)
    // {"time": ms, "text"} per line, in order.
    Q_PROPERTY(QVariantList lines READ lines NOTIFY changed)
    // The line whose start is the last one not after the player's position; -1 before
    // the first or for untimed lyrics.
    Q_PROPERTY(int currentLine READ currentLine NOTIFY currentLineChanged)

public:
    using Extractor = std::function<QCoro::Task<LyricsData>(QString address)>;

    explicit NowPlayingLyrics(QObject *parent = nullptr);
    ~NowPlayingLyrics() override;

    bool loading() const { return m_loading; }
    bool hasLyrics() const { return m_lyrics.has_value(); }
    QVariantList lines() const;
    int currentLine() const { return m_currentLine; }
    std::optional<QString> key() const { return m_key; }

    // Tests: where embedded lyrics come from (LyricsExtractor by default).
    static void setExtractor(Extractor extractor);

Q_SIGNALS:
    void changed();
    void currentLineChanged();

private:
    void load(std::optional<MusicTrack> track);
    QCoro::Task<void> loadFrom(MusicTrack track);
    void followPosition();

    std::optional<LyricsData> m_lyrics;
    bool m_loading = true;
    std::optional<QString> m_key;
    int m_currentLine = -1;
    bool m_timed = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace qm
