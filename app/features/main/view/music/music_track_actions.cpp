// The track menus' remaining actions on MusicLibraryController: sharing a published
// track, handing a track to the video studio, clearing and retrying an unfinished
// generation, removing every failed entry, and turning a clip of a track into a
// music video. Each reports through the controller's notice signal.

#include "core/failure_words.h"
#include "features/main/controller/search_agent_controller.h"
#include "features/main/view/music/music_library_controller.h"

#include "core/api_client.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "platform/platform.h"
#include "services/app_links/app_link_service.h"
#include "services/app_links/link_navigator.h"
#include "services/music/library/journal_music_workflow.h"
#include "services/music/library/lyrics.h"
#include "services/music/music_service.h"
#include "services/publishing/music/music_scene_service.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QRegularExpression>

#include <algorithm>

namespace qm {

namespace {

void actionsLog(const QString &message) { log::devLog(QStringLiteral("music-library"), message); }

QString trimmed(const std::optional<QString> &text) { return text ? text->trimmed() : QString(); }

QString titleOrName(const MusicTrack &track) {
    if (track.title && !track.title->isEmpty())
        return *track.title;
    return track.name;
}

QString artistOrUnknown(const MusicTrack &track) {
    const QString artist = track.artist().value_or(QString());
    return artist.isEmpty() ? QStringLiteral("Unknown Artist") : artist;
}

MusicLibraryController::ShareHandler &shareHandler() {
    static MusicLibraryController::ShareHandler handler;
    return handler;
}
MusicLibraryController::TrimDialogOpener &trimOpener() {
    static MusicLibraryController::TrimDialogOpener opener;
    return opener;
}

MusicLibraryController::CoverRegenOpener &coverOpener() {
    static MusicLibraryController::CoverRegenOpener opener;
    return opener;
}

// Same generation: the same trimmed execution id when the cleared track has one, else
// the same library id.
bool sameGeneration(const MusicTrack &candidate, const MusicTrack &cleared) {
    if (!candidate.isGenerating() && !candidate.isFailed())
        return false;
    const QString execution = trimmed(cleared.executionId);
    if (!execution.isEmpty())
        return trimmed(candidate.executionId) == execution;
    const QString id = trimmed(cleared.musicId);
    return !id.isEmpty() && trimmed(candidate.musicId) == id;
}

QString actionErrorOf(std::exception_ptr error) {
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return QStringLiteral("unknown error");
}

} // namespace

void MusicLibraryController::setShareHandler(ShareHandler handler) { shareHandler() = std::move(handler); }
void MusicLibraryController::setTrimDialogOpener(TrimDialogOpener opener) { trimOpener() = std::move(opener); }

void MusicLibraryController::setCoverRegenOpener(CoverRegenOpener opener) { coverOpener() = std::move(opener); }
MusicLibraryController::CoverRegenOpener MusicLibraryController::installedCoverRegenOpener() { return coverOpener(); }
bool MusicLibraryController::canRegenerateCovers() { return static_cast<bool>(coverOpener()); }
void MusicLibraryController::showMusicCoverRegen(const MusicTrack &track) {
    if (const CoverRegenOpener &opener = coverOpener())
        opener(track);
}

// ---------------------------------------------------------------- share

QString MusicLibraryController::shareText(const MusicTrack &track, const QString &link) {
    return QStringLiteral("Check out \"") + titleOrName(track) + QStringLiteral("\" by ") + artistOrUnknown(track) +
           QStringLiteral(" on Quillmere!\n\n") + link;
}

QString MusicLibraryController::shareSubject(const MusicTrack &track) {
    return QStringLiteral("Listen to ") + titleOrName(track) + QStringLiteral(" on Quillmere");
}

QCoro::Task<void> MusicLibraryController::shareMusic(MusicTrack track) {
    const QString globalId = trimmed(track.globalMusicId);
    if (!track.isPublished || globalId.isEmpty()) {
        Q_EMIT notice(QStringLiteral("Cannot Share"), QStringLiteral("This track must be published before sharing"),
                      QStringLiteral("warning"), 3000);
        co_return;
    }
    try {
        const QString text = shareText(track, AppLinkService::createMusicLink(globalId));
        if (const ShareHandler &handler = shareHandler()) {
            handler(text, shareSubject(track));
        } else {
            QClipboard *clipboard = QGuiApplication::clipboard();
            if (!clipboard)
                throw std::runtime_error("no clipboard");
            clipboard->setText(text);
        }
        Q_EMIT notice(QStringLiteral("Link Copied"), QStringLiteral("The share text and link are on your clipboard"),
                      QStringLiteral("success"), 3000);
    } catch (const std::exception &e) {
        log::devLog(QStringLiteral("music"), QStringLiteral("share failed: ") + QString::fromUtf8(e.what()));
        Q_EMIT notice(QStringLiteral("Error"),
                      FailureWords::after(QStringLiteral("Failed to share music: "), FailureWords::reasonOf(e)),
                      QStringLiteral("error"), 4000);
    }
}

// ---------------------------------------------------------------- video studio

QVariantMap MusicLibraryController::videoStudioHandOver(const MusicTrack &track) {
    QString albumArt = track.artworkUrl.value_or(QString());
    if (albumArt.isEmpty() && track.embeddedArt && !track.embeddedArt->isEmpty())
        albumArt = QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(track.embeddedArt->toBase64());
    const qint64 duration = track.durationMs.value_or(60'000);
    return {{QStringLiteral("id"), track.musicId.value_or(QString())},
            {QStringLiteral("title"), titleOrName(track)},
            {QStringLiteral("name"), track.name},
            {QStringLiteral("artist"), artistOrUnknown(track)},
            {QStringLiteral("lyrics"), track.lyricsPlain.value_or(QString())},
            {QStringLiteral("lyricsLrc"), track.lyricsLrc.value_or(QString())},
            {QStringLiteral("mood"), track.mood.value_or(QString())},
            {QStringLiteral("style"), track.style.value_or(QString())},
            {QStringLiteral("albumArt"), albumArt},
            {QStringLiteral("audioUrl"), track.url},
            {QStringLiteral("duration"), duration},
            {QStringLiteral("durationMs"), duration}};
}

void MusicLibraryController::addMusicTrackToQueue(const MusicTrack &track) {
    LinkNavigator *navigator = AppLinkService::instance().navigator();
    NavigationRequest request;
    request.target = QStringLiteral("/video-studio");
    request.arguments = {{QStringLiteral("musicTrack"), videoStudioHandOver(track)},
                         {QStringLiteral("autoGenerateScenes"), true}};
    if (!navigator || !navigator->navigate(request)) {
        Q_EMIT notice(
            QStringLiteral("Error"),
            QStringLiteral("Failed to open video studio: ") +
                (navigator ? QStringLiteral("the video studio cannot be shown") : QStringLiteral("no window is open")),
            QStringLiteral("error"), 4000);
        return;
    }
    Q_EMIT notice(QStringLiteral("Video Studio"), QStringLiteral("Create scenes, then add to automation queue"),
                  QStringLiteral("success"), 3000);
}

// ---------------------------------------------------------------- unfinished tracks

std::optional<QString> MusicLibraryController::retryTitleFor(const MusicTrack &track) {
    static const QRegularExpression trailingGroup(
        QStringLiteral("\\s*\\(\\s*(?:track\\s*\\d+|ver\\.\\s*\\d+|\\d+)\\s*\\)\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    QString title = trimmed(track.title);
    title.remove(trailingGroup);
    title = title.trimmed();
    if (title.isEmpty())
        return std::nullopt;
    return title;
}

void MusicLibraryController::dropUnfinishedLocally(const MusicTrack &track) {
    auto drop = [&](QList<MusicTrack> &list) {
        const auto before = list.size();
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [&](const MusicTrack &candidate) { return sameGeneration(candidate, track); }),
                   list.end());
        return list.size() != before;
    };
    const bool fromAvatar = drop(m_avatarTracks);
    const bool fromAll = drop(m_tracks);
    if (fromAvatar || fromAll)
        Q_EMIT libraryChanged();
}

QCoro::Task<void> MusicLibraryController::clearUnfinishedTrack(MusicTrack track, bool quiet) {
    const std::shared_ptr<bool> alive = m_alive;
    dropUnfinishedLocally(track);
    try {
        auto removing = MusicService::removeUnfinishedRows(track);
        co_await std::move(removing);
    } catch (const std::exception &e) {
        actionsLog(QStringLiteral("unfinished rows not removed: ") + QString::fromUtf8(e.what()));
    }
    if (!*alive)
        co_return;
    // A library update during the wait may have brought the rows back.
    dropUnfinishedLocally(track);
    if (!quiet)
        Q_EMIT notice(QStringLiteral("Cleared"), QStringLiteral("Unfinished track removed."), QStringLiteral("warning"),
                      2000);
}

QCoro::Task<void> MusicLibraryController::retryUnfinishedTrack(MusicTrack track) {
    const std::shared_ptr<bool> alive = m_alive;
    const std::optional<QString> title = retryTitleFor(track);
    QString style = trimmed(track.style);
    if (style.isEmpty())
        style = QStringLiteral("Classical");
    QString mood = trimmed(track.mood);
    if (mood.isEmpty())
        mood = QStringLiteral("Neutral");
    const QString batch =
        MusicService::addOptimisticPlaceholders(track.avatarId, track.avatarName(), false, mood, style, title);
    applyMergedSnapshotFromMusicService();
    Q_EMIT notice(QStringLiteral("Trying again"), QStringLiteral("Generating 2 tracks..."), QStringLiteral("progress"),
                  2000);

    std::optional<QVariantMap> answer;
    QString refusal; // why the start did not happen, when known
    try {
        JournalMusicRequest request;
        request.customContext = track.prompt.value_or(QString());
        request.mood = mood;
        request.musicStyle = style;
        request.title = title;
        auto starting = JournalMusicWorkflow::triggerJournalMusicWorkflow(std::move(request));
        const JournalMusicStart started = co_await std::move(starting);
        answer = started.answer;
        refusal = started.error;
    } catch (...) {
        refusal = actionErrorOf(std::current_exception());
    }
    if (!*alive)
        co_return;
    if (answer) {
        co_await clearUnfinishedTrack(track, true);
        if (!*alive)
            co_return;
        Q_EMIT notice(QStringLiteral("Music Generation Started"),
                      QStringLiteral("Tracks will appear in your library shortly!"), QStringLiteral("success"), 3000);
        co_return;
    }
    MusicService::discardOptimisticPlaceholders(batch);
    applyMergedSnapshotFromMusicService();
    // Refused for the rate limit: the backend's own words say how long to wait, which
    // "Something went wrong" would hide.
    if (refusal.contains(QStringLiteral("Rate limit exceeded"))) {
        Q_EMIT notice(QStringLiteral("Rate limit reached"), refusal, QStringLiteral("error"), 4000);
        co_return;
    }
    Q_EMIT notice(QStringLiteral("Couldn't start generation"),
                  QStringLiteral("Something went wrong. Please try again."), QStringLiteral("error"), 4000);
}

QCoro::Task<void> MusicLibraryController::cleanupAllFailedTracks() {
    const std::shared_ptr<bool> alive = m_alive;
    Q_EMIT notice(QStringLiteral("Cleaning Up"), QStringLiteral("Removing failed tracks from Firestore..."),
                  QStringLiteral("info"), 2000);
    std::exception_ptr failure;
    int removed = 0;
    try {
        auto cleaning = MusicService::cleanupFailedPlaceholdersFromFirestore();
        removed = co_await std::move(cleaning);
        if (!*alive)
            co_return;
        auto refreshing = refreshTracks();
        co_await std::move(refreshing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!*alive)
        co_return;
    if (failure) {
        Q_EMIT notice(QStringLiteral("Cleanup Failed"),
                      QStringLiteral("Could not remove failed tracks: ") + actionErrorOf(failure),
                      QStringLiteral("error"), 3000);
        co_return;
    }
    Q_EMIT notice(QStringLiteral("Cleanup Complete"),
                  QStringLiteral("Removed ") + QString::number(removed) + QStringLiteral(" failed tracks"),
                  QStringLiteral("success"), 3000);
}

// ---------------------------------------------------------------- music video

std::pair<QString, QString> MusicLibraryController::musicVideoChatLines(const MusicTrack &track) {
    return {QStringLiteral("Generate a music video for \"") + track.name + QStringLiteral("\" by ") +
                artistOrUnknown(track) + QLatin1Char('.'),
            QStringLiteral("\U0001F3AC Music video request received for \"") + track.name +
                QStringLiteral("\". Processing has started \u2014 scenes are being generated and video rendering will "
                               "begin automatically. You'll see it here when ready!")};
}

QCoro::Task<void> MusicLibraryController::createMusicVideo(MusicTrack track) {
    const std::shared_ptr<bool> alive = m_alive;
    std::exception_ptr failure;
    try {
        const TrimDialogOpener opener = trimOpener();
        if (!opener)
            throw std::runtime_error("the trim dialog is not available");
        auto trimming = opener(track);
        const std::optional<QVariantMap> trim = co_await std::move(trimming);
        if (!*alive || !trim)
            co_return;
        const qint64 startMs = trim->value(QStringLiteral("start_ms")).toLongLong();
        const qint64 endMs = trim->value(QStringLiteral("end_ms")).toLongLong();
        const QString brief = trim->value(QStringLiteral("creative_brief")).toString();

        MusicTrack used = track;
        try {
            auto extracting = LyricsExtractor::extractLyrics(track.url);
            const LyricsData lyrics = co_await std::move(extracting);
            if (lyrics.hasLyrics()) {
                const QString lrc = lyrics.lrcText();
                const QString plain = lyrics.plainText();
                if (!lrc.isEmpty())
                    used.lyricsLrc = lrc;
                if (!plain.isEmpty())
                    used.lyricsPlain = plain;
                used.hasLyrics = true;
                used.hasWordLyrics = false;
            }
        } catch (const std::exception &e) {
            actionsLog(QStringLiteral("lyrics not read: ") + QString::fromUtf8(e.what()));
        }
        if (!*alive)
            co_return;

        auto starting = MusicSceneService::generateMusicVideoAsync(brief, used, endMs, startMs);
        const QVariantMap answer = co_await std::move(starting);
        if (!*alive)
            co_return;
        if (!answer.value(QStringLiteral("success")).toBool()) {
            const QString error = answer.value(QStringLiteral("error")).toString();
            Q_EMIT notice(QStringLiteral("Error"),
                          error.isEmpty() ? QStringLiteral("Failed to start music video") : error,
                          QStringLiteral("error"), 4000);
            co_return;
        }
        const QString executionId = answer.value(QStringLiteral("execution_id")).toString();
        auto &services = Services::instance();
        std::shared_ptr<SearchAgentController> chat = services.tryFind<SearchAgentController>();
        if (!chat)
            chat = services.put(std::make_shared<SearchAgentController>());
        Q_EMIT notice(QStringLiteral("Processing"),
                      QStringLiteral("Music video request received. Processing has started!"),
                      QStringLiteral("success"), 3000);
        if (LinkNavigator *navigator = AppLinkService::instance().navigator()) {
            const auto [personLine, agentLine] = musicVideoChatLines(track);
            chat->seedConversationWithInitialMessages(agentLine, personLine);
            navigator->showAssistantDrawer();
            std::weak_ptr<SearchAgentController> weakChat = chat;
            spawn([](std::weak_ptr<SearchAgentController> weak, QString execution) -> QCoro::Task<void> {
                co_await delay(500);
                std::shared_ptr<SearchAgentController> held = weak.lock();
                if (!held)
                    co_return;
                auto saving = held->persistSeededConversation();
                co_await std::move(saving);
                if (std::shared_ptr<SearchAgentController> still = weak.lock())
                    still->startListeningToReviewsCollection(execution, QStringLiteral("Video_Generation_Tool"));
            }(weakChat, executionId));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && *alive)
        Q_EMIT notice(QStringLiteral("Error"),
                      QStringLiteral("Failed to create music video: ") + actionErrorOf(failure),
                      QStringLiteral("error"), 4000);
}

} // namespace qm
