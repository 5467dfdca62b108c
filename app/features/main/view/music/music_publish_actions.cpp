// Publishing one of the person's songs from the library and taking it back: the
// checks, the publish dialog, the messages and the library's lists. The public copy
// itself is the publishing service's.

#include "core/failure_words.h"
#include "features/main/controller/home_controller.h"
#include "features/main/view/music/music_library_controller.h"
#include "features/main/view/video/widgets/publish_platform_dialog_state.h"
#include "widgets/dialogs/custom_dialogs.h"
#include "widgets/dialogs/dialog_host.h"

#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "services/app_links/app_link_service.h"
#include "services/music/music_service.h"
#include "services/music/player/background_music_service.h"
#include "services/publishing/music/music_publishing_service.h"
#include "services/publishing/publish_platform_defaults.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>

#include <utility>

namespace qm {

namespace {

void publishLog(const QString &message) { log::devLog(QStringLiteral("music-library"), message); }

QString trimmedText(const std::optional<QString> &text) { return text ? text->trimmed() : QString(); }

QString shownTitleOf(const MusicTrack &track) {
    if (track.title && !track.title->isEmpty())
        return *track.title;
    return track.name;
}

QString artistOf(const MusicTrack &track) {
    const QString artist = track.artist().value_or(QString());
    return artist.isEmpty() ? QStringLiteral("Unknown Artist") : artist;
}

MusicLibraryController::PublishChooser &publishChooser() {
    static MusicLibraryController::PublishChooser chooser;
    return chooser;
}
MusicLibraryController::UnpublishConfirmer &unpublishConfirmer() {
    static MusicLibraryController::UnpublishConfirmer confirmer;
    return confirmer;
}

QCoro::Task<std::optional<QVariantMap>> showPublishDialog(QVariantMap input) {
    PublishPlatformInput dialog;
    dialog.avatarName = input.value(QStringLiteral("avatarName")).toString();
    dialog.connectedPlatforms = input.value(QStringLiteral("connectedPlatforms")).toStringList();
    dialog.description = input.value(QStringLiteral("description")).toString();
    dialog.title = input.value(QStringLiteral("title")).toString();
    dialog.platformDetails = input.value(QStringLiteral("platformDetails")).toMap();
    if (!input.value(QStringLiteral("thumbnailUrl")).toString().isEmpty())
        dialog.thumbnailUrl = input.value(QStringLiteral("thumbnailUrl")).toString();
    if (!input.value(QStringLiteral("avatarImageUrl")).toString().isEmpty())
        dialog.avatarImageUrl = input.value(QStringLiteral("avatarImageUrl")).toString();
    dialog.contentType = PostContentType::Music;
    auto showing = PublishPlatformDialog::show(std::move(dialog));
    const std::optional<PublishPlatformResult> result = co_await std::move(showing);
    if (!result)
        co_return std::nullopt;
    co_return QVariantMap{{QStringLiteral("platforms"), result->platforms},
                          {QStringLiteral("title"), result->title},
                          {QStringLiteral("description"), result->description}};
}

QString publishErrorOf(std::exception_ptr error) {
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const MusicPublishError &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return QStringLiteral("unknown error");
}

// The same failure for the person: a publish refusal's own words, any other error by
// its reason.
QString shownPublishErrorOf(std::exception_ptr error) {
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const MusicPublishError &e) {
        return FailureWords::reasonOf(std::make_exception_ptr(std::runtime_error(e.message().toStdString())));
    } catch (...) {
    }
    return FailureWords::reasonOf(error);
}

} // namespace

namespace {

MusicLibraryController::ProgressShower &progressShower() {
    static MusicLibraryController::ProgressShower shower;
    return shower;
}

// The blocking indicator of one publish or unpublish, hidden when it goes (also when
// the call fails on the way).
class PublishProgress {
public:
    PublishProgress() {
        if (progressShower()) {
            m_hide = progressShower()();
            return;
        }
        QPointer<DialogRoute> route = CircleLoader::showLoaderDialog();
        m_hide = [route] {
            if (route)
                DialogHost::maybeClose(route);
        };
    }
    ~PublishProgress() { hide(); }
    PublishProgress(const PublishProgress &) = delete;
    PublishProgress &operator=(const PublishProgress &) = delete;
    void hide() {
        if (m_hide)
            std::exchange(m_hide, {})();
    }

private:
    std::function<void()> m_hide;
};

} // namespace

void MusicLibraryController::setProgressShower(ProgressShower shower) { progressShower() = std::move(shower); }

void MusicLibraryController::setPublishChooser(PublishChooser chooser) { publishChooser() = std::move(chooser); }
void MusicLibraryController::setUnpublishConfirmer(UnpublishConfirmer confirmer) {
    unpublishConfirmer() = std::move(confirmer);
}

MusicLibraryController::UnpublishConfirmer MusicLibraryController::installedUnpublishConfirmer() {
    return unpublishConfirmer();
}

QString MusicLibraryController::publishDateKey(const MusicTrack &track) {
    const QDate day =
        track.createdAt ? track.createdAt->toLocalTime().date() : Clock::instance().now().toLocalTime().date();
    return dateDocId(day);
}

QString MusicLibraryController::publishedMessage(const QString &name, const QStringList &platforms) {
    QStringList inApp;
    QStringList outside;
    for (const QString &id : platforms)
        (id == QLatin1String(PublishPlatformDefaults::kOwnFeed) ? inApp : outside) << id;
    // The in-app feed is where the song is posted; nothing is posted to an outside
    // platform from here, so those get the caption and link to paste.
    QString message = QStringLiteral("Publishing ") + name;
    if (!inApp.isEmpty() || outside.isEmpty())
        message += QStringLiteral(" to ") + PublishPlatformDefaults::platformDisplayNames(inApp);
    if (!outside.isEmpty())
        message += QStringLiteral(". Caption and link copied for ") +
                   PublishPlatformDefaults::platformDisplayNames(outside) +
                   QStringLiteral(": paste them there to post.");
    return message;
}

QCoro::Task<bool> MusicLibraryController::publishMusic(MusicTrack track) {
    const std::shared_ptr<bool> alive = m_alive;
    std::exception_ptr failure;
    try {
        const QString uid = MusicService::signedInUid();
        if (uid.isEmpty())
            throw std::runtime_error("User not authenticated");
        const QString musicId = trimmedText(track.musicId);
        if (musicId.isEmpty())
            throw std::runtime_error("Track has no music ID");

        QStringList connected;
        QVariantMap details;
        std::optional<QString> avatarPicture;
        try {
            auto reading = platform::Platform::instance().documents().get(
                platform::DocumentReference(QStringLiteral("avatar_automation_subscriptions/") + uid));
            const platform::DocumentSnapshot subscriptions = co_await std::move(reading);
            if (subscriptions.exists) {
                for (const QVariant &entry : subscriptions.data.value(QStringLiteral("automationAvatars")).toList()) {
                    const QVariantMap avatar = entry.toMap();
                    if (!m_avatarId || avatar.value(QStringLiteral("avatarId")).toString() != *m_avatarId)
                        continue;
                    for (const QVariant &id : avatar.value(QStringLiteral("socialAccountsConnected")).toList())
                        connected << id.toString();
                    details = avatar.value(QStringLiteral("socialAccountDetails")).toMap();
                    break;
                }
            }
            if (auto home = Services::instance().tryFind<HomeController>()) {
                auto asking = home->getCurrentAvatar(false);
                const std::optional<QVariantMap> current = co_await std::move(asking);
                if (current) {
                    const QString image =
                        current->value(QStringLiteral("imageUrl"), current->value(QStringLiteral("image_url")))
                            .toString();
                    if (!image.isEmpty())
                        avatarPicture = image;
                }
            }
        } catch (const std::exception &e) {
            publishLog(QStringLiteral("publish details not read: ") + QString::fromUtf8(e.what()));
        }
        if (!*alive)
            co_return false;

        const QString shown = shownTitleOf(track);
        const QString defaultCaption = shown + QStringLiteral(" by ") + artistOf(track);
        const QVariantMap input{{QStringLiteral("avatarName"), trimmedText(m_avatarName).isEmpty()
                                                                   ? QStringLiteral("Avatar")
                                                                   : trimmedText(m_avatarName)},
                                {QStringLiteral("connectedPlatforms"), connected},
                                {QStringLiteral("description"), defaultCaption},
                                {QStringLiteral("title"), shown},
                                {QStringLiteral("platformDetails"), details},
                                {QStringLiteral("thumbnailUrl"), track.artworkUrl.value_or(QString())},
                                {QStringLiteral("avatarImageUrl"), avatarPicture.value_or(QString())}};
        const PublishChooser chooser = publishChooser() ? publishChooser() : PublishChooser(showPublishDialog);
        auto choosing = chooser(input);
        const std::optional<QVariantMap> chosen = co_await std::move(choosing);
        if (!*alive || !chosen)
            co_return false;
        const QStringList platforms = chosen->value(QStringLiteral("platforms")).toStringList();
        QString publishTitle = chosen->value(QStringLiteral("title")).toString().trimmed();
        if (publishTitle.isEmpty())
            publishTitle = shown;

        MusicPublishRequest request;
        request.artist = artistOf(track);
        request.artworkUrl = track.artworkUrl;
        request.dateKey = publishDateKey(track);
        request.durationMs = track.durationMs;
        request.hasLyrics = track.hasLyrics;
        request.lyricsLrc = track.lyricsLrc.value_or(QString());
        request.lyricsPlain = track.lyricsPlain.value_or(QString());
        request.mood = trimmedText(track.mood).isEmpty() ? QStringLiteral("Ambient") : *track.mood;
        request.musicId = musicId;
        request.musicUrl = track.url;
        request.style = trimmedText(track.style).isEmpty() ? QStringLiteral("Music") : *track.style;
        request.title = publishTitle;
        request.userId = uid;
        PublishProgress progress;
        auto publishing = MusicPublishingService::publishMusic(std::move(request));
        const QString publicId = co_await std::move(publishing);
        progress.hide();
        if (!*alive)
            co_return false;

        MusicTrack published = track;
        published.isPublished = true;
        published.globalMusicId = publicId;
        published.publishedAt = Clock::instance().now();
        for (MusicTrack &t : m_avatarTracks) {
            if (trimmedText(t.musicId) == musicId) {
                t = published;
                break;
            }
        }
        BackgroundMusicService::instance().refreshCurrentTrack(published);
        Q_EMIT libraryChanged();
        auto reloading = loadTracks();
        co_await std::move(reloading);
        if (!*alive)
            co_return false;

        const bool outside = std::any_of(platforms.begin(), platforms.end(), [](const QString &id) {
            return id != QLatin1String(PublishPlatformDefaults::kOwnFeed);
        });
        if (outside) {
            QString caption = chosen->value(QStringLiteral("description")).toString();
            if (caption.isEmpty())
                caption = defaultCaption;
            const QString text = caption + QStringLiteral("\n\nListen: ") + AppLinkService::createMusicLink(publicId);
            try {
                if (QClipboard *clipboard = QGuiApplication::clipboard())
                    clipboard->setText(text);
                else
                    throw std::runtime_error("no clipboard");
            } catch (const std::exception &e) {
                publishLog(QStringLiteral("caption not copied: ") + QString::fromUtf8(e.what()));
            }
        }
        Q_EMIT notice(QStringLiteral("Music Published"), publishedMessage(track.name, platforms),
                      QStringLiteral("success"), outside ? 5000 : 3000);
        co_return true;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!*alive)
        co_return false;
    publishLog(QStringLiteral("publish failed: ") + publishErrorOf(failure));
    Q_EMIT notice(QStringLiteral("Error"),
                  FailureWords::after(QStringLiteral("Failed to publish music: "), shownPublishErrorOf(failure)),
                  QStringLiteral("error"), 4000);
    co_return false;
}

QCoro::Task<bool> MusicLibraryController::unpublishMusic(MusicTrack track) {
    const std::shared_ptr<bool> alive = m_alive;
    const QString musicId = trimmedText(track.musicId);
    QString publicId = trimmedText(track.globalMusicId);
    if (publicId.isEmpty() && !musicId.isEmpty()) {
        try {
            auto reading = platform::Platform::instance().documents().get(
                platform::DocumentReference(QStringLiteral("music/") + musicId));
            const platform::DocumentSnapshot copy = co_await std::move(reading);
            if (copy.exists)
                publicId = musicId;
        } catch (const std::exception &e) {
            publishLog(QStringLiteral("public copy not read: ") + QString::fromUtf8(e.what()));
        }
        if (!*alive)
            co_return false;
    }
    if (publicId.isEmpty()) {
        Q_EMIT notice(QStringLiteral("Error"), QStringLiteral("This track is not published"), QStringLiteral("warning"),
                      3000);
        co_return false;
    }
    const UnpublishConfirmer confirmer = unpublishConfirmer();
    if (!confirmer)
        co_return false;
    auto confirming = confirmer(track);
    const bool confirmed = co_await std::move(confirming);
    if (!*alive || !confirmed)
        co_return false;
    std::exception_ptr failure;
    try {
        const QString uid = MusicService::signedInUid();
        if (uid.isEmpty())
            throw std::runtime_error("User not authenticated");
        if (musicId.isEmpty())
            throw std::runtime_error("Track has no music ID");
        PublishProgress progress;
        auto removing = MusicPublishingService::unpublishMusic(publishDateKey(track), publicId, musicId, uid);
        co_await std::move(removing);
        progress.hide();
        if (!*alive)
            co_return false;
        MusicTrack privateCopy = track;
        privateCopy.isPublished = false;
        privateCopy.globalMusicId.reset();
        privateCopy.publishedAt.reset();
        for (MusicTrack &t : m_avatarTracks) {
            if (trimmedText(t.musicId) == musicId) {
                t = privateCopy;
                break;
            }
        }
        BackgroundMusicService::instance().refreshCurrentTrack(privateCopy);
        Q_EMIT libraryChanged();
        auto reloading = loadTracks();
        co_await std::move(reloading);
        if (!*alive)
            co_return false;
        Q_EMIT notice(QStringLiteral("Music Unpublished"), track.name + QStringLiteral(" is now private"),
                      QStringLiteral("info"), 3000);
        co_return true;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!*alive)
        co_return false;
    publishLog(QStringLiteral("unpublish failed: ") + publishErrorOf(failure));
    Q_EMIT notice(QStringLiteral("Error"),
                  FailureWords::after(QStringLiteral("Failed to unpublish music: "), shownPublishErrorOf(failure)),
                  QStringLiteral("error"), 4000);
    co_return false;
}

} // namespace qm
