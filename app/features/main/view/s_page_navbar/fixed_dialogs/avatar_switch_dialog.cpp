#include "features/main/view/s_page_navbar/fixed_dialogs/avatar_switch_dialog.h"

#include "core/qml_module.h"
#include "features/main/view/s_page_navbar/Controller/schat_bot_controller.h"
#include "foundation/async.h"
#include "foundation/diagnostics.h"
#include "services/app_links/app_link_service.h"
#include "services/app_links/link_navigator.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

namespace qm {

namespace {

struct ShownDialog {
    QPointer<AvatarSwitchDialogModel> model;
    QPointer<QObject> view;
};
ShownDialog &shown() {
    static ShownDialog dialog;
    return dialog;
}

void closeShown() {
    ShownDialog &dialog = shown();
    if (dialog.view)
        dialog.view->deleteLater();
    if (dialog.model)
        dialog.model->deleteLater();
    dialog = {};
}

// The engine of a shown window's interface, else none (the interface is still starting).
QQmlEngine *engineOf(QQuickWindow *window) {
    if (!window || !window->isVisible())
        return nullptr;
    const QList<QQuickItem *> children = window->contentItem()->childItems();
    for (QQuickItem *child : children) {
        if (QQmlEngine *engine = qmlEngine(child))
            return engine;
    }
    return nullptr;
}

QQuickWindow *programWindow() {
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        auto *quick = qobject_cast<QQuickWindow *>(window);
        if (engineOf(quick))
            return quick;
    }
    return nullptr;
}

bool showDialog(const AvatarSwitchRequest &request) {
    QQuickWindow *window = programWindow();
    QQmlEngine *engine = engineOf(window);
    if (!engine)
        return false;
    closeShown();
    auto *model = new AvatarSwitchDialogModel(request);
    QQmlComponent component(
        engine, qmlFileUrl(QStringLiteral("features/main/view/s_page_navbar/fixed_dialogs/AvatarSwitchDialog.qml")));
    QObject *view =
        component.createWithInitialProperties({{QStringLiteral("model"), QVariant::fromValue(model)},
                                               {QStringLiteral("parent"), QVariant::fromValue(window->contentItem())}});
    if (!view) {
        log::print(QStringLiteral("The avatar switch dialog could not be made: ") + component.errorString());
        delete model;
        return false;
    }
    QObject::connect(model, &AvatarSwitchDialogModel::closeRequested, view, [] { closeShown(); });
    shown() = {model, view};
    return true;
}

} // namespace

AvatarSwitchDialogModel::AvatarSwitchDialogModel(AvatarSwitchRequest request, QObject *parent)
    : QObject(parent), m_request(std::move(request)) {}

QString AvatarSwitchDialogModel::sentence() const {
    return AvatarChatRoute::switchSentence(m_request.otherName, m_request.targetName);
}

void AvatarSwitchDialogModel::confirm() {
    if (m_running)
        return;
    m_running = true;
    Q_EMIT runningChanged();
    spawn(switchNow());
}

void AvatarSwitchDialogModel::cancel() {
    if (!m_running)
        Q_EMIT closeRequested();
}

QCoro::Task<void> AvatarSwitchDialogModel::switchNow() {
    QPointer<AvatarSwitchDialogModel> self(this);
    const AvatarSwitchRequest request = m_request;
    try {
        co_await AvatarChatRoute::switchAvatarAndNavigate(request.conversationId, request.targetAvatarId);
    } catch (const std::exception &error) {
        log::print(QStringLiteral("\U0001F4EC [NOTIFICATION] Error switching avatar: ") +
                   QString::fromUtf8(error.what()));
        if (self)
            Q_EMIT self->closeRequested();
    }
}

AvatarSwitchDialogModel *shownAvatarSwitchDialog() { return shown().model; }

void installAvatarChatScreens() {
    AvatarChatRoute::Screens screens;
    screens.openChat = [](const QString &conversationId) {
        try {
            SchatBotController::findOrCreate()->clearConversationState();
            log::print(QStringLiteral("\U0001F4EC [NOTIFICATION] Cleared previous conversation state"));
        } catch (const std::exception &error) {
            log::print(QStringLiteral("\U0001F4EC [NOTIFICATION] Could not clear conversation state: ") +
                       QString::fromUtf8(error.what()));
        }
        if (LinkNavigator *navigator = AppLinkService::instance().navigator()) {
            NavigationRequest request;
            request.target = QStringLiteral("/chat");
            request.arguments = {{QStringLiteral("conversationId"), conversationId},
                                 {QStringLiteral("isAvatarMode"), true},
                                 {QStringLiteral("isCharacterOrScenarioMode"), false}};
            navigator->navigate(request);
        }
    };
    screens.showSwitchDialog = [](const AvatarSwitchRequest &request) { return showDialog(request); };
    screens.closeSwitchDialog = [] { closeShown(); };
    screens.openJournal = [] {
        if (LinkNavigator *navigator = AppLinkService::instance().navigator()) {
            NavigationRequest request;
            request.target = QStringLiteral("JournalView");
            navigator->navigate(request);
        }
    };
    AvatarChatRoute::install(std::move(screens));
}

} // namespace qm

// The notification route finds the chat screen's side as soon as the library is loaded.
static void qmInstallAvatarChatScreensAtStart() { qm::installAvatarChatScreens(); }
Q_COREAPP_STARTUP_FUNCTION(qmInstallAvatarChatScreensAtStart)
