#pragma once
// A notification navigation that writes down what it is asked, one line per request
// ("page:journal", "load:c_1", "navigate:TodayScreen" ...), so a test sees where a tap
// led. Desktop pages succeed unless pagesWork is false.

#include "services/notification/notification_navigation.h"

#include <QStringList>

#include <functional>
#include <vector>

namespace qm::test {

class RecordingNavigation final : public NotificationNavigation {
public:
    bool showDesktopPage(const QString &page) override {
        calls << QStringLiteral("page:") + page;
        return pagesWork;
    }
    void loadConversation(const QString &id) override { calls << QStringLiteral("load:") + id; }
    void seedConversation(const QString &text) override { calls << QStringLiteral("seed:") + text; }
    void focusThreadMessage(const QString &id) override { calls << QStringLiteral("focusMessage:") + id; }
    QCoro::Task<void> submitQuery(QString text) override {
        calls << QStringLiteral("submit:") + text;
        co_return;
    }
    QCoro::Task<void> refreshChatHistory() override {
        calls << QStringLiteral("refreshHistory");
        co_return;
    }
    bool showAgentDrawer(const QString &message, const QString &conversation, const QString &query) override {
        calls << QStringLiteral("drawer:") + message + QLatin1Char('|') + conversation + QLatin1Char('|') + query;
        return drawerWorks;
    }
    void focusActivity(const QString &card, const QString &event, const QString &review) override {
        calls << QStringLiteral("focus:") + card + QLatin1Char('|') + event + QLatin1Char('|') + review;
    }
    QCoro::Task<bool> reloadApprovals(QString event, QString review) override {
        calls << QStringLiteral("reload:") + event + QLatin1Char('|') + review;
        co_return ++reloads >= approvalsMatchOn;
    }
    void unfoldNightPanel() override { calls << QStringLiteral("night"); }
    void handMusicArguments(const QVariantMap &arguments) override {
        calls << QStringLiteral("music:") + arguments.value(QStringLiteral("musicId")).toString();
    }
    bool playMusicLink(const QUrl &link) override {
        if (!link.toString().contains(QLatin1String("/music/play/")))
            return false;
        calls << QStringLiteral("play:") + link.toString();
        return true;
    }
    bool navigate(const NavigationRequest &request) override {
        calls << QStringLiteral("navigate:") + request.target;
        lastRequest = request;
        return navigateWorks;
    }
    bool openStory(const QString &kind, const QString &id, const QString &conversation) override {
        calls << QStringLiteral("story:") + kind + QLatin1Char('|') + id + QLatin1Char('|') + conversation;
        return true;
    }
    void showTopSnackbar(const QString &title, const QString &, int) override {
        calls << QStringLiteral("snack:") + title;
    }
    bool openExternal(const QUrl &link) override {
        calls << QStringLiteral("external:") + link.toString();
        return true;
    }
    std::optional<QString> homeCombinedUserId() override { return combinedUserId; }
    // Held until the test draws a frame (drawFrame), unless framesDrawn.
    void afterNextFrame(std::function<void()> run) override {
        if (framesDrawn)
            run();
        else
            waitingForFrame.push_back(std::move(run));
    }
    void drawFrame() {
        auto waiting = std::move(waitingForFrame);
        waitingForFrame.clear();
        for (auto &run : waiting)
            run();
    }

    QStringList calls;
    NavigationRequest lastRequest;
    bool pagesWork = true;
    bool drawerWorks = true;
    bool navigateWorks = true;
    int approvalsMatchOn = 1;
    int reloads = 0;
    bool framesDrawn = true;
    // The registered home controller's combined id; none: no home controller.
    std::optional<QString> combinedUserId;
    std::vector<std::function<void()>> waitingForFrame;
};

} // namespace qm::test
