#include "app_bindings.h"

#include "foundation/services.h"
#include "detail_chat_bot_controller.h"
#include "features/auth/auth_controller.h"
#include "features/main/controller/home_controller.h"
#include "features/onboarding/onboarding_controller.h"
#include "features/quizandknowledgecard/preferences_controller.h"
#include "repositories/reels_repository.h"
#include "shell/app_navigator.h"

#include <memory>

namespace qm {

namespace {
template <class T>
void lazily(std::function<std::shared_ptr<T>()> factory) {
    auto &services = Services::instance();
    if (services.isRegistered<T>())
        return;
    services.lazyPut<T>(std::move(factory), {}, /*permanent=*/false);
}

template <class T>
void lazily() {
    lazily<T>([] { return std::make_shared<T>(); });
}
} // namespace

void AppBindings::dependencies() {
    lazily<AuthController>();
    lazily<OnboardingController>();
    lazily<HomeController>();
    lazily<PreferencesController>();
    lazily<DetailChatBotController>(
        [] { return std::make_shared<DetailChatBotController>(AppNavigator::instance().currentArguments()); });
    auto &services = Services::instance();
    if (!services.isRegistered<ReelsRepository>())
        services.put(std::make_shared<ReelsRepository>());
}

} // namespace qm
