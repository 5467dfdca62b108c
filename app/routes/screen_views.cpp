#include "routes/app_navigator.h"

#include <QHash>

namespace qm {

// The screens that have views of their own, by screen name.
QString AppNavigator::screenView(const QString &screen) {
    static const QHash<QString, QString> views = {
        {QStringLiteral("SplashView"), QStringLiteral("features/splash/SplashView.qml")},
        {QStringLiteral("OnboardingView"), QStringLiteral("features/onboarding/OnboardingView.qml")},
        {QStringLiteral("WelcomeLoginScreen"), QStringLiteral("features/auth/WelcomeLoginScreen.qml")},
        {QStringLiteral("LoginView"), QStringLiteral("features/auth/LoginView.qml")},
        {QStringLiteral("CreateAccountView"), QStringLiteral("features/auth/CreateAccountView.qml")},
        {QStringLiteral("ForgotPasswordView"), QStringLiteral("features/auth/ForgotPasswordView.qml")},
        {QStringLiteral("ResetPasswordView"), QStringLiteral("features/auth/ResetPasswordView.qml")},
        {QStringLiteral("PhoneNumberEnterScreen"), QStringLiteral("features/auth/PhoneNumberEnterScreen.qml")},
        {QStringLiteral("PhoneOTPScreen"), QStringLiteral("features/auth/PhoneOTPScreen.qml")},
        {QStringLiteral("FirstTimeUserFlow"), QStringLiteral("features/onboarding/FirstTimeUserFlow.qml")},
        {QStringLiteral("AvatarNameScreen"), QStringLiteral("features/onboarding/AvatarNameScreen.qml")},
        {QStringLiteral("AvatarDescriptionScreen"), QStringLiteral("features/onboarding/AvatarDescriptionScreen.qml")},
        {QStringLiteral("OnboardingQuestionFlow.focus"),
         QStringLiteral("features/onboarding/OnboardingQuestionScreen.qml")},
        {QStringLiteral("OnboardingQuestionFlow.life"),
         QStringLiteral("features/onboarding/OnboardingQuestionScreen.qml")},
        {QStringLiteral("OnboardingQuestionFlow.direction"),
         QStringLiteral("features/onboarding/OnboardingQuestionScreen.qml")},
        {QStringLiteral("OnboardingPermissionsScreen"),
         QStringLiteral("features/onboarding/OnboardingPermissionsScreen.qml")},
        {QStringLiteral("AvatarConfirmationScreen"),
         QStringLiteral("features/onboarding/AvatarConfirmationScreen.qml")},
        {QStringLiteral("Preferencesscreen"), QStringLiteral("features/quizandknowledgecard/Preferencesscreen.qml")},
        {QStringLiteral("TodayScreen"), QStringLiteral("features/loops/view/page/TodayScreen.qml")},
        {QStringLiteral("ScheduledPostsScreen"), QStringLiteral("features/scheduler/ScheduledPostsScreen.qml")},
        {QStringLiteral("AnalyticsDashboardScreen"), QStringLiteral("features/scheduler/AnalyticsDashboardScreen.qml")},
        {QStringLiteral("NotificationHistoryScreen"),
         QStringLiteral("features/notifications/NotificationHistoryScreen.qml")},
        {QStringLiteral("AvatarsView"), QStringLiteral("features/main/view/settings/AvatarsView.qml")},
        {QStringLiteral("MusicStudioScreen"), QStringLiteral("features/main/view/music/MusicStudioScreen.qml")},
        {QStringLiteral("MusicLibraryView"), QStringLiteral("features/main/view/music/MusicLibraryView.qml")},
        {QStringLiteral("SettingsView"), QStringLiteral("features/main/view/settings/SettingsView.qml")},
        {QStringLiteral("StoryScreen"), QStringLiteral("features/story/view/StoryScreen.qml")},
        {QStringLiteral("SchatScreen"), QStringLiteral("features/main/view/s_page_navbar/chat_page/SchatScreen.qml")},
        {QStringLiteral("LogView"), QStringLiteral("features/main/view/Journal/log_view/LogView.qml")},
        {QStringLiteral("CharactersScenariosLibraryView"),
         QStringLiteral("features/main/view/characters_scenarios/CharactersScenariosLibraryView.qml")},
        {QStringLiteral("ChatPageWidgets"),
         QStringLiteral("features/main/view/s_page_navbar/chat_page_widgets/ChatPageWidgets.qml")},
        {QStringLiteral("MapScreen"), QStringLiteral("features/map/view/MapScreen.qml")},
        {QStringLiteral("MeditationScreen"), QStringLiteral("features/meditation/MeditationScreen.qml")},
        {QStringLiteral("WhileYouSleptScreen"), QStringLiteral("features/companion/WhileYouSleptScreen.qml")},
        {QStringLiteral("JournalView"), QStringLiteral("features/journal/JournalView.qml")},
        {QStringLiteral("DetailAnalysis"), QStringLiteral("features/journal/DetailAnalysis.qml")},
        {QStringLiteral("LifeModelScreen"), QStringLiteral("features/journal/LifeModelScreen.qml")},
        {QStringLiteral("AgentChatPage"), QStringLiteral("features/main/view/search_agent/AgentChatPage.qml")},
        {QStringLiteral("ConnectionsScreen"), QStringLiteral("features/connections/ConnectionsRoute.qml")},
        {QStringLiteral("CloudScreenPage"), QStringLiteral("features/cloud/CloudScreenRoute.qml")},
        {QStringLiteral("JournalPostCreatorScreen"),
         QStringLiteral("features/main/view/journal_post/JournalPostCreatorScreen.qml")},
        {QStringLiteral("DesktopWorkspace"),
         QStringLiteral("desktop/views/desktop_workspace/DesktopWorkspaceView.qml")},
    };
    return views.value(screen);
}

} // namespace qm
