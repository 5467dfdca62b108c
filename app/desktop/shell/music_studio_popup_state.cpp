#include "desktop/shell/music_studio_popup_state.h"

#include "foundation/services.h"

#include <QJSEngine>
#include <QQmlEngine>

namespace qm {

MusicStudioPopupState &MusicStudioPopupState::instance() {
    return StaticService<MusicStudioPopupState>::instance(
        [] { return deletedLater(new MusicStudioPopupState(nullptr)); });
}

MusicStudioPopupState *MusicStudioPopupState::create(QQmlEngine *, QJSEngine *) {
    auto *state = &instance();
    QJSEngine::setObjectOwnership(state, QJSEngine::CppOwnership);
    return state;
}

void MusicStudioPopupState::set(bool open) {
    if (m_open == open)
        return;
    m_open = open;
    Q_EMIT isOpenChanged();
}

} // namespace qm
