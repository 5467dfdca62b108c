#include "services/browser/posting/posting_flow_steps.h"

#include "services/browser/posting/account_sessions.h"
#include "services/browser/posting/social_post_cover.h"
#include "services/browser/social_post_browser.h"
#include "services/shell/node_runtime.h"

#include <QHash>

#include <memory>

namespace qm {

namespace {

// What the members share while posts run: the browser the last post was given, and
// the routines text each routine was listed from.
struct FlowStepsState {
    std::optional<PostingBackend> backend;
    QHash<QString, QString> routinesByRoutine;
};

QSet<qint64> flowTabIds(const QStringList &ids) {
    QSet<qint64> out;
    for (const QString &id : ids) {
        bool ok = false;
        const qint64 n = id.toLongLong(&ok);
        if (ok)
            out.insert(n);
    }
    return out;
}

QCoro::Task<std::optional<PostingBackend>> flowBackend(std::shared_ptr<FlowStepsState> state) {
    if (!state->backend) {
        auto finding = SocialPostBrowser::instance().backend();
        state->backend = co_await std::move(finding);
    }
    const std::optional<PostingBackend> backend = state->backend;
    co_return backend;
}

} // namespace

PostingSteps postingBrowserSteps() {
    auto state = std::make_shared<FlowStepsState>();
    PostingSteps steps;
    steps.browser = [state]() -> QCoro::Task<std::optional<PostingBrowser>> {
        // Each post asks anew: BrowserOS may have been switched on or off since.
        auto finding = SocialPostBrowser::instance().backend();
        state->backend = co_await std::move(finding);
        if (!state->backend)
            co_return std::nullopt;
        const QString kind = state->backend->isBrowserOs() ? QStringLiteral("browseros") : QStringLiteral("chrome");
        co_return PostingBrowser{kind, state->backend->name};
    };
    steps.noBrowserReason = []() { return SocialPostBrowser::noBrowserReason(); };
    steps.useProfile = [state](QString avatar, QString avatarId) -> QCoro::Task<std::optional<QString>> {
        auto finding = flowBackend(state);
        const std::optional<PostingBackend> backend = co_await std::move(finding);
        if (!backend || !backend->isBrowserOs())
            co_return std::nullopt;
        SocialPostBrowser &poster = SocialPostBrowser::instance();
        poster.setCurrentProfile(avatar.trimmed());
        const QString profileId = poster.currentProfile().isEmpty() ? QString() : avatarId;
        auto switching = poster.useProfile(*backend->browserOsKey, poster.currentProfile(), profileId);
        const std::optional<QString> refusal = co_await std::move(switching);
        co_return refusal;
    };
    steps.nodePresent = []() -> QCoro::Task<bool> {
        auto finding = NodeRuntime::node();
        const std::optional<QString> node = co_await std::move(finding);
        co_return node.has_value();
    };
    steps.listSteps = [state](QString routine, QString profile) -> QCoro::Task<PostingSteps::Listing> {
        auto finding = flowBackend(state);
        const std::optional<PostingBackend> backend = co_await std::move(finding);
        if (!backend)
            co_return PostingSteps::Listing{{}, SocialPostBrowser::noBrowserReason()};
        SocialPostBrowser &poster = SocialPostBrowser::instance();
        poster.setCurrentProfile(backend->isBrowserOs() ? profile : QString());
        auto loading = poster.routines();
        const QString text = co_await std::move(loading);
        state->routinesByRoutine.insert(routine, text);
        auto listing = poster.steps(*backend, text, routine);
        const PostingStepListing listed = co_await std::move(listing);
        co_return PostingSteps::Listing{listed.names, listed.error.value_or(QString())};
    };
    steps.runStep = [state](PostingStepCall call) -> QCoro::Task<QVariantMap> {
        auto finding = flowBackend(state);
        const std::optional<PostingBackend> backend = co_await std::move(finding);
        if (!backend)
            co_return QVariantMap{{QStringLiteral("ok"), false},
                                  {QStringLiteral("needsUser"), true},
                                  {QStringLiteral("error"), SocialPostBrowser::noBrowserReason()}};
        SocialPostBrowser &poster = SocialPostBrowser::instance();
        QString text = state->routinesByRoutine.value(call.routineKey);
        if (text.isEmpty()) {
            auto loading = poster.routines();
            text = co_await std::move(loading);
        }
        auto running = poster.run(
            *backend, SocialPostBrowser::stepScript(text, call.args, call.state, call.routineKey, call.index));
        const QVariantMap runResult = co_await std::move(running);
        QVariantMap value = SocialPostBrowser::stepValue(runResult);
        if (runResult.value(QStringLiteral("browserRestarted")) == QVariant(true))
            value.insert(QStringLiteral("browserRestarted"), true);
        if (backend->isBrowserOs()) {
            auto noting = poster.noteAgentSites();
            co_await std::move(noting);
        }
        co_return value;
    };
    steps.openTabIds = [](QString profile, QString avatarId) -> QCoro::Task<QStringList> {
        auto listing = SocialPostBrowser::instance().openTabIds(profile, avatarId);
        const QSet<qint64> ids = co_await std::move(listing);
        QStringList out;
        for (const qint64 id : ids)
            out.append(QString::number(id));
        co_return out;
    };
    steps.closeTabsOpenedSince = [](QStringList before, QString profile, QString avatarId) -> QCoro::Task<void> {
        auto closing = SocialPostBrowser::instance().closeTabsOpenedSince(flowTabIds(before), profile, avatarId);
        co_await std::move(closing);
    };
    steps.signInWall = [](QVariantMap value, QString platform,
                          QStringList before) -> QCoro::Task<std::optional<QString>> {
        auto asking = SocialPostBrowser::instance().signInWall(std::move(value), platform, flowTabIds(before));
        const std::optional<QString> wall = co_await std::move(asking);
        co_return wall;
    };
    steps.restoreSession = [state](QString platform, QString) -> QCoro::Task<bool> {
        auto finding = flowBackend(state);
        const std::optional<PostingBackend> backend = co_await std::move(finding);
        if (!backend)
            co_return false;
        auto restoring = SocialPostBrowser::instance().restoreSession(*backend, platform);
        const bool back = co_await std::move(restoring);
        co_return back;
    };
    steps.saveSession = [state](QString platform, QString) -> QCoro::Task<void> {
        auto finding = flowBackend(state);
        const std::optional<PostingBackend> backend = co_await std::move(finding);
        if (!backend)
            co_return;
        auto saving = SocialPostBrowser::instance().saveSession(*backend, platform);
        co_await std::move(saving);
    };
    steps.showSignIn = [state](QString platform, QString) -> QCoro::Task<void> {
        auto finding = flowBackend(state);
        const std::optional<PostingBackend> backend = co_await std::move(finding);
        if (!backend)
            co_return;
        auto showing = SocialPostBrowser::instance().showSignIn(*backend, platform);
        co_await std::move(showing);
    };
    steps.openAccountPage = [](QString platform, QString account) {
        return AccountSessions::instance().openPage(std::move(platform), std::move(account));
    };
    steps.saveAccountSession = [](QString platform, QString account) {
        return AccountSessions::instance().save(std::move(platform), std::move(account));
    };
    steps.label = [](QString platform) { return SocialPostBrowser::label(platform); };
    steps.hasSavedSignIn = [](QString platform) -> QCoro::Task<bool> {
        auto loading = AccountSessions::instance().load(platform + QStringLiteral(":#browser"));
        const std::optional<QVariantList> cookies = co_await std::move(loading);
        co_return cookies.has_value();
    };
    steps.isVideo = [](QString path) { return SocialPostCover::isVideo(std::move(path)); };
    steps.ensureCover = [](QString video, QString cover, QString folder) -> QCoro::Task<PostingSteps::Cover> {
        auto making = SocialPostCover::ensure(
            std::move(video), cover.isEmpty() ? std::nullopt : std::optional<QString>(cover), std::move(folder));
        const CoverResult made = co_await std::move(making);
        // Neither a path nor an error (ffmpeg could not measure a frame): no cover.
        PostingSteps::Cover out;
        if (made.error && !made.path) {
            out.error = *made.error;
            co_return out;
        }
        if (made.path) {
            out.path = *made.path;
            out.bytes = made.bytes;
        }
        co_return out;
    };
    steps.leadWithCover = [](QString video, QString cover, QString folder) -> QCoro::Task<QString> {
        auto leading = SocialPostCover::leadWithCover(std::move(video), std::move(cover), std::move(folder));
        const std::optional<QString> led = co_await std::move(leading);
        co_return led.value_or(QString());
    };
    steps.exclusive = [](std::function<QCoro::Task<void>()> job) -> QCoro::Task<void> {
        auto chaining = SocialPostBrowser::instance().chained<bool>(
            [job]() -> QCoro::Task<bool> {
                auto running = job();
                co_await std::move(running);
                co_return true;
            },
            [](const QString &) { return false; });
        co_await std::move(chaining);
    };
    return steps;
}

void installPostingBrowserSteps() { PostingFlow::instance().setSteps(postingBrowserSteps()); }

} // namespace qm
