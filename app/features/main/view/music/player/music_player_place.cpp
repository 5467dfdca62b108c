#include "features/main/view/music/player/music_player_place.h"

#include "features/main/view/music/music_library_controller.h"

namespace qm {

MusicPlayerPlace::MusicPlayerPlace(QObject *parent)
    : QObject(parent), m_controller(MusicLibraryController::getOrCreate()),
      m_expanded(m_controller->isPlayerExpanded()) {
    // The controller tells of every change of its view state; only the expansion is ours.
    connect(m_controller.get(), &MusicLibraryController::viewStateChanged, this, [this] {
        const bool now = m_controller->isPlayerExpanded();
        if (now == m_expanded)
            return;
        m_expanded = now;
        Q_EMIT expandedChanged();
    });
}

MusicPlayerPlace::~MusicPlayerPlace() = default;

bool MusicPlayerPlace::expanded() const { return m_expanded; }

void MusicPlayerPlace::expand() { m_controller->expandPlayer(); }

void MusicPlayerPlace::collapse() { m_controller->collapsePlayer(); }

} // namespace qm
