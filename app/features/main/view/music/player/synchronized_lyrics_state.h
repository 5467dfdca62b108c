#pragma once
// The synchronized lyrics view's state: the track's timed lines cleaned for display
// (notes in brackets and parentheses, stray brackets, commas, full stops,
// semicolons and quotation marks removed, white space collapsed, then written in
// sentence case; lines left empty are dropped) and the line being sung at the
// app-wide player's position. The current line changes, and the view redraws, only
// when a position falls on another line.

#include "models/lyrics_line.h"

#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace qm {

class SynchronizedLyricsState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // Timed (LRC) or plain lyrics text; a new text starts over with no line current.
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY linesChanged)
    Q_PROPERTY(QStringList lines READ lines NOTIFY linesChanged)
    Q_PROPERTY(bool available READ available NOTIFY linesChanged)
    Q_PROPERTY(int currentIndex READ currentIndex NOTIFY currentIndexChanged)
    // Follow the app-wide player's position (on by default).
    Q_PROPERTY(bool followPlayer READ followPlayer WRITE setFollowPlayer NOTIFY followPlayerChanged)

public:
    struct DisplayLine {
        qint64 timestampMs = 0;
        QString text;
    };

    explicit SynchronizedLyricsState(QObject *parent = nullptr);
    ~SynchronizedLyricsState() override;

    void setLyrics(const LyricsData &lyrics);
    QString text() const { return m_text; }
    void setText(const QString &text);
    QStringList lines() const;
    bool available() const { return m_hasLyrics && !m_lines.isEmpty(); }
    int currentIndex() const { return m_current; }
    bool followPlayer() const { return m_follow; }
    void setFollowPlayer(bool follow);
    // One position of the feed.
    void setPosition(qint64 positionMs);
    const QList<DisplayLine> &displayLines() const { return m_lines; }

    static QString cleanForDisplay(const QString &text);
    static int lineIndexAt(const QList<DisplayLine> &lines, qint64 positionMs);

Q_SIGNALS:
    void linesChanged();
    void currentIndexChanged();
    void followPlayerChanged();

private:
    void subscribe();

    QString m_text;
    bool m_hasLyrics = false;
    QList<DisplayLine> m_lines;
    int m_current = -1;
    bool m_follow = true;
    QMetaObject::Connection m_feed;
};

} // namespace qm
