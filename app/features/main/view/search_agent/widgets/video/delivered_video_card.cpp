#include "features/main/view/search_agent/widgets/video/delivered_video_card.h"

#include "features/main/view/search_agent/widgets/media/media_address.h"
#include "foundation/async.h"
#include "services/ai/video_delivery.h"
#include "services/editor/editor_launcher.h"

namespace qm {

namespace {

DeliveredVideoHooks &current() {
    static DeliveredVideoHooks hooks = DeliveredVideoHooks::defaults();
    return hooks;
}

} // namespace

DeliveredVideoHooks DeliveredVideoHooks::defaults() {
    DeliveredVideoHooks hooks;
    hooks.poster = [](const QString &address) { return address; };
    hooks.player = [](const QString &address) {
        return QVariantMap{
            {QStringLiteral("component"),
             QUrl(QStringLiteral("qrc:/qt/qml/Quillmere/widgets/video/VideoPlayerWidget.qml"))},
            {QStringLiteral("properties"), QVariantMap{{QStringLiteral("source"), MediaAddress().playSource(address)},
                                                       {QStringLiteral("autoplay"), true},
                                                       {QStringLiteral("looping"), false}}}};
    };
    hooks.openEditor = [](QString editorPath) -> QCoro::Task<void> {
        auto opening = EditorLauncher::open(std::move(editorPath));
        co_await std::move(opening);
    };
    hooks.onComputer = [] { return true; };
    return hooks;
}

void DeliveredVideoCardState::setHooks(DeliveredVideoHooks hooks) {
    const DeliveredVideoHooks fallback = DeliveredVideoHooks::defaults();
    if (!hooks.poster)
        hooks.poster = fallback.poster;
    if (!hooks.player)
        hooks.player = fallback.player;
    if (!hooks.openEditor)
        hooks.openEditor = fallback.openEditor;
    if (!hooks.onComputer)
        hooks.onComputer = fallback.onComputer;
    current() = std::move(hooks);
}

void DeliveredVideoCardState::resetHooks() { current() = DeliveredVideoHooks::defaults(); }

const DeliveredVideoHooks &DeliveredVideoCardState::hooks() { return current(); }

bool DeliveredVideoCardState::onComputer() const { return current().onComputer(); }

QString DeliveredVideoCardState::poster(const QString &address) const {
    return address.isEmpty() ? QString() : current().poster(address);
}

QVariantMap DeliveredVideoCardState::player(const QString &address) const { return current().player(address); }

void DeliveredVideoCardState::openEditor(const QString &projectId) const {
    const QString path = VideoDelivery::editorHref(projectId);
    if (!path.isEmpty())
        spawn(current().openEditor(path));
}

} // namespace qm
