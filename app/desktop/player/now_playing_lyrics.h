#pragma once
// The lyrics of the player's current track, for the lyrics panel: loaded when the
// panel is made and again whenever the current track changes (the same address is
// not loaded twice in a row). The first source present decides: the track's timed
// lyrics, else its plain lyrics, else the lyrics embedded in its file; a failure gives
// no lyrics. A result for a track that is no longer current is dropped. The lyrics go
// to the synchronized lyrics view it is given, which marks the line being sung.

#include "features/main/view/music/player/synchronized_lyrics_state.h"
#include "models/lyrics_line.h"
#include "models/music_track.h"

#include <QObject>
#include <QPointer>
#include <QString>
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
    // The view the lyrics are shown in: it gets each loaded result (empty lyrics for a
    // track without any) and the player's position at once.
    Q_PROPERTY(qm::SynchronizedLyricsState *view READ view WRITE setView NOTIFY viewChanged)

public:
    using Extractor = std::function<QCoro::Task<LyricsData>(QString address)>;

    explicit NowPlayingLyrics(QObject *parent = nullptr);
    ~NowPlayingLyrics() override;

    bool loading() const { return m_loading; }
    bool hasLyrics() const { return m_lyrics.has_value(); }
    const std::optional<LyricsData> &lyrics() const { return m_lyrics; }
    SynchronizedLyricsState *view() const { return m_view.data(); }
    void setView(SynchronizedLyricsState *view);
    std::optional<QString> key() const { return m_key; }

    // Tests: where embedded lyrics come from (LyricsExtractor by default).
    static void setExtractor(Extractor extractor);

Q_SIGNALS:
    void changed();
    void viewChanged();

private:
    void load(std::optional<MusicTrack> track);
    QCoro::Task<void> loadFrom(MusicTrack track);
    void show();

    std::optional<LyricsData> m_lyrics;
    bool m_loading = true;
    std::optional<QString> m_key;
    QPointer<SynchronizedLyricsState> m_view;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace qm
