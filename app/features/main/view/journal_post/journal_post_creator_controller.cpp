#include "features/main/view/journal_post/journal_post_creator_controller.h"

#include "features/main/controller/home_controller.h"
#include "features/main/view/journal_post/external_publish.h"
#include "features/main/view/journal_post/post_ai_image.h"
#include "features/main/view/journal_post/post_media.h"
#include "features/main/view/journal_post/videos_refresh_notifier.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "services/publishing/post_list_service.h"
#include "services/publishing/publish_platform_defaults.h"
#include "services/publishing/quill_feed_publish_service.h"
#include "services/publishing/reviews/posting_review_policy_service.h"
#include "services/publishing/social_post_service.h"
#include "services/publishing/video_publishing_service.h"
#include "services/theme/app_theme_service.h"
#include "utils/http_fetch.h"
#include "widgets/toast/qm_toast.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QSet>
#include <QUrl>
#include <QUuid>

#include <algorithm>
#include <stdexcept>

namespace qm {

namespace {

constexpr qint64 kVideoDownloadTimeoutMs = 10 * 60 * 1000;

std::function<void(const JournalPostCreatorController::Notice &)> &noticeSink() {
    static std::function<void(const JournalPostCreatorController::Notice &)> sink;
    return sink;
}

QString creatorUid() {
    const auto user = platform::Platform::instance().auth().currentUser();
    return user ? user->uid : QString();
}

QString creatorError(const std::exception &error) { return QString::fromUtf8(error.what()); }

[[noreturn]] void raiseCreatorError(const QString &message) { throw std::runtime_error(message.toStdString()); }

bool creatorLightMode() { return AppThemeService::instance().isLightMode(); }

// The drafts into the saved post list: texts first, then each draft's remote pictures
// and videos that the stored post does not hold yet (a local picture is not saved).
QCoro::Task<void> savePostList(QString listId, QString title, QList<QVariantMap> posts) {
    QVariantList texts;
    for (const QVariantMap &post : posts)
        texts.append(
            QVariantMap{{QStringLiteral("text"), post.value(QStringLiteral("text"))},
                        {QStringLiteral("image_description"), post.value(QStringLiteral("image_description"))}});
    auto saving = PostListService::saveAllPosts(listId, texts, title);
    co_await std::move(saving);
    for (int i = 0; i < posts.size(); ++i) {
        const int number = i + 1;
        auto loadingImages = PostListService::loadPostImages(listId, number);
        const QList<PostImage> storedImages = co_await std::move(loadingImages);
        QSet<QString> urls;
        for (const PostImage &image : storedImages)
            urls.insert(image.url.trimmed());
        for (const QVariant &entry : posts[i].value(QStringLiteral("images")).toList()) {
            const QString url = entry.toString().trimmed();
            if (url.isEmpty() || urls.contains(url))
                continue;
            auto adding = PostListService::addPostImage(listId, number, url, QStringLiteral("ai_generated"));
            co_await std::move(adding);
            urls.insert(url);
        }
        auto loadingVideos = PostListService::loadPostVideos(listId, number);
        const QList<PostVideo> storedVideos = co_await std::move(loadingVideos);
        QSet<QString> videoUrls;
        for (const PostVideo &video : storedVideos)
            videoUrls.insert(video.url.trimmed());
        for (const QVariant &entry : posts[i].value(QStringLiteral("videos")).toList()) {
            const QVariantMap video = entry.toMap();
            const QString url = video.value(QStringLiteral("url")).toString().trimmed();
            if (url.isEmpty() || videoUrls.contains(url))
                continue;
            const QString thumb = video.value(QStringLiteral("thumbnailUrl")).toString();
            auto adding = PostListService::addPostVideo(listId, number, url,
                                                        thumb.isEmpty() ? std::nullopt : std::optional<QString>(thumb));
            co_await std::move(adding);
            videoUrls.insert(url);
        }
    }
}

// The publish platform dialog on the navigator's place; none when the person backed
// out or there is no screen to show it on.
QCoro::Task<std::optional<PublishChoice>> askPublishDialog(PublishDialogRequest request) {
    PublishPlatformInput input;
    input.avatarName = request.avatarName;
    input.connectedPlatforms = request.connectedPlatforms;
    input.description = request.description;
    input.title = request.title;
    input.platformDetails = request.accountDetails;
    input.thumbnailUrl = request.previewMediaUrl;
    input.avatarImageUrl = request.avatarImageUrl;
    input.contentType = request.contentType;
    input.initialFacebookPageId = request.initialFacebookPageId;
    input.initialSubreddit = request.initialSubreddit;
    auto showing = PublishPlatformDialog::show(input);
    const std::optional<PublishPlatformResult> result = co_await std::move(showing);
    if (!result)
        co_return std::nullopt;
    co_return PublishChoice{result->platforms, result->title, result->description, result->subreddit,
                            result->facebookPageId};
}

} // namespace

struct JournalPostCreatorController::Snapshot {
    struct Draft {
        QString text;
        QStringList images;
        QList<PostDraftVideo> videos;
    };
    QList<Draft> drafts;
    QList<PostDraftVideo> allVideos;
    QString accountId;
    std::optional<QVariantMap> avatar;
    std::optional<QString> uploadPostProfile;
    std::optional<QString> listId;
    std::optional<QString> listTitle;
    QList<QVariantMap> savedPosts;
};

PostCreatorSeams &JournalPostCreatorController::seams() {
    static PostCreatorSeams s;
    return s;
}

void JournalPostCreatorController::setSeams(PostCreatorSeams s) { seams() = std::move(s); }

void JournalPostCreatorController::setNoticeSink(std::function<void(const Notice &)> sink) {
    noticeSink() = std::move(sink);
}

JournalPostCreatorController::JournalPostCreatorController(QObject *parent) : QObject(parent) {}

JournalPostCreatorController::~JournalPostCreatorController() {
    *m_alive = false;
    qDeleteAll(m_posts);
}

QVariantList JournalPostCreatorController::postObjects() const {
    QVariantList out;
    for (PostDraft *draft : m_posts)
        out.append(QVariant::fromValue(static_cast<QObject *>(draft)));
    return out;
}

QString JournalPostCreatorController::avatarImageUrl() const {
    return m_currentAvatar ? m_currentAvatar->value(QStringLiteral("imageUrl")).toString().trimmed() : QString();
}

QString JournalPostCreatorController::avatarName() const {
    return m_currentAvatar ? m_currentAvatar->value(QStringLiteral("name")).toString() : QString();
}

void JournalPostCreatorController::setCurrentPostList(std::optional<QString> id, std::optional<QString> title) {
    m_currentPostListId = std::move(id);
    m_currentPostListTitle = std::move(title);
    Q_EMIT postListChanged();
}

void JournalPostCreatorController::setShown(bool shown) {
    if (shown == m_shown)
        return;
    m_shown = shown;
    Q_EMIT shownChanged();
}

void JournalPostCreatorController::notify(const Notice &notice) const {
    if (!m_shown)
        return;
    if (noticeSink()) {
        noticeSink()(notice);
        return;
    }
    QmToast &toast = QmToast::instance();
    if (notice.kind == QLatin1String("error"))
        toast.showErrorToast(notice.message);
    else if (notice.kind == QLatin1String("info"))
        toast.showInfoToast(notice.message);
    else if (notice.kind == QLatin1String("warning"))
        toast.showWarningToast(nullptr, notice.message);
    else
        toast.showBottomSnackbar(notice.message, notice.title, notice.background, notice.durationMs);
}

void JournalPostCreatorController::publishLog(const QString &line) {
    log::print(line);
    log::devLog(QStringLiteral("post-creator"), line);
}

// ---- opening ----------------------------------------------------------------------

void JournalPostCreatorController::start() { spawn(initialize()); }

QCoro::Task<void> JournalPostCreatorController::initialize() {
    const std::shared_ptr<bool> alive = m_alive;
    auto loading = loadCurrentAvatar();
    co_await std::move(loading);
    if (!*alive)
        co_return;
    m_avatarLoaded = true;
    Q_EMIT avatarChanged();
    addNewPost();
}

QCoro::Task<void> JournalPostCreatorController::loadCurrentAvatar() {
    const std::shared_ptr<bool> alive = m_alive;
    try {
        std::shared_ptr<HomeController> home = HomeController::findOrMakeHome();
        auto getting = home->getCurrentAvatar();
        const std::optional<QVariantMap> avatar = co_await std::move(getting);
        if (!*alive)
            co_return;
        m_currentAvatar = avatar;
        if (!avatar)
            log::debug(QStringLiteral("[PostCreator] no current avatar"));
        auto connecting = loadAvatarSocialConnections();
        co_await std::move(connecting);
        if (*alive)
            Q_EMIT avatarChanged();
    } catch (const std::exception &error) {
        log::debug(QStringLiteral("[PostCreator] avatar load failed: ") + creatorError(error));
        if (*alive)
            notify({QStringLiteral("error"),
                    {},
                    QStringLiteral("Could not load avatar. Please try again or create an avatar first."),
                    {},
                    0});
    }
}

QCoro::Task<void> JournalPostCreatorController::loadAvatarSocialConnections() {
    const std::shared_ptr<bool> alive = m_alive;
    auto reset = [this] {
        m_socialAccountsConnected.clear();
        m_socialAccountDetails.clear();
        m_uploadPostProfile.reset();
    };
    const QString uid = creatorUid();
    const QString avatarId = m_currentAvatar ? m_currentAvatar->value(QStringLiteral("id")).toString() : QString();
    if (uid.isEmpty() || avatarId.isEmpty()) {
        reset();
        co_return;
    }
    try {
        auto reading = platform::Platform::instance().documents().get(
            platform::DocumentStore::doc(QStringLiteral("avatar_automation_subscriptions/") + uid));
        const platform::DocumentSnapshot doc = co_await std::move(reading);
        if (!*alive)
            co_return;
        reset();
        if (!doc.exists)
            co_return;
        for (const QVariant &entry : doc.data.value(QStringLiteral("automationAvatars")).toList()) {
            if (entry.typeId() != QMetaType::QVariantMap)
                continue;
            const QVariantMap avatar = entry.toMap();
            if (avatar.value(QStringLiteral("avatarId")).toString() != avatarId)
                continue;
            for (const QVariant &p : avatar.value(QStringLiteral("socialAccountsConnected")).toList())
                m_socialAccountsConnected.append(p.toString());
            m_socialAccountDetails = avatar.value(QStringLiteral("socialAccountDetails")).toMap();
            const QVariant profile = avatar.value(QStringLiteral("uploadPostProfile"));
            if (profile.typeId() == QMetaType::QString)
                m_uploadPostProfile = profile.toString();
            break;
        }
    } catch (const std::exception &error) {
        log::debug(QStringLiteral("[PostCreator] connections load failed: ") + creatorError(error));
        if (*alive)
            reset();
    }
}

// ---- the thread -------------------------------------------------------------------

void JournalPostCreatorController::replaceDrafts(QList<PostDraft *> drafts) {
    const QList<PostDraft *> old = m_posts;
    m_posts = std::move(drafts);
    Q_EMIT postsChanged();
    for (PostDraft *draft : old)
        draft->deleteLater();
}

void JournalPostCreatorController::addNewPost() {
    m_posts.append(new PostDraft(QString(), this));
    Q_EMIT postsChanged();
}

void JournalPostCreatorController::removePost(int index) {
    if (index < 0 || index >= m_posts.size() || m_posts.size() <= 1)
        return;
    PostDraft *draft = m_posts.takeAt(index);
    Q_EMIT postsChanged();
    draft->deleteLater();
}

void JournalPostCreatorController::clearAll() {
    replaceDrafts({new PostDraft(QString(), this)});
    setCurrentPostList(std::nullopt, std::nullopt);
}

void JournalPostCreatorController::createNewPostList() { clearAll(); }

QString JournalPostCreatorController::copyAllPosts() {
    QStringList texts;
    for (const PostDraft *draft : m_posts)
        texts.append(draft->text());
    const QString joined = texts.join(QString::fromLatin1(kSeparator));
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(joined);
    notify({QStringLiteral("info"), {}, QStringLiteral("Copied to clipboard!"), {}, 0});
    return joined;
}

JournalPostCreatorController::Snapshot JournalPostCreatorController::snapshot() const {
    Snapshot snap;
    for (const PostDraft *draft : m_posts) {
        Snapshot::Draft d;
        d.text = draft->text();
        for (const PostDraftImage &image : draft->images())
            d.images.append(image.imageUrl);
        d.videos = draft->videos();
        snap.allVideos.append(d.videos);
        snap.drafts.append(d);
        QVariantMap saved{{QStringLiteral("text"), d.text},
                          {QStringLiteral("image_description"),
                           draft->imageDescription ? QVariant(*draft->imageDescription) : QVariant()}};
        QVariantList images;
        for (const PostDraftImage &image : draft->images())
            if (!image.isLocal)
                images.append(image.imageUrl);
        QVariantList videos;
        for (const PostDraftVideo &video : draft->videos())
            videos.append(video.toMap());
        saved.insert(QStringLiteral("images"), images);
        saved.insert(QStringLiteral("videos"), videos);
        snap.savedPosts.append(saved);
    }
    snap.accountId = creatorUid();
    snap.avatar = m_currentAvatar;
    snap.uploadPostProfile = m_uploadPostProfile;
    snap.listId = m_currentPostListId;
    snap.listTitle = m_currentPostListTitle;
    return snap;
}

void JournalPostCreatorController::saveAllPosts() { spawn(saveAllPostsAsync()); }

void JournalPostCreatorController::regeneratePostText(int index) { spawn(regeneratePostTextAsync(index)); }

QCoro::Task<void> JournalPostCreatorController::regeneratePostTextAsync(int index) {
    if (index < 0 || index >= m_posts.size())
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    const QPointer<PostDraft> draft(m_posts.at(index));
    draft->setRegeneratingText(true);
    QStringList others;
    for (int i = 0; i < m_posts.size(); ++i)
        if (i != index)
            others.append(m_posts.at(i)->text());
    const std::optional<QStringList> otherTexts = others.isEmpty() ? std::nullopt : std::optional<QStringList>(others);
    try {
        auto rewriting = SocialPostService::regeneratePostText(m_currentAvatar, draft->text(), otherTexts, index + 1);
        const QString text = co_await std::move(rewriting);
        if (draft)
            draft->setText(text);
        if (*alive)
            notify({QStringLiteral("info"), {}, QStringLiteral("Text regenerated!"), {}, 0});
    } catch (const std::exception &error) {
        log::debug(QStringLiteral("Error regenerating text: ") + creatorError(error));
        if (*alive)
            notify({QStringLiteral("error"), {}, QStringLiteral("Regeneration failed"), {}, 0});
    }
    if (draft)
        draft->setRegeneratingText(false);
}

void JournalPostCreatorController::generateAiImage(int index) { spawn(generateAiImageAsync(index)); }

QCoro::Task<void> JournalPostCreatorController::generateAiImageAsync(int index) {
    if (index < 0 || index >= m_posts.size())
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    const QPointer<PostDraft> draft(m_posts.at(index));
    const int postNumber = index + 1;
    const std::optional<QString> listId = m_currentPostListId;
    draft->setGeneratingImage(true);
    try {
        // The reference pictures and their descriptions, paired by position with the
        // addresses the upload gives back.
        std::optional<QVariantList> references;
        const QList<PostDraftImage> tagged = draft->referenceImages();
        if (draft->useReferenceImages() && !tagged.isEmpty()) {
            QStringList entries;
            for (const PostDraftImage &image : tagged)
                entries.append(image.imageUrl);
            auto uploading = PostMedia::uploadImagesToStorage(entries);
            const ImageUploads uploads = co_await std::move(uploading);
            QVariantList list;
            for (qsizetype k = 0; k < uploads.urls.size() && k < tagged.size(); ++k)
                list.append(QVariantMap{{QStringLiteral("url"), uploads.urls.at(k)},
                                        {QStringLiteral("description"), tagged.at(k).description}});
            references = list;
        }
        if (!draft)
            throw std::runtime_error("the draft is gone");
        auto starting =
            SocialPostService::generatePostImage(m_currentAvatar, draft->imageDescription, listId, postNumber,
                                                 draft->text(), references, draft->useReferenceImages());
        const QString executionId = co_await std::move(starting);
        log::print(QStringLiteral("[PostCreator] Image generation started, execution: ") + executionId);
        auto waiting = post_ai_image::waitForImage(executionId);
        const QString url = co_await std::move(waiting);
        if (draft) {
            const QList<PostDraftImage> &images = draft->images();
            const bool known = std::any_of(images.cbegin(), images.cend(),
                                           [&](const PostDraftImage &image) { return image.imageUrl == url; });
            if (!known) {
                draft->addImage({executionId, url, false});
                if (listId) {
                    auto adding =
                        PostListService::addPostImage(*listId, postNumber, url, QStringLiteral("ai_generated"));
                    const QString storedId = co_await std::move(adding);
                    if (draft) {
                        QList<PostDraftImage> updated = draft->images();
                        for (PostDraftImage &image : updated)
                            if (image.id == executionId)
                                image.id = storedId;
                        draft->setImages(updated);
                    }
                }
            }
        }
        if (*alive)
            notify({QStringLiteral("info"), {}, QStringLiteral("Image generated!"), {}, 0});
    } catch (const std::exception &error) {
        log::print(QStringLiteral("Error generating AI image: ") + creatorError(error));
        if (*alive)
            notify({QStringLiteral("error"), {}, QStringLiteral("Image generation failed"), {}, 0});
    }
    if (draft)
        draft->setGeneratingImage(false);
}

void JournalPostCreatorController::addAvatarImageToPost(int index) { spawn(addAvatarImageToPostAsync(index)); }

QCoro::Task<void> JournalPostCreatorController::addAvatarImageToPostAsync(int index) {
    if (index < 0 || index >= m_posts.size())
        co_return;
    const QVariant url = m_currentAvatar ? m_currentAvatar->value(QStringLiteral("imageUrl")) : QVariant();
    if (!url.isValid() || url.isNull() || url.toString().trimmed().isEmpty()) {
        notify({QStringLiteral("error"), {}, QStringLiteral("No avatar selected or avatar has no image"), {}, 0});
        co_return;
    }
    const std::shared_ptr<bool> alive = m_alive;
    const QPointer<PostDraft> draft(m_posts.at(index));
    const QString tempId = QStringLiteral("temp_avatar_") + QString::number(Clock::instance().nowMs());
    draft->addImage({tempId, url.toString(), false});
    if (m_currentPostListId) {
        try {
            auto adding = PostListService::addPostImage(*m_currentPostListId, index + 1, url.toString(),
                                                        QStringLiteral("avatar"));
            const QString storedId = co_await std::move(adding);
            if (draft) {
                QList<PostDraftImage> images = draft->images();
                for (PostDraftImage &image : images)
                    if (image.id == tempId)
                        image.id = storedId;
                draft->setImages(images);
            }
        } catch (const std::exception &error) {
            log::debug(QStringLiteral("Failed to save avatar image to firestore: ") + creatorError(error));
        }
    }
    if (*alive)
        notify({QStringLiteral("info"), {}, QStringLiteral("Avatar image added to post"), {}, 0});
}

void JournalPostCreatorController::addGalleryImage(int index, const QString &path) {
    spawn(addGalleryImageAsync(index, path));
}

QCoro::Task<void> JournalPostCreatorController::addGalleryImageAsync(int index, QString path) {
    if (index < 0 || index >= m_posts.size() || path.isEmpty())
        co_return;
    const QPointer<PostDraft> draft(m_posts.at(index));
    const QString local = localMediaPath(path);
    const QString tempId = QStringLiteral("temp_") + QString::number(Clock::instance().nowMs());
    draft->addImage({tempId, local, true});
    if (!m_currentPostListId)
        co_return;
    const QString listId = *m_currentPostListId;
    try {
        auto uploading = PostMedia::uploadImagesToStorage({local});
        const ImageUploads uploads = co_await std::move(uploading);
        if (uploads.urls.isEmpty() || !draft)
            co_return;
        const QString url = uploads.urls.first();
        QList<PostDraftImage> images = draft->images();
        for (PostDraftImage &image : images)
            if (image.id == tempId)
                image = {tempId, url, false};
        draft->setImages(images);
        auto adding = PostListService::addPostImage(listId, index + 1, url, QStringLiteral("gallery"));
        const QString storedId = co_await std::move(adding);
        if (!draft)
            co_return;
        images = draft->images();
        for (PostDraftImage &image : images)
            if (image.id == tempId)
                image.id = storedId;
        draft->setImages(images);
    } catch (const std::exception &error) {
        log::debug(QStringLiteral("Failed to upload gallery image: ") + creatorError(error));
    }
}

QCoro::Task<std::optional<QString>> JournalPostCreatorController::generateAndUploadVideoThumbnail(QString video) {
    try {
        if (video.trimmed().isEmpty())
            co_return std::nullopt;
        auto grabbing = PostMedia::videoFrameJpeg(video, PostMedia::kLoopFrameWidth, PostMedia::kLoopFrameQuality,
                                                  PostMedia::kLoopFrameTimeoutMs);
        const QByteArray jpeg = co_await std::move(grabbing);
        if (jpeg.isEmpty())
            co_return std::nullopt;
        auto scratch = std::make_shared<PostMediaScratch>();
        if (!scratch->isValid())
            co_return std::nullopt;
        const QString path = scratch->newPath(QStringLiteral("post_video_thumb_"), QStringLiteral(".jpg"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(jpeg) != jpeg.size())
            co_return std::nullopt;
        file.close();
        auto uploading = PostMedia::uploadImagesToStorage({path});
        const ImageUploads uploads = co_await std::move(uploading);
        if (uploads.urls.isEmpty())
            co_return std::nullopt;
        co_return uploads.urls.first();
    } catch (const std::exception &error) {
        log::debug(QStringLiteral("[PostCreator] Failed generating video thumbnail: ") + creatorError(error));
    }
    co_return std::nullopt;
}

void JournalPostCreatorController::addVideoUrlToPost(int index, const QString &text) {
    spawn(addVideoUrlToPostAsync(index, text));
}

QCoro::Task<void> JournalPostCreatorController::addVideoUrlToPostAsync(int index, QString text) {
    if (index < 0 || index >= m_posts.size())
        co_return;
    const QString address = text.trimmed();
    if (address.isEmpty()) {
        notify({QStringLiteral("warning"), {}, QStringLiteral("Please paste a video URL"), {}, 0});
        co_return;
    }
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")) ||
        url.host().isEmpty()) {
        notify({QStringLiteral("warning"), {}, QStringLiteral("Please enter a valid http/https URL"), {}, 0});
        co_return;
    }
    const std::shared_ptr<bool> alive = m_alive;
    const QPointer<PostDraft> draft(m_posts.at(index));
    auto thumbing = generateAndUploadVideoThumbnail(address);
    const std::optional<QString> thumbnail = co_await std::move(thumbing);
    if (!draft)
        co_return;
    draft->addVideo({QUuid::createUuid().toString(QUuid::WithoutBraces), address, thumbnail});
    if (*alive)
        notify({QStringLiteral("info"), {}, QStringLiteral("Video URL added!"), {}, 0});
}

void JournalPostCreatorController::addGalleryVideo(int index, const QString &path) {
    spawn(addGalleryVideoAsync(index, path));
}

QCoro::Task<void> JournalPostCreatorController::addGalleryVideoAsync(int index, QString path) {
    if (index < 0 || index >= m_posts.size() || path.isEmpty())
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    const QPointer<PostDraft> draft(m_posts.at(index));
    notify({QStringLiteral("info"), {}, QStringLiteral("Uploading video..."), {}, 0});
    try {
        const QString local = localMediaPath(path);
        auto uploading = PostMedia::uploadVideoToStorage(local);
        const QString url = co_await std::move(uploading);
        if (url.isEmpty())
            raiseCreatorError(QStringLiteral("Video upload returned empty URL"));
        auto thumbing = generateAndUploadVideoThumbnail(local);
        const std::optional<QString> thumbnail = co_await std::move(thumbing);
        if (draft)
            draft->addVideo({QUuid::createUuid().toString(QUuid::WithoutBraces), url, thumbnail});
        if (*alive)
            notify({QStringLiteral("info"), {}, QStringLiteral("Video attached to post!"), {}, 0});
    } catch (const std::exception &error) {
        log::debug(QStringLiteral("Failed to pick/upload video: ") + creatorError(error));
        if (*alive)
            notify({QStringLiteral("error"), {}, QStringLiteral("Failed to upload video"), {}, 0});
    }
}

void JournalPostCreatorController::removeImage(int index, int imageIndex) {
    spawn(removeImageAsync(index, imageIndex));
}

QCoro::Task<void> JournalPostCreatorController::removeImageAsync(int index, int imageIndex) {
    if (index < 0 || index >= m_posts.size())
        co_return;
    const QPointer<PostDraft> draft(m_posts.at(index));
    if (imageIndex < 0 || imageIndex >= draft->images().size())
        co_return;
    const PostDraftImage image = draft->images().at(imageIndex);
    if (m_currentPostListId && !image.isLocal) {
        try {
            auto removing = PostListService::removePostImage(*m_currentPostListId, index + 1, image.id);
            co_await std::move(removing);
            log::debug(QStringLiteral("[PostCreator] Deleted image ") + image.id + QStringLiteral(" from Firestore"));
        } catch (const std::exception &error) {
            log::debug(QStringLiteral("[PostCreator] Error deleting image from Firestore: ") + creatorError(error));
        }
    }
    if (!draft)
        co_return;
    // The picture may have moved while the record was deleted: remove it by its id.
    const QList<PostDraftImage> images = draft->images();
    for (int i = 0; i < images.size(); ++i) {
        if (images.at(i).id == image.id && images.at(i).imageUrl == image.imageUrl) {
            draft->removeImage(i);
            break;
        }
    }
}

void JournalPostCreatorController::removeVideo(int index, int videoIndex) {
    if (index < 0 || index >= m_posts.size())
        return;
    m_posts.at(index)->removeVideo(videoIndex);
}

void JournalPostCreatorController::loadPostList(const QString &listId, const QString &title) {
    spawn(loadPostListAsync(listId, title));
}

QCoro::Task<void> JournalPostCreatorController::loadPostListAsync(QString listId, QString title) {
    const std::shared_ptr<bool> alive = m_alive;
    replaceDrafts({});
    setCurrentPostList(listId, title);
    try {
        auto loading = PostListService::loadPosts(listId);
        const QList<PostMetadata> posts = co_await std::move(loading);
        if (!*alive)
            co_return;
        if (posts.isEmpty())
            addNewPost();
        for (const PostMetadata &post : posts) {
            auto *draft = new PostDraft(post.text, this);
            draft->imageDescription = post.imageDescription;
            auto loadingImages = PostListService::loadPostImages(listId, post.postNumber);
            const QList<PostImage> images = co_await std::move(loadingImages);
            auto loadingVideos = PostListService::loadPostVideos(listId, post.postNumber);
            const QList<PostVideo> videos = co_await std::move(loadingVideos);
            if (!*alive) {
                delete draft;
                co_return;
            }
            QSet<QString> taken;
            QList<PostDraftImage> pictures;
            for (const PostImage &image : images) {
                const QString url = image.url.trimmed();
                if (url.isEmpty() || taken.contains(url))
                    continue;
                taken.insert(url);
                pictures.append({image.id, url, false});
            }
            draft->setImages(pictures);
            QSet<QString> takenVideos;
            QList<PostDraftVideo> clips;
            for (const PostVideo &video : videos) {
                const QString url = video.url.trimmed();
                if (url.isEmpty() || takenVideos.contains(url))
                    continue;
                takenVideos.insert(url);
                clips.append({video.id, url, video.thumbnailUrl});
            }
            draft->setVideos(clips);
            m_posts.append(draft);
            Q_EMIT postsChanged();
        }
        notify({QStringLiteral("info"), {}, QStringLiteral("Loaded: ") + title, {}, 0});
    } catch (const std::exception &error) {
        log::debug(QStringLiteral("[PostCreator] list load failed: ") + creatorError(error));
        if (*alive)
            notify({QStringLiteral("error"), {}, QStringLiteral("Failed to load post list"), {}, 0});
    }
}

QCoro::Task<void> JournalPostCreatorController::saveAllPostsAsync() {
    if (!m_currentPostListId)
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    const QPointer<JournalPostCreatorController> self(this);
    const Snapshot snap = snapshot();
    try {
        const QString title = snap.listTitle.value_or(QStringLiteral("Social Post"));
        auto saving = seams().saveAllPosts ? seams().saveAllPosts(*snap.listId, title, snap.savedPosts)
                                           : savePostList(*snap.listId, title, snap.savedPosts);
        co_await std::move(saving);
        if (*alive && self)
            self->notify({QStringLiteral("info"), {}, QStringLiteral("Posts saved!"), {}, 0});
    } catch (const std::exception &error) {
        log::debug(QStringLiteral("[PostCreator] save failed: ") + creatorError(error));
        if (*alive && self)
            self->notify({QStringLiteral("error"), {}, QStringLiteral("Failed to save"), {}, 0});
    }
}

// ---- rules ------------------------------------------------------------------------

PostContentType JournalPostCreatorController::detectContentType(const QList<PostDraft *> &drafts) {
    qsizetype images = 0;
    qsizetype videos = 0;
    for (const PostDraft *draft : drafts) {
        images += draft->images().size();
        videos += draft->videos().size();
    }
    if (videos > 0)
        return PostContentType::Video;
    if (images == 0)
        return PostContentType::Text;
    return images == 1 ? PostContentType::Image : PostContentType::Carousel;
}

QString JournalPostCreatorController::feedContentType(const QString &text, int images) {
    if (images == 0)
        return QStringLiteral("text");
    if (images == 1)
        return text.trimmed().isEmpty() ? QStringLiteral("image") : QStringLiteral("mixed");
    return QStringLiteral("carousel");
}

QString JournalPostCreatorController::feedContentTypeAfterLoops(const QString &text, int images) {
    if (!text.trimmed().isEmpty())
        return QStringLiteral("mixed");
    return images == 1 ? QStringLiteral("image") : QStringLiteral("carousel");
}

QString JournalPostCreatorController::combinedText(const QList<PostDraft *> &drafts) {
    QStringList texts;
    for (const PostDraft *draft : drafts) {
        const QString t = draft->text().trimmed();
        if (!t.isEmpty())
            texts.append(t);
    }
    return texts.join(QString::fromLatin1(kSeparator));
}

std::optional<QString> JournalPostCreatorController::previewMediaUrl(const QList<PostDraft *> &drafts) {
    for (const PostDraft *draft : drafts) {
        if (!draft->images().isEmpty())
            return draft->images().first().imageUrl;
        if (!draft->videos().isEmpty()) {
            const QString thumb = draft->videos().first().thumbnailUrl.value_or(QString()).trimmed();
            if (!thumb.isEmpty())
                return thumb;
        }
    }
    return std::nullopt;
}

QColor JournalPostCreatorController::successColor(bool light) {
    return light ? QColor::fromRgba(0xFFE8F6EC) : QColor::fromRgba(0xFF11271C);
}

QColor JournalPostCreatorController::failureColor(bool light) {
    return light ? QColor::fromRgba(0xFFFBEAEC) : QColor::fromRgba(0xFF2A1214);
}

QString JournalPostCreatorController::failureMessage(const QString &error) {
    QString out = error;
    const qsizetype at = out.indexOf(QLatin1String("Exception: "));
    if (at >= 0)
        out.remove(at, 11);
    return out;
}

// ---- publishing -------------------------------------------------------------------

void JournalPostCreatorController::setPublishing(bool on) {
    if (on == m_isPublishing)
        return;
    m_isPublishing = on;
    Q_EMIT publishingChanged();
}

void JournalPostCreatorController::publish() {
    publishLog(QStringLiteral("[PostCreator][UI] Publish button tapped"));
    if (m_isPublishing)
        return;
    spawn(showPublishSheet());
}

QCoro::Task<void> JournalPostCreatorController::showPublishSheet() {
    const std::shared_ptr<bool> alive = m_alive;
    publishLog(QStringLiteral("[PostCreator][Publish] Publish tapped"));
    auto connecting = loadAvatarSocialConnections();
    co_await std::move(connecting);
    if (!*alive)
        co_return;

    const QString combined = combinedText(m_posts);
    const std::optional<QString> preview = previewMediaUrl(m_posts);
    const PostContentType type = detectContentType(m_posts);
    publishLog(QStringLiteral("[PostCreator][Publish] Detected contentType=%1 posts=%2")
                   .arg(postContentTypeName(type))
                   .arg(m_posts.size()));

    bool review = true;
    try {
        auto asking =
            seams().isReviewRequired ? seams().isReviewRequired() : PostingReviewPolicyService::isReviewRequired();
        review = co_await std::move(asking);
    } catch (const std::exception &) {
        review = true;
    }
    if (!*alive)
        co_return;
    const std::optional<QString> subreddit = PublishPlatformDefaults::redditSubreddit(m_socialAccountDetails);
    const std::optional<QString> pageId = PublishPlatformDefaults::facebookPageId(m_socialAccountDetails);
    const QString fallbackTitle = m_currentPostListTitle.value_or(QStringLiteral("Journal Post"));

    PublishChoice choice;
    if (review) {
        PublishDialogRequest request;
        const QString name = avatarName();
        request.avatarName = name.isEmpty() ? QStringLiteral("Avatar") : name;
        request.connectedPlatforms = m_socialAccountsConnected;
        request.description = combined;
        request.title = fallbackTitle;
        request.accountDetails = m_socialAccountDetails;
        request.previewMediaUrl = preview;
        request.avatarImageUrl =
            m_currentAvatar ? m_currentAvatar->value(QStringLiteral("imageUrl")).toString() : QString();
        request.contentType = type;
        request.initialSubreddit = subreddit;
        request.initialFacebookPageId = pageId;
        auto asking = seams().askPlatforms ? seams().askPlatforms(request) : askPublishDialog(request);
        const std::optional<PublishChoice> answer = co_await std::move(asking);
        if (!*alive || !answer)
            co_return;
        choice = *answer;
        choice.title = answer->title.trimmed().isEmpty() ? fallbackTitle : answer->title.trimmed();
        if (choice.subreddit)
            choice.subreddit = choice.subreddit->trimmed();
        if (choice.facebookPageId)
            choice.facebookPageId = choice.facebookPageId->trimmed();
    } else {
        choice.platforms = PublishPlatformDefaults::buildDefaultPlatforms(m_socialAccountsConnected);
        choice.title = fallbackTitle;
        choice.description = combined;
        choice.subreddit = subreddit;
        choice.facebookPageId = pageId;
    }
    auto publishing = publishToPlatforms(choice);
    co_await std::move(publishing);
}

QCoro::Task<void> JournalPostCreatorController::publishToPlatforms(PublishChoice choice) {
    if (choice.platforms.isEmpty())
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    const QPointer<JournalPostCreatorController> self(this);
    auto shown = [alive, self] { return *alive && self && self->m_shown; };
    setPublishing(true);
    publishLog(QStringLiteral("[PostCreator][Publish] Starting publish pipeline platforms=") +
               choice.platforms.join(QLatin1Char(',')));
    const Snapshot snap = snapshot();
    // Downloads and frames of this publish; the folder goes when the publish ends.
    auto scratch = std::make_shared<PostMediaScratch>();
    try {
        auto saving = saveAllPostsAsync();
        co_await std::move(saving);

        QString text = choice.description.trimmed();
        if (text.isEmpty()) {
            QStringList texts;
            for (const Snapshot::Draft &d : snap.drafts)
                texts.append(d.text);
            text = texts.join(QString::fromLatin1(kSeparator));
        }
        QStringList images;
        QStringList localImages;
        QStringList videos;
        QStringList localVideos;
        for (const Snapshot::Draft &d : snap.drafts) {
            for (const QString &entry : d.images)
                (isRemoteMediaEntry(entry) ? images : localImages).append(entry);
            for (const PostDraftVideo &video : d.videos)
                (isRemoteMediaEntry(video.url) ? videos : localVideos).append(video.url);
        }
        if ((!localImages.isEmpty() || !localVideos.isEmpty()) && snap.accountId.isEmpty())
            raiseCreatorError(QStringLiteral("User not authenticated"));
        if (!localImages.isEmpty()) {
            auto uploading = PostMedia::uploadImagesToStorage(localImages);
            const ImageUploads uploads = co_await std::move(uploading);
            if (!uploads.failures.isEmpty())
                raiseCreatorError(uploads.failures.first());
            images.append(uploads.urls);
        }
        for (const QString &entry : localVideos) {
            auto uploading = PostMedia::uploadVideoToStorage(entry);
            const QString url = co_await std::move(uploading);
            videos.append(url);
        }

        if (choice.platforms.contains(QString::fromLatin1(kOwnFeed))) {
            auto posting = publishToQuillFeed(snap, text, images, videos, scratch);
            co_await std::move(posting);
        }

        QStringList external;
        for (const QString &id : choice.platforms)
            if (id != QLatin1String(kOwnFeed))
                external.append(id);
        if (!external.isEmpty()) {
            ExternalPublishInput input;
            input.accountId = snap.accountId;
            input.avatar = snap.avatar;
            input.uploadPostProfile = snap.uploadPostProfile;
            input.text = text;
            input.title = choice.title;
            input.platforms = external;
            input.imageUrls = images;
            input.videoUrls = videos;
            input.subreddit = choice.subreddit;
            input.facebookPageId = choice.facebookPageId;
            auto sending = ExternalPublish::send(input, &JournalPostCreatorController::publishLog);
            const WebhookOutcome outcome = co_await std::move(sending);
            if (!outcome.warnings.isEmpty() && shown())
                self->notify({QStringLiteral("info"), {}, outcome.warnings.join(QLatin1Char('\n')), {}, 0});
            if (!outcome.ok)
                raiseCreatorError(outcome.error);
        }

        if (shown()) {
            self->notify(
                {QStringLiteral("snackbar"), QStringLiteral("Published"),
                 QStringLiteral("Published to ") + PublishPlatformDefaults::platformDisplayNames(choice.platforms),
                 successColor(creatorLightMode()), kSuccessMs});
            Clock::instance().schedule(kCloseDelayMs, [alive, self] {
                if (*alive && self && self->m_shown)
                    Q_EMIT self->closeRequested();
            });
        }
    } catch (const std::exception &error) {
        const QString message = creatorError(error);
        publishLog(QStringLiteral("[PostCreator][Publish] ❌ Error publishing: ") + message);
        publishLog(QStringLiteral("[PostCreator][Publish] Stack: (not recorded)"));
        if (shown())
            self->notify({QStringLiteral("snackbar"), QStringLiteral("Publish Failed"), failureMessage(message),
                          failureColor(creatorLightMode()), kFailureMs});
    }
    if (*alive && self)
        self->setPublishing(false);
}

QCoro::Task<void> JournalPostCreatorController::publishToQuillFeed(Snapshot snap, QString text, QStringList images,
                                                                   QStringList videos,
                                                                   std::shared_ptr<PostMediaScratch> scratch) {
    if (snap.accountId.isEmpty())
        raiseCreatorError(QStringLiteral("User not authenticated"));
    const QVariantMap avatar = snap.avatar.value_or(QVariantMap());
    const QString avatarId = avatar.value(QStringLiteral("id")).toString();
    const QVariant nameValue = avatar.value(QStringLiteral("name"));
    const QString avatarName =
        nameValue.isValid() && !nameValue.isNull() ? nameValue.toString() : QStringLiteral("User");
    const QStringList hashtags = QuillFeedPublishService::extractHashtags(text);
    QuillFeedPublishService &feed = QuillFeedPublishService::instance();

    auto imagePost = [&](QString contentType) {
        QVariantList media;
        for (const QString &url : images)
            media.append(QVariantMap{{QStringLiteral("type"), QStringLiteral("image")},
                                     {QStringLiteral("url"), url},
                                     {QStringLiteral("thumbnailUrl"), url}});
        FeedPublishRequest request;
        request.userId = snap.accountId;
        request.avatarId = avatarId;
        request.avatarName = avatarName;
        request.contentType = std::move(contentType);
        request.content = text;
        request.mediaItems = media;
        request.hashtags = hashtags;
        request.sourceCollection = QStringLiteral("quill_feed_posts");
        request.sourceType = FeedSourceType::post;
        return request;
    };

    if (!videos.isEmpty()) {
        for (const QString &url : videos) {
            QString local;
            if (isRemoteMediaEntry(url)) {
                log::debug(QStringLiteral("[PostCreator][Quillmere] downloading the video ") + url);
                if (!scratch->isValid())
                    raiseCreatorError(QStringLiteral("No private folder for the download could be made."));
                local = scratch->newPath(QStringLiteral("post_loop_publish_"), QStringLiteral(".mp4"));
                QFile file(local);
                if (!file.open(QIODevice::WriteOnly))
                    raiseCreatorError(QStringLiteral("The video could not be stored for publishing."));
                auto fetching = httpGet(QUrl(url), kVideoDownloadTimeoutMs, &file);
                const HttpFetchResult got = co_await std::move(fetching);
                file.close();
                if (got.statusCode != 200)
                    raiseCreatorError(QStringLiteral("Failed to download video (%1)").arg(got.statusCode));
            } else {
                local = localMediaPath(url);
            }
            auto thumbing = PostMedia::prepareLoopThumbnailFile(
                images, local, PostMedia::findDraftVideoThumbnailUrl(snap.allVideos, url), scratch);
            const std::optional<QString> thumbnail = co_await std::move(thumbing);
            const LoopPublishInput loop{text, text, thumbnail, local};
            auto loopPublishing = seams().publishLoop
                                      ? seams().publishLoop(loop)
                                      : VideoPublishingService::publishLoop(loop.description, loop.sceneText,
                                                                            loop.thumbnailFile, loop.videoFile);
            const QString loopId = co_await std::move(loopPublishing);

            QVariantMap loopDoc;
            try {
                auto reading = platform::Platform::instance().documents().get(
                    platform::DocumentStore::doc(QStringLiteral("videos/") + loopId));
                loopDoc = (co_await std::move(reading)).data;
            } catch (const std::exception &error) {
                raiseCreatorError(QStringLiteral("The video was published, but its feed post could not be made: ") +
                                  creatorError(error));
            }
            LoopCrossPost cross;
            cross.avatarId = avatarId;
            cross.avatarName = avatarName;
            cross.content = text;
            cross.hashtags = hashtags;
            cross.loopId = loopId;
            cross.userId = snap.accountId;
            const QVariant thumbValue = loopDoc.value(QStringLiteral("thumbnailUrl"));
            const QVariant videoValue = loopDoc.value(QStringLiteral("videoUrl"));
            if (thumbValue.typeId() == QMetaType::QString)
                cross.thumbnailUrl = thumbValue.toString();
            if (videoValue.typeId() == QMetaType::QString)
                cross.videoUrl = videoValue.toString();
            auto crossPosting = feed.crossPostLoop(cross);
            const std::optional<QString> postId = co_await std::move(crossPosting);
            if (!postId)
                raiseCreatorError(feed.lastRefusal().value_or(
                    QStringLiteral("The video was published, but its feed post could not be made.")));
            VideosRefreshNotifier::instance().notifyPublished(avatarName, loopId);
        }
        if (!images.isEmpty()) {
            auto posting = feed.publish(imagePost(feedContentTypeAfterLoops(text, int(images.size()))));
            const std::optional<QString> postId = co_await std::move(posting);
            if (!postId)
                raiseCreatorError(feed.lastRefusal().value_or(QStringLiteral("Failed to publish to Quillmere")));
        }
        co_return;
    }
    auto posting = feed.publish(imagePost(feedContentType(text, int(images.size()))));
    const std::optional<QString> postId = co_await std::move(posting);
    if (!postId)
        raiseCreatorError(feed.lastRefusal().value_or(QStringLiteral("Failed to publish to Quillmere")));
}

} // namespace qm
