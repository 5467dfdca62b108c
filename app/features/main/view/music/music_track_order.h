#pragma once
// A list the library shows, as positions into the tracks it was taken from (which it
// shares with the library): nothing is copied until a caller asks for the tracks, so a
// screen that draws a few rows of a long list never copies the rest.

#include "models/music_track.h"

#include <QList>

#include <utility>

namespace qm {

class MusicTrackOrder {
public:
    MusicTrackOrder() = default;
    MusicTrackOrder(QList<MusicTrack> source, QList<qsizetype> positions)
        : m_source(std::move(source)), m_positions(std::move(positions)) {}
    // The tracks as they stand.
    static MusicTrackOrder asGiven(QList<MusicTrack> source);
    qsizetype size() const { return m_positions.size(); }
    bool isEmpty() const { return m_positions.isEmpty(); }
    const MusicTrack &at(qsizetype i) const { return m_source.at(m_positions.at(i)); }
    QList<MusicTrack> toList() const;

private:
    QList<MusicTrack> m_source;
    QList<qsizetype> m_positions;
};

} // namespace qm
