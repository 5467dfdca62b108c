#include "features/main/view/music/player/synchronized_lyrics_state.h"

#include "services/music/library/lyrics.h"
#include "services/music/player/background_music_service.h"

#include <QRegularExpression>

namespace qm {

SynchronizedLyricsState::SynchronizedLyricsState(QObject *parent) : QObject(parent) { subscribe(); }

SynchronizedLyricsState::~SynchronizedLyricsState() { disconnect(m_feed); }

void SynchronizedLyricsState::setFollowPlayer(bool follow) {
    if (m_follow == follow)
        return;
    m_follow = follow;
    subscribe();
    Q_EMIT followPlayerChanged();
}

void SynchronizedLyricsState::subscribe() {
    disconnect(m_feed);
    if (!m_follow)
        return;
    auto &player = BackgroundMusicService::instance();
    m_feed =
        connect(&player, &BackgroundMusicService::changed, this, [this, &player] { setPosition(player.positionMs()); });
}

void SynchronizedLyricsState::setText(const QString &text) {
    if (text == m_text)
        return;
    m_text = text;
    setLyrics(text.trimmed().isEmpty() ? LyricsData() : LyricsParser::parseAny(text));
}

void SynchronizedLyricsState::setLyrics(const LyricsData &lyrics) {
    m_hasLyrics = lyrics.hasLyrics();
    m_lines.clear();
    for (const LyricsLine &line : lyrics.lines) {
        const QString cleaned = cleanForDisplay(line.text);
        if (!cleaned.isEmpty())
            m_lines.append({line.timestampMs, cleaned});
    }
    const bool indexMoved = m_current != -1;
    m_current = -1;
    Q_EMIT linesChanged();
    if (indexMoved)
        Q_EMIT currentIndexChanged();
}

QStringList SynchronizedLyricsState::lines() const {
    QStringList texts;
    for (const DisplayLine &line : m_lines)
        texts << line.text;
    return texts;
}

void SynchronizedLyricsState::setPosition(qint64 positionMs) {
    const int index = lineIndexAt(m_lines, positionMs);
    if (index == m_current)
        return;
    m_current = index;
    Q_EMIT currentIndexChanged();
}

QString SynchronizedLyricsState::cleanForDisplay(const QString &text) {
    static const QRegularExpression squared(QStringLiteral("\\[[^\\]]*\\]"));
    static const QRegularExpression rounded(QStringLiteral("\\([^)]*\\)"));
    static const QRegularExpression strays(QStringLiteral("[\\[\\]()]"));
    static const QRegularExpression marks(QStringLiteral("[,.;\"'\u201C\u201D\u2018\u2019]"));
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    QString t = text;
    t.remove(squared);
    t.remove(rounded);
    t.remove(strays);
    t.remove(marks);
    t = t.replace(spaces, QStringLiteral(" ")).trimmed();
    if (t.isEmpty())
        return t;
    t = t.toLower();
    t[0] = t.at(0).toUpper();
    return t;
}

int SynchronizedLyricsState::lineIndexAt(const QList<DisplayLine> &lines, qint64 positionMs) {
    int index = -1;
    for (int i = 0; i < lines.size(); ++i) {
        if (lines.at(i).timestampMs > positionMs)
            break;
        index = i;
    }
    return index;
}

} // namespace qm
