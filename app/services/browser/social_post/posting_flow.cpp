#include "services/browser/social_post/posting_flow.h"
#include "services/browser/social_post_browser.h"

#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "foundation/values.h"
#include "utils/http_fetch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include <stdexcept>

namespace qm {

namespace {

QVariantMap flowFailed(const QString &platform, const QString &error) {
    QVariantMap result{{QStringLiteral("ok"), false}, {QStringLiteral("error"), error}};
    if (!platform.isEmpty())
        result.insert(QStringLiteral("platform"), platform);
    return result;
}

QCoro::Task<void> flowPause(qint64 ms) {
    Completer<void> done;
    Clock::instance().schedule(ms, [done]() mutable { done.complete(); });
    co_await done;
}

// A file that takes at most a given number of bytes: a write past it fails, so the
// download stops there instead of filling the disk.
class FlowCappedFile : public QFile {
public:
    FlowCappedFile(const QString &path, qint64 cap) : QFile(path), m_cap(cap) {}
    bool overCap() const { return m_over; }

protected:
    qint64 writeData(const char *data, qint64 length) override {
        if (m_written + length > m_cap) {
            m_over = true;
            return -1;
        }
        const qint64 n = QFile::writeData(data, length);
        if (n > 0)
            m_written += n;
        return n;
    }

private:
    qint64 m_cap;
    qint64 m_written = 0;
    bool m_over = false;
};

// Runs job, on the browser's work queue when there is one; job catches its own failures.
QCoro::Task<void> flowExclusive(std::function<QCoro::Task<void>(std::function<QCoro::Task<void>()>)> exclusive,
                                std::function<QCoro::Task<void>()> job) {
    if (exclusive) {
        auto queued = exclusive(job);
        co_await std::move(queued);
        co_return;
    }
    auto running = job();
    co_await std::move(running);
}

// text, or fallback when it is empty.
QString flowOr(const QString &text, const QString &fallback) { return text.isEmpty() ? fallback : text; }

bool flowTrue(const QVariantMap &map, const char *key) { return map.value(QLatin1String(key)) == QVariant(true); }

} // namespace

const QStringList &PostingFlow::platforms() {
    static const QStringList keys{QStringLiteral("x"),        QStringLiteral("instagram"), QStringLiteral("youtube"),
                                  QStringLiteral("linkedin"), QStringLiteral("reddit"),    QStringLiteral("facebook")};
    return keys;
}

PostingFlow &PostingFlow::instance() { return StaticService<PostingFlow>::instance(); }

PostOutcomes::Poster PostingFlow::poster() {
    PostOutcomes::Poster poster;
    poster.post = [this](QVariantMap args, PostProgress progress) {
        return post(std::move(args), std::move(progress));
    };
    poster.findPosted = [this](QVariantMap args, QDateTime since) { return findPosted(std::move(args), since); };
    return poster;
}

bool PostingFlow::isLostPage(const QString &error) {
    static const QRegularExpression gone(
        QStringLiteral("has no attached session|unknown page|no page with id|no tab with id|target closed|page \\d+ "
                       "(is )?(closed|not found)"),
        QRegularExpression::CaseInsensitiveOption);
    return gone.match(error).hasMatch();
}

QString PostingFlow::downloadExtension(const QUrl &url) {
    const QString path = url.path();
    if (path.isEmpty() || path == QLatin1String("/"))
        return {};
    const QString segment = path.section(QLatin1Char('/'), -1);
    const qsizetype dot = segment.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return {};
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9]{1,8}$"));
    const QString extension = segment.mid(dot + 1);
    return plain.match(extension).hasMatch() ? QLatin1Char('.') + extension : QString();
}

QString PostingFlow::label(const QString &platform) const {
    const QString named = m_steps.label ? m_steps.label(platform) : QString();
    return named.isEmpty() ? PostOutcomes::platformName(platform) : named;
}

// ---- the chain ---------------------------------------------------------------------------

QCoro::Task<QVariantMap> PostingFlow::post(QVariantMap args, PostProgress progress) {
    std::shared_ptr<Completer<void>> before = m_tail;
    auto mine = std::make_shared<Completer<void>>();
    m_tail = mine;
    if (before && !before->isCompleted())
        co_await *before;
    QVariantMap result;
    std::function<QCoro::Task<void>()> job = [this, &result, args, progress]() -> QCoro::Task<void> {
        try {
            auto posting = postNow(args, progress);
            result = co_await std::move(posting);
        } catch (...) {
            result =
                flowFailed(QString(), QStringLiteral("Posting failed: ") + log::describe(std::current_exception()));
        }
    };
    auto running = flowExclusive(m_steps.exclusive, job);
    co_await std::move(running);
    mine->complete();
    co_return result;
}

QCoro::Task<PostedCheck> PostingFlow::findPosted(QVariantMap args, QDateTime since) {
    std::shared_ptr<Completer<void>> before = m_tail;
    auto mine = std::make_shared<Completer<void>>();
    m_tail = mine;
    if (before && !before->isCompleted())
        co_await *before;
    PostedCheck check;
    std::function<QCoro::Task<void>()> job = [this, &check, args, since]() -> QCoro::Task<void> {
        try {
            auto looking = findNow(args, since);
            check = co_await std::move(looking);
        } catch (...) {
            check = PostedCheck{};
        }
    };
    auto running = flowExclusive(m_steps.exclusive, job);
    co_await std::move(running);
    mine->complete();
    co_return check;
}

// ---- posting ---------------------------------------------------------------------------------

QCoro::Task<QVariantMap> PostingFlow::postNow(QVariantMap args, PostProgress progress) {
    const QString platform = PostOutcomes::platformKey(args);
    if (!platforms().contains(platform))
        co_return flowFailed(QString(), QStringLiteral("Unknown platform \"") + platform +
                                            QStringLiteral("\". Use one of: ") +
                                            platforms().join(QStringLiteral(", ")) + QLatin1Char('.'));
    const bool story = scalarText(args.value(QStringLiteral("placement"))) == QLatin1String("story");
    if (story && platform != QLatin1String("instagram") && platform != QLatin1String("facebook"))
        co_return flowFailed(platform, QStringLiteral("Stories go to Instagram and Facebook from the browser (WhatsApp "
                                                      "Status from the linked WhatsApp)."));
    const bool dryRun = flowTrue(args, "dry_run");
    if (!dryRun) {
        const QString draftId = scalarText(args.value(QStringLiteral("draft_id"))).trimmed();
        if (const std::optional<QString> url = PostingLedger::postedBefore(draftId, PostOutcomes::ledgerKey(args)))
            co_return QVariantMap{{QStringLiteral("ok"), true},
                                  {QStringLiteral("platform"), platform},
                                  {QStringLiteral("url"), *url},
                                  {QStringLiteral("alreadyPosted"), true}};
    }
    if (!ready())
        co_return flowFailed(platform,
                             QStringLiteral("Posting failed: the posting browser is not ready on this computer."));

    // The post's own download folder, removed whatever the outcome.
    const QString stamp =
        QDir(PostingLedger::folder()).filePath(QString::number(Clock::instance().now().toMSecsSinceEpoch()));
    QString downloads = stamp;
    for (int n = 2; QFileInfo::exists(downloads); ++n)
        downloads = stamp + QLatin1Char('-') + QString::number(n);
    std::exception_ptr failure;
    QVariantMap result;
    try {
        auto running = runRoutine(args, progress, downloads);
        result = co_await std::move(running);
    } catch (...) {
        failure = std::current_exception();
    }
    QDir(downloads).removeRecursively();
    if (failure)
        std::rethrow_exception(failure);
    co_return result;
}

QCoro::Task<QStringList> PostingFlow::download(QStringList urls, QString folder) {
    QStringList paths;
    if (urls.isEmpty())
        co_return paths;
    QDir().mkpath(folder);
    for (int i = 0; i < urls.size(); ++i) {
        // Tolerant: an address with a space or another character to escape is escaped,
        // not dropped.
        const QUrl url(urls[i].trimmed(), QUrl::TolerantMode);
        const bool loopback =
            m_loopbackHttp && url.scheme() == QLatin1String("http") && url.host() == QLatin1String("127.0.0.1");
        if (!url.isValid() || (url.scheme() != QLatin1String("https") && !loopback))
            continue;
        const QString path =
            QDir(folder).filePath(QStringLiteral("media") + QString::number(i) + downloadExtension(url));
        FlowCappedFile file(path, m_maxBytes);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw std::runtime_error((QStringLiteral("cannot write ") + path).toStdString());
        HttpFetchResult answer;
        try {
            auto fetching = httpGet(url, kDownloadTimeoutMs, &file);
            answer = co_await std::move(fetching);
        } catch (const HttpFetchError &) {
            if (file.overCap())
                throw std::runtime_error((QStringLiteral("download failed (larger than ") +
                                          QString::number(m_maxBytes / (1024 * 1024)) + QStringLiteral(" MB) for ") +
                                          urls[i])
                                             .toStdString());
            throw;
        }
        file.close();
        if (answer.statusCode != 200)
            throw std::runtime_error((QStringLiteral("download failed (") + QString::number(answer.statusCode) +
                                      QStringLiteral(") for ") + urls[i])
                                         .toStdString());
        paths.append(path);
    }
    co_return paths;
}

QCoro::Task<QVariantMap> PostingFlow::runRoutine(QVariantMap args, PostProgress progress, QString downloads) {
    const QString platform = PostOutcomes::platformKey(args);
    const bool story = scalarText(args.value(QStringLiteral("placement"))) == QLatin1String("story");
    const bool dryRun = flowTrue(args, "dry_run");
    const QString draftId = scalarText(args.value(QStringLiteral("draft_id"))).trimmed();
    const QString routineKey = PostOutcomes::ledgerKey(args);
    QString signInPlatform = platform;
    if (story)
        signInPlatform = QStringLiteral("facebook");
    const auto report = [&progress](const QString &summary, const QString &status) {
        if (progress)
            progress(QVariantMap{{QStringLiteral("summary"), summary}, {QStringLiteral("status"), status}});
    };

    auto finding = m_steps.browser();
    const std::optional<PostingBrowser> browser = co_await std::move(finding);
    if (!browser || browser->kind == QLatin1String("browseros-off")) {
        QVariantMap none =
            flowFailed(QString(), m_steps.noBrowserReason ? m_steps.noBrowserReason()
                                                          : QStringLiteral("No posting browser is set up "
                                                                           "on this computer."));
        none.insert(QStringLiteral("needsUser"), true);
        co_return none;
    }
    const bool inBrowserOs = browser->kind == QLatin1String("browseros");
    QString browserName = browser->name;
    if (browserName.isEmpty())
        browserName = QStringLiteral("Chrome");
    const QString profile = inBrowserOs ? SocialPostBrowser::avatarOf(args) : QString();
    const QString avatarId = SocialPostBrowser::avatarIdOf(args);
    if (inBrowserOs && m_steps.useProfile) {
        auto switching = m_steps.useProfile(profile, avatarId);
        const std::optional<QString> refusal = co_await std::move(switching);
        if (refusal) {
            QVariantMap refused = flowFailed(platform, *refusal);
            refused.insert(QStringLiteral("step"), QStringLiteral("profile"));
            refused.insert(QStringLiteral("refused"), QStringLiteral("profile"));
            refused.insert(QStringLiteral("needsUser"), true);
            co_return refused;
        }
    }
    bool nodeMissing = false;
    if (!inBrowserOs && m_steps.nodePresent) {
        auto looking = m_steps.nodePresent();
        nodeMissing = !co_await std::move(looking);
    }
    if (nodeMissing) {
        QVariantMap missing = flowFailed(QString(), QStringLiteral("Posting from ") + browserName +
                                                        QStringLiteral(" needs the Node.js that comes with Quillmere, "
                                                                       "and it is missing from this install. Reinstall "
                                                                       "Quillmere from https://quillmere.app/download, "
                                                                       "then try again."));
        missing.insert(QStringLiteral("needsUser"), true);
        co_return missing;
    }

    // Media: local files first, then the downloads.
    QStringList media;
    for (const QVariant &item : listOf(args.value(QStringLiteral("media_paths"))))
        media.append(textForm(item));
    QStringList urls;
    for (const QVariant &item : listOf(args.value(QStringLiteral("media_urls"))))
        urls.append(textForm(item));
    auto downloading = download(urls, downloads);
    media += co_await std::move(downloading);

    QVariantMap cover;
    bool coverLead = false;
    bool video = false;
    if (!story && !media.isEmpty() && m_steps.isVideo && m_steps.ensureCover) {
        auto probing = m_steps.isVideo(media.first());
        video = co_await std::move(probing);
    }
    if (video) {
        QString coverPath = textForm(args.value(QStringLiteral("cover_path")));
        if (coverPath.isEmpty())
            coverPath = textForm(args.value(QStringLiteral("cover")));
        const QString coverUrl = textForm(args.value(QStringLiteral("cover_url")));
        if (coverPath.isEmpty() && !coverUrl.isEmpty()) {
            try {
                auto fetching = download(QStringList{coverUrl}, QDir(downloads).filePath(QStringLiteral("cover")));
                const QStringList got = co_await std::move(fetching);
                if (!got.isEmpty())
                    coverPath = got.first();
            } catch (...) {
                // Without it a cover is made from the video.
            }
        }
        const QString coversFolder = QDir(PostingLedger::folder()).filePath(QStringLiteral("covers"));
        auto making = m_steps.ensureCover(media.first(), coverPath, coversFolder);
        const PostingSteps::Cover made = co_await std::move(making);
        if (made.path.isEmpty() && !made.error.isEmpty()) {
            QVariantMap refused = flowFailed(platform, made.error);
            refused.insert(QStringLiteral("dryRun"), dryRun);
            refused.insert(QStringLiteral("step"), QStringLiteral("cover"));
            refused.insert(QStringLiteral("refused"), QStringLiteral("no_cover"));
            refused.insert(QStringLiteral("needsUser"), true);
            co_return refused;
        }
        // Neither a cover nor an error: frames could not be measured here (no ffmpeg),
        // and the video goes out as it is, the platform choosing its own picture.
        if (!made.path.isEmpty()) {
            cover.insert(QStringLiteral("path"), made.path);
            cover.insert(QStringLiteral("bytes"), made.bytes);
        }
        if (!made.path.isEmpty() && (platform == QLatin1String("x") || platform == QLatin1String("reddit")) &&
            m_steps.leadWithCover) {
            auto leading = m_steps.leadWithCover(media.first(), made.path,
                                                 QDir(PostingLedger::folder()).filePath(QStringLiteral("led")));
            const QString led = co_await std::move(leading);
            if (!led.isEmpty()) {
                media[0] = led;
                coverLead = true;
            }
        }
    }

    // The routine's arguments.
    QVariantMap routineArgs{{QStringLiteral("account"), args.value(QStringLiteral("account"))},
                            {QStringLiteral("caption"), textForm(args.value(QStringLiteral("caption")))}};
    for (const char *key : {"title", "description", "subreddit", "link", "business", "page"}) {
        const QVariant value = args.value(QLatin1String(key));
        if (value.isValid() && !value.isNull())
            routineArgs.insert(QLatin1String(key), value);
    }
    if (args.contains(QStringLiteral("first_comment")) && !args.value(QStringLiteral("first_comment")).isNull())
        routineArgs.insert(QStringLiteral("firstComment"), args.value(QStringLiteral("first_comment")));
    if (flowTrue(args, "alsoInstagram"))
        routineArgs.insert(QStringLiteral("alsoInstagram"), true);
    if (args.value(QStringLiteral("aiLabel")) == QVariant(false))
        routineArgs.insert(QStringLiteral("aiLabel"), false);
    routineArgs.insert(QStringLiteral("media"), QVariant(media));
    if (!cover.isEmpty()) {
        routineArgs.insert(QStringLiteral("cover"), cover.value(QStringLiteral("path")));
        routineArgs.insert(QStringLiteral("coverBytes"), cover.value(QStringLiteral("bytes")));
    }
    if (coverLead)
        routineArgs.insert(QStringLiteral("coverLead"), true);
    routineArgs.insert(QStringLiteral("dryRun"), dryRun);

    auto listing = m_steps.listSteps(routineKey, profile);
    const PostingSteps::Listing steps = co_await std::move(listing);
    if (steps.names.isEmpty()) {
        const QString error = flowOr(steps.error, browserName + QStringLiteral(" did not run the posting routine."));
        QVariantMap none = flowFailed(platform, error);
        if (error.contains(QStringLiteral("isn't responding")))
            none.insert(QStringLiteral("needsUser"), true);
        co_return none;
    }

    QStringList before;
    if (m_steps.openTabIds) {
        auto snapshot = m_steps.openTabIds(profile, avatarId);
        before = co_await std::move(snapshot);
    }
    // An account of its own (not the avatar's profile) posts from its own page: asked
    // for with a true `isolated` (the same test as the profile's), or Reddit without an
    // avatar.
    const QVariant isolatedArg = args.value(QStringLiteral("isolated"));
    const bool isolated = inBrowserOs && ((isolatedArg.typeId() == QMetaType::Bool && isolatedArg.toBool()) ||
                                          (platform == QLatin1String("reddit") && profile.isEmpty()));
    const QString account = textForm(args.value(QStringLiteral("account")));
    const qsizetype submitAt = steps.names.indexOf(QStringLiteral("submit"));
    const auto beforeSubmit = [submitAt](qsizetype index) { return submitAt < 0 || index < submitAt; };
    QStringList lines;
    QVariantMap state;
    int restarts = 0;
    int retries = 0;
    bool restored = false;
    const auto withCover = [&cover](QVariantMap map) {
        if (!cover.isEmpty())
            map.insert(QStringLiteral("cover"), cover.value(QStringLiteral("path")));
        return map;
    };
    // A try starts with an empty state, or on the isolated account's page; a map
    // ends the post.
    const auto startTry = [&]() -> QCoro::Task<std::optional<QVariantMap>> {
        state.clear();
        if (!isolated)
            co_return std::nullopt;
        QVariantMap page{
            {QStringLiteral("ok"), false},
            {QStringLiteral("error"), QStringLiteral("The account's own window cannot be opened on this computer.")}};
        if (m_steps.openAccountPage) {
            auto opening = m_steps.openAccountPage(platform, account);
            page = co_await std::move(opening);
        }
        if (!flowTrue(page, "ok")) {
            QVariantMap out = flowFailed(platform, flowOr(textForm(page.value(QStringLiteral("error"))),
                                                          QStringLiteral("The account's page did not open.")));
            out.insert(QStringLiteral("step"), QStringLiteral("account"));
            out.insert(QStringLiteral("needsUser"), flowTrue(page, "needsUser"));
            co_return out;
        }
        state.insert(QStringLiteral("pageId"), page.value(QStringLiteral("pageId")));
        co_return std::nullopt;
    };
    {
        auto starting = startTry();
        if (std::optional<QVariantMap> ended = co_await std::move(starting))
            co_return *ended;
    }

    qsizetype index = 0;
    for (;;) {
        if (index >= steps.names.size()) {
            QVariantMap ended = flowFailed(platform, QStringLiteral("The routine ended without a result."));
            ended.insert(QStringLiteral("steps"), lines);
            co_return ended;
        }
        const QString name = steps.names[index];
        report(platform + QStringLiteral(": ") + name, QStringLiteral("running"));
        PostingStepCall call{routineKey, static_cast<int>(index), name, routineArgs, state, profile};
        auto running = m_steps.runStep(call);
        const QVariantMap value = co_await std::move(running);
        const bool ok = flowTrue(value, "ok");
        const QString error = textForm(value.value(QStringLiteral("error")));
        const bool retry = !ok && (flowTrue(value, "retry") || error.contains(QStringLiteral("exceeded")));
        QString said = QStringLiteral("ok");
        if (!ok)
            said = flowOr(error, QStringLiteral("failed"));
        lines.append(name + QStringLiteral(": ") + said);

        if (!ok && (flowTrue(value, "browserRestarted") || isLostPage(error)) && beforeSubmit(index) &&
            restarts < kMaxRestarts) {
            lines.append(name + QStringLiteral(": ") + browserName +
                         QStringLiteral(" restarted; starting the post over (nothing was posted)"));
            auto starting = startTry();
            if (std::optional<QVariantMap> ended = co_await std::move(starting)) {
                ended->insert(QStringLiteral("steps"), lines);
                co_return *ended;
            }
            retries = 0;
            ++restarts;
            index = 0;
            continue;
        }
        if (!ok && beforeSubmit(index) && m_steps.signInWall) {
            auto looking = m_steps.signInWall(value, signInPlatform, before);
            const std::optional<QString> wall = co_await std::move(looking);
            if (wall) {
                bool putBack = false;
                if (!restored && m_steps.restoreSession) {
                    auto restoring = m_steps.restoreSession(*wall, profile);
                    putBack = co_await std::move(restoring);
                }
                if (!putBack) {
                    if (m_steps.showSignIn) {
                        auto showing = m_steps.showSignIn(*wall, profile);
                        co_await std::move(showing);
                    }
                    QVariantMap out = withCover(flowFailed(
                        platform, label(*wall) + QStringLiteral(" is signed out in ") + browserName +
                                      QStringLiteral(". Its sign-in page is open there: sign in once (it stays signed "
                                                     "in), then post again.")));
                    out.insert(QStringLiteral("dryRun"), dryRun);
                    out.insert(QStringLiteral("step"), name);
                    out.insert(QStringLiteral("mayHavePosted"), false);
                    out.insert(QStringLiteral("needsUser"), true);
                    out.insert(QStringLiteral("signIn"), *wall);
                    out.insert(QStringLiteral("steps"), lines);
                    co_return out;
                }
                lines.append(name + QStringLiteral(": put back the saved ") + *wall +
                             QStringLiteral(" sign-in; trying again"));
                restored = true;
                retries = 0;
                continue;
            }
        }
        if (retry && retries < kMaxRetries) {
            if (isMap(value.value(QStringLiteral("s")))) {
                const QVariantMap more = mapOf(value.value(QStringLiteral("s")));
                for (auto it = more.begin(); it != more.end(); ++it)
                    state.insert(it.key(), it.value());
            }
            auto pausing = flowPause(kRetryPauseMs);
            co_await std::move(pausing);
            ++retries;
            continue;
        }
        if (!ok) {
            QVariantMap out = withCover(
                flowFailed(platform, flowOr(error, QStringLiteral("Step \"") + name + QStringLiteral("\" failed."))));
            out.insert(QStringLiteral("dryRun"), dryRun);
            out.insert(QStringLiteral("step"), name);
            // A dry run's "submit" sends nothing, so a step failing after it posted nothing.
            out.insert(QStringLiteral("mayHavePosted"), !dryRun && submitAt >= 0 && index >= submitAt);
            if (flowTrue(value, "needsUser"))
                out.insert(QStringLiteral("needsUser"), true);
            if (state.contains(QStringLiteral("pageId")))
                out.insert(QStringLiteral("pageId"), state.value(QStringLiteral("pageId")));
            out.insert(QStringLiteral("steps"), lines);
            co_return out;
        }
        if (isMap(value.value(QStringLiteral("s"))))
            state = mapOf(value.value(QStringLiteral("s")));
        if (flowTrue(value, "done")) {
            const QVariantMap routineResult = mapOf(value.value(QStringLiteral("result")));
            const QString url = textForm(routineResult.value(QStringLiteral("url")));
            if (!dryRun && !url.isEmpty())
                PostingLedger::recordPosted(draftId, routineKey, url);
            if (isolated && m_steps.saveAccountSession) {
                auto keeping = m_steps.saveAccountSession(platform, account);
                co_await std::move(keeping);
            }
            if (m_steps.saveSession) {
                auto saving = m_steps.saveSession(signInPlatform, profile);
                co_await std::move(saving);
            }
            if (m_steps.closeTabsOpenedSince) {
                auto closing = m_steps.closeTabsOpenedSince(before, profile, avatarId);
                co_await std::move(closing);
            }
            QString ending = QStringLiteral("posted");
            if (dryRun)
                ending = QStringLiteral("dry run passed");
            report(platform + QStringLiteral(": ") + ending, QStringLiteral("completed"));
            QVariantMap out{{QStringLiteral("ok"), true},
                            {QStringLiteral("platform"), platform},
                            {QStringLiteral("dryRun"), dryRun}};
            for (auto it = routineResult.begin(); it != routineResult.end(); ++it)
                out.insert(it.key(), it.value());
            out.insert(QStringLiteral("steps"), lines);
            co_return out;
        }
        retries = 0;
        ++index;
    }
}

// ---- looking on the account ---------------------------------------------------------------

QCoro::Task<PostedCheck> PostingFlow::findNow(QVariantMap args, QDateTime since) {
    const QString platform = PostOutcomes::platformKey(args);
    if (scalarText(args.value(QStringLiteral("placement"))) == QLatin1String("story") || !ready())
        co_return PostedCheck{};
    auto finding = m_steps.browser();
    const std::optional<PostingBrowser> browser = co_await std::move(finding);
    if (!browser || browser->kind == QLatin1String("browseros-off"))
        co_return PostedCheck{};
    const bool inBrowserOs = browser->kind == QLatin1String("browseros");
    const QString profile = inBrowserOs ? SocialPostBrowser::avatarOf(args) : QString();
    if (inBrowserOs && m_steps.useProfile) {
        auto switching = m_steps.useProfile(profile, SocialPostBrowser::avatarIdOf(args));
        const std::optional<QString> refusal = co_await std::move(switching);
        if (refusal)
            co_return PostedCheck{};
    }
    const QString routine = platform + QStringLiteral("_check");
    auto listing = m_steps.listSteps(routine, profile);
    const PostingSteps::Listing steps = co_await std::move(listing);
    if (steps.names.isEmpty())
        co_return PostedCheck{};
    QVariantMap checkArgs{{QStringLiteral("account"), args.value(QStringLiteral("account"))},
                          {QStringLiteral("caption"), textForm(args.value(QStringLiteral("caption")))},
                          {QStringLiteral("since"), since.toMSecsSinceEpoch()}};
    for (const char *key : {"business", "title", "subreddit"}) {
        const QVariant value = args.value(QLatin1String(key));
        if (value.isValid() && !value.isNull())
            checkArgs.insert(QLatin1String(key), value);
    }
    PostingStepCall call{routine, 0, steps.names.first(), checkArgs, QVariantMap(), profile};
    auto running = m_steps.runStep(call);
    const QVariantMap value = co_await std::move(running);
    if (!flowTrue(value, "ok") || !isMap(value.value(QStringLiteral("result"))))
        co_return PostedCheck{};
    if (m_steps.saveSession) {
        auto saving = m_steps.saveSession(platform, profile);
        co_await std::move(saving);
    }
    const QVariantMap result = mapOf(value.value(QStringLiteral("result")));
    const QString url = flowTrue(result, "found") ? textForm(result.value(QStringLiteral("url"))) : QString();
    if (url.isEmpty())
        co_return PostedCheck{true, std::nullopt};
    PostingLedger::recordPosted(scalarText(args.value(QStringLiteral("draft_id"))).trimmed(), platform, url);
    co_return PostedCheck{true, url};
}

// ---- whether this computer can post ---------------------------------------------------------

QCoro::Task<bool> PostingFlow::canPost(QStringList platformKeys) {
    if (!ready())
        co_return false;
    auto finding = m_steps.browser();
    const std::optional<PostingBrowser> browser = co_await std::move(finding);
    if (!browser || browser->kind == QLatin1String("browseros-off"))
        co_return false;
    if (browser->kind == QLatin1String("browseros"))
        co_return true;
    if (!m_steps.hasSavedSignIn)
        co_return false;
    for (const QString &platform : platformKeys) {
        auto checking = m_steps.hasSavedSignIn(platform.trimmed().toLower());
        const bool saved = co_await std::move(checking);
        if (!saved)
            co_return false;
    }
    co_return true;
}

} // namespace qm
