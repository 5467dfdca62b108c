// Whole routines run for other tools (SocialPostBrowser::runRoutine), with the tabs a
// stuck routine leaves open for the agent. Posts run step by step in the posting flow
// (posting_flow_steps.h).

#include "services/browser/social_post_browser.h"
#include "services/shell/node_runtime.h"

#include "foundation/clock.h"
#include "foundation/values.h"

namespace qm {

namespace postingrun {

bool failedValue(const QVariantMap &value) {
    const QVariant ok = value.value(QStringLiteral("ok"));
    return !(ok.typeId() == QMetaType::Bool && ok.toBool());
}

QString errorOf(const QVariantMap &value) { return textForm(value.value(QStringLiteral("error"))); }

QString progressLine(const QString &step, const QVariantMap &value) {
    if (!failedValue(value))
        return step + QStringLiteral(": ok");
    QString error = errorOf(value);
    if (error.isEmpty() || isNull(value.value(QStringLiteral("error"))))
        error = QStringLiteral("failed");
    return step + QStringLiteral(": ") + (readBool(value, "stuck") ? QStringLiteral("stuck: ") : QString()) + error;
}

void merge(QVariantMap &into, const QVariant &s) {
    if (!isMap(s))
        return;
    const QVariantMap more = s.toMap();
    for (auto it = more.cbegin(); it != more.cend(); ++it)
        into.insert(it.key(), it.value());
}

QString nodeMissing() {
    return QStringLiteral("These steps needs the Node.js that comes with Quillmere, and it is missing from this "
                          "install. Reinstall Quillmere from ") +
           QString::fromLatin1(SocialPostBrowser::kDownloadPage) + QStringLiteral(", then try again.");
}

} // namespace postingrun

using namespace postingrun;

std::optional<QString> SocialPostBrowser::leftOpenLane() const {
    if (m_leftOpen)
        return laneOf(m_leftOpen->profile);
    if (m_close)
        return m_lane;
    return std::nullopt;
}

QCoro::Task<void> SocialPostBrowser::closeLeftOpenNow() {
    const std::optional<LeftOpen> record = std::exchange(m_leftOpen, std::nullopt);
    if (record) {
        try {
            auto closing = closeTabsOpenedSince(record->before, record->profile, record->avatarId);
            co_await std::move(closing);
        } catch (const std::exception &) {
        }
    }
    // A window another routine noted as left open.
    const std::function<QCoro::Task<void>()> close = std::exchange(m_close, nullptr);
    if (close) {
        try {
            auto closing = close();
            co_await std::move(closing);
        } catch (const std::exception &) {
        }
    }
}

QCoro::Task<void> SocialPostBrowser::closeLeftOpen() {
    if (!m_leftOpen && !m_close)
        co_return;
    auto chaining = chained<bool>(
        [this]() -> QCoro::Task<bool> {
            auto closing = closeLeftOpenNow();
            co_await std::move(closing);
            co_return true;
        },
        [](const QString &) { return false; });
    co_await std::move(chaining);
}

QCoro::Task<QVariantMap> SocialPostBrowser::runRoutine(QString routine, QVariantMap args, QString avatar,
                                                       QString avatarId, std::function<void(QVariantMap)> progress,
                                                       RoutineRunSettings settings) {
    auto chaining = chained<QVariantMap>(
        [=, this]() { return runRoutineNow(routine, args, avatar, avatarId, progress, settings); },
        [](const QString &text) {
            return QVariantMap{{QStringLiteral("ok"), false},
                               {QStringLiteral("error"), QStringLiteral("The browser steps failed: ") + text}};
        });
    co_return co_await std::move(chaining);
}

QCoro::Task<QVariantMap> SocialPostBrowser::runRoutineNow(QString routine, QVariantMap args, QString avatar,
                                                          QString avatarId, std::function<void(QVariantMap)> progress,
                                                          RoutineRunSettings settings) {
    const QString label = settings.label.isEmpty() ? routine : settings.label;
    const QString platform = settings.platform;
    const auto report = [&](const QString &summary, const QString &status) {
        if (!progress)
            return;
        QString words = summary;
        if (status == QLatin1String("completed")) {
            words = QStringLiteral("Done");
        } else {
            const QString prefix = label + QStringLiteral(": ");
            if (words.startsWith(prefix))
                words = words.mid(prefix.size());
            if (settings.words)
                words = settings.words(words);
        }
        progress(QVariantMap{{QStringLiteral("summary"), words}, {QStringLiteral("status"), status}});
    };
    QStringList lines;
    try {
        auto finding = backend();
        const std::optional<PostingBackend> found = co_await std::move(finding);
        if (!found)
            co_return QVariantMap{{QStringLiteral("ok"), false},
                                  {QStringLiteral("needsUser"), true},
                                  {QStringLiteral("error"), noBrowserReason()}};
        m_currentProfile = found->isBrowserOs() ? avatar.trimmed() : QString();
        if (found->isBrowserOs()) {
            const QString profileId = m_currentProfile.isEmpty() ? QString() : avatarId;
            auto switching = useProfile(*found->browserOsKey, m_currentProfile, profileId);
            const std::optional<QString> refusal = co_await std::move(switching);
            if (refusal)
                co_return QVariantMap{{QStringLiteral("ok"), false},
                                      {QStringLiteral("step"), QStringLiteral("profile")},
                                      {QStringLiteral("refused"), QStringLiteral("profile")},
                                      {QStringLiteral("needsUser"), true},
                                      {QStringLiteral("error"), *refusal}};
        } else {
            auto finding = NodeRuntime::node();
            const std::optional<QString> node = co_await std::move(finding);
            if (!node)
                co_return QVariantMap{{QStringLiteral("ok"), false},
                                      {QStringLiteral("needsUser"), true},
                                      {QStringLiteral("error"), nodeMissing()}};
        }
        auto loading = routines();
        const QString text = co_await std::move(loading);
        auto listing = steps(*found, text, routine);
        const PostingStepListing listed = co_await std::move(listing);
        if (listed.names.isEmpty()) {
            const QString error = listed.error.value_or(found->name + QStringLiteral(" did not run the ") + label +
                                                        QStringLiteral(" steps (this desktop has no \"") + routine +
                                                        QStringLiteral("\")."));
            QVariantMap out{{QStringLiteral("ok"), false}, {QStringLiteral("error"), error}};
            if (error.contains(QLatin1String("isn't responding")))
                out.insert(QStringLiteral("needsUser"), true);
            co_return out;
        }
        auto closingEarlier = closeLeftOpenNow();
        co_await std::move(closingEarlier);
        auto snapshotting = openTabIds(m_currentProfile, avatarId);
        const QSet<qint64> snapshot = co_await std::move(snapshotting);
        QVariantMap state;
        int index = 0;
        int retries = 0;
        bool restored = false;
        while (true) {
            if (index >= listed.names.size())
                co_return QVariantMap{{QStringLiteral("ok"), false},
                                      {QStringLiteral("error"), QStringLiteral("The ") + label +
                                                                    QStringLiteral(" steps ended without a result.")},
                                      {QStringLiteral("steps"), lines}};
            const QString name = listed.names.at(index);
            report(label + QStringLiteral(": ") + name, QStringLiteral("running"));
            auto running = run(*found, stepScript(text, args, state, routine, index));
            const QVariantMap runResult = co_await std::move(running);
            QVariantMap value = stepValue(runResult);
            if (found->isBrowserOs()) {
                auto noting = noteAgentSites();
                co_await std::move(noting);
            }
            const bool failed = failedValue(value);
            if (failed && errorOf(value).contains(QLatin1String("exceeded")))
                value.insert(QStringLiteral("retry"), true);
            lines << progressLine(name, value);
            const bool stuck = readBool(value, "stuck");
            if (failed && !stuck && !platform.isEmpty()) {
                auto asking = signInWall(value, platform, snapshot);
                const std::optional<QString> wall = co_await std::move(asking);
                if (wall) {
                    bool back = false;
                    if (!restored) {
                        auto restoring = restoreSession(*found, *wall);
                        back = co_await std::move(restoring);
                    }
                    if (!back) {
                        auto showing = showSignIn(*found, *wall);
                        co_await std::move(showing);
                        co_return QVariantMap{{QStringLiteral("ok"), false},
                                              {QStringLiteral("step"), name},
                                              {QStringLiteral("needsUser"), true},
                                              {QStringLiteral("signIn"), *wall},
                                              {QStringLiteral("error"),
                                               SocialPostBrowser::label(*wall) + QStringLiteral(" is signed out in ") +
                                                   found->name +
                                                   QStringLiteral(". Its sign-in page is open there: sign in once "
                                                                  "(it stays signed in), then try again.")},
                                              {QStringLiteral("steps"), lines}};
                    }
                    lines << name + QStringLiteral(": put back the saved ") + *wall +
                                 QStringLiteral(" sign-in; trying again");
                    restored = true;
                    retries = 0;
                    continue;
                }
            }
            if (failed && readBool(value, "retry") && !stuck && retries < 2) {
                merge(state, value.value(QStringLiteral("s")));
                auto pausing = delay(kRoutineRetryPauseMs);
                co_await std::move(pausing);
                ++retries;
                continue;
            }
            if (failed) {
                const bool leftOpen = stuck || readBool(value, "retry");
                if (!leftOpen && !readBool(value, "needsUser")) {
                    auto closing = closeTabsOpenedSince(snapshot, m_currentProfile, avatarId);
                    co_await std::move(closing);
                }
                if (leftOpen)
                    m_leftOpen = LeftOpen{m_currentProfile, avatarId, snapshot};
                QString error = errorOf(value);
                if (error.isEmpty() || isNull(value.value(QStringLiteral("error"))))
                    error = QStringLiteral("Step \"") + name + QStringLiteral("\" failed.");
                QVariantMap out{{QStringLiteral("ok"), false},
                                {QStringLiteral("step"), name},
                                {QStringLiteral("error"), error},
                                {QStringLiteral("steps"), lines}};
                if (leftOpen)
                    out.insert(QStringLiteral("stuck"), true);
                for (const char *key : {"saw", "url"})
                    if (value.contains(QLatin1String(key)))
                        out.insert(QLatin1String(key), value.value(QLatin1String(key)));
                if (leftOpen) {
                    const QVariantMap s = isMap(value.value(QStringLiteral("s"))) ? value.value("s").toMap() : state;
                    if (s.contains(QStringLiteral("pageId")))
                        out.insert(QStringLiteral("pageId"), s.value(QStringLiteral("pageId")));
                }
                if (readBool(value, "needsUser"))
                    out.insert(QStringLiteral("needsUser"), true);
                co_return out;
            }
            if (isMap(value.value(QStringLiteral("s"))))
                state = value.value(QStringLiteral("s")).toMap();
            if (readBool(value, "done")) {
                const QVariantMap result = mapOf(value.value(QStringLiteral("result")));
                if (!platform.isEmpty()) {
                    auto saving = saveSession(*found, platform);
                    co_await std::move(saving);
                }
                auto closing = closeTabsOpenedSince(snapshot, m_currentProfile, avatarId);
                co_await std::move(closing);
                report(label + QStringLiteral(": done"), QStringLiteral("completed"));
                QVariantMap out{{QStringLiteral("ok"), true}};
                for (auto it = result.cbegin(); it != result.cend(); ++it)
                    out.insert(it.key(), it.value());
                out.insert(QStringLiteral("steps"), lines);
                co_return out;
            }
            retries = 0;
            ++index;
        }
    } catch (const std::exception &e) {
        co_return QVariantMap{
            {QStringLiteral("ok"), false},
            {QStringLiteral("error"), QStringLiteral("The browser steps failed: ") + QString::fromUtf8(e.what())}};
    }
}

} // namespace qm
