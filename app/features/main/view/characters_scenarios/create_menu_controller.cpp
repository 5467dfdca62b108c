#include "features/main/view/characters_scenarios/create_menu_controller.h"

#include "foundation/async.h"
#include "services/avatar/current_avatar_service.h"

namespace qm {

CreateMenuController::~CreateMenuController() = default;

QVariantList CreateMenuController::entries() {
    return {QVariantMap{{QStringLiteral("kind"), QStringLiteral("character")},
                        {QStringLiteral("title"), QStringLiteral("Create Character")},
                        {QStringLiteral("subtitle"), QStringLiteral("Design a new AI companion")}},
            QVariantMap{{QStringLiteral("kind"), QStringLiteral("scenario")},
                        {QStringLiteral("title"), QStringLiteral("Create Scene")},
                        {QStringLiteral("subtitle"), QStringLiteral("Craft an interactive story or situation")}}};
}

void CreateMenuController::open() { spawn(openTask()); }

QCoro::Task<void> CreateMenuController::openTask() {
    const std::weak_ptr<int> guard = m_guard;
    auto finding = CurrentAvatarService::currentAvatarId();
    const std::optional<QString> avatar = co_await std::move(finding);
    if (guard.expired())
        co_return;
    if (!avatar || avatar->isEmpty())
        Q_EMIT avatarRequired();
    else
        Q_EMIT menuRequested();
}

} // namespace qm
