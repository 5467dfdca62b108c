#pragma once
// The post creator: a thread of post drafts for the current avatar, edited in
// composer cards and published to the in-app feed and, through the automation
// webhook, to the avatar's connected outside platforms.
//
// Opening loads the current avatar and its connected accounts, then holds one empty
// draft. Publish reloads the connections, asks the publish platform dialog when the
// person's review setting asks for it (else takes the default destinations), and
// runs the pipeline: save the open post list, upload local media, post to the feed
// (videos as loops, then the pictures), then one webhook request for all outside
// platforms. Success says "Published" and closes the screen 120 ms later; a failure
// says "Publish Failed" for 4 s and keeps the screen and its drafts.
//
// Nothing that was written is dropped on the way: a local picture or video that
// cannot be uploaded, the picture post that follows loops and a loop's feed post
// that cannot be made each stop the publish with their reason.
//
// Work still running when the screen has gone goes on silently: notices, redraws
// and the close are only done while the screen is shown.

#include "features/main/view/journal_post/post_draft.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class PostMediaScratch;

// What the publish dialog is asked, and what it answers.
struct PublishDialogRequest {
    QString avatarName;
    QStringList connectedPlatforms;
    QString description;
    QString title;
    QVariantMap accountDetails;
    std::optional<QString> previewMediaUrl;
    QString avatarImageUrl;
    PostContentType contentType = PostContentType::Text;
    std::optional<QString> initialSubreddit;
    std::optional<QString> initialFacebookPageId;
};
struct PublishChoice {
    QStringList platforms;
    QString title;
    QString description;
    std::optional<QString> subreddit;
    std::optional<QString> facebookPageId;
};

// A short video published to the feed ("loop"): the files it is made of.
struct LoopPublishInput {
    QString description;
    QString sceneText;
    std::optional<QString> thumbnailFile;
    QString videoFile;
};

// What the post creator reaches outside itself. Each member has a default; tests and
// the screens that own the real service put their own.
struct PostCreatorSeams {
    // The person's review setting (PostingReviewPolicyService).
    std::function<QCoro::Task<bool>()> isReviewRequired;
    // The publish platform dialog (by default PublishPlatformDialog); none when the
    // person closed it.
    std::function<QCoro::Task<std::optional<PublishChoice>>(PublishDialogRequest)> askPlatforms;
    // Publishes a loop and gives its id (the videos/{id} document holds "videoUrl"
    // and "thumbnailUrl"); throws with the reason. By default VideoPublishingService.
    std::function<QCoro::Task<QString>(LoopPublishInput)> publishLoop;
    // Puts the drafts into the open saved post list (id, posts as {"text",
    // "image_description", "images", "videos"}, title). By default PostListService.
    std::function<QCoro::Task<void>(QString listId, QString title, QList<QVariantMap> posts)> saveAllPosts;
};

class JournalPostCreatorController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList posts READ postObjects NOTIFY postsChanged)
    Q_PROPERTY(int postCount READ postCount NOTIFY postsChanged)
    Q_PROPERTY(bool isPublishing READ isPublishing NOTIFY publishingChanged)
    Q_PROPERTY(bool avatarLoaded READ avatarLoaded NOTIFY avatarChanged)
    Q_PROPERTY(QString avatarImageUrl READ avatarImageUrl NOTIFY avatarChanged)
    Q_PROPERTY(QString avatarName READ avatarName NOTIFY avatarChanged)
    Q_PROPERTY(QString currentPostListTitle READ currentPostListTitle NOTIFY postListChanged)
    Q_PROPERTY(QString currentPostListId READ currentPostListIdText NOTIFY postListChanged)
    Q_PROPERTY(QString avatarId READ avatarId NOTIFY avatarChanged)
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY shownChanged)

public:
    static constexpr const char *kSeparator = "\n\n---\n\n";
    static constexpr const char *kOwnFeed = "quillmere";
    static constexpr int kCloseDelayMs = 120;
    static constexpr int kFailureMs = 4000;
    static constexpr int kSuccessMs = 3000;

    explicit JournalPostCreatorController(QObject *parent = nullptr);
    ~JournalPostCreatorController() override;

    // The process's seams; a member left empty keeps its default.
    static void setSeams(PostCreatorSeams seams);
    static PostCreatorSeams &seams();
    // Where notices go (a test listens here); by default the toasts and snack bars.
    struct Notice {
        QString kind; // "info", "warning", "error" or "snackbar"
        QString title;
        QString message;
        QColor background;
        int durationMs = 0;
    };
    static void setNoticeSink(std::function<void(const Notice &)> sink);

    QList<PostDraft *> posts() const { return m_posts; }
    QVariantList postObjects() const;
    int postCount() const { return int(m_posts.size()); }
    bool isPublishing() const { return m_isPublishing; }
    bool avatarLoaded() const { return m_avatarLoaded; }
    std::optional<QVariantMap> currentAvatar() const { return m_currentAvatar; }
    QString avatarImageUrl() const;
    QString avatarName() const;
    QStringList socialAccountsConnected() const { return m_socialAccountsConnected; }
    QVariantMap socialAccountDetails() const { return m_socialAccountDetails; }
    std::optional<QString> uploadPostProfile() const { return m_uploadPostProfile; }
    std::optional<QString> currentPostListId() const { return m_currentPostListId; }
    QString currentPostListTitle() const { return m_currentPostListTitle.value_or(QString()); }
    QString currentPostListIdText() const { return m_currentPostListId.value_or(QString()); }
    QString avatarId() const {
        return m_currentAvatar ? m_currentAvatar->value(QStringLiteral("id")).toString() : QString();
    }
    void setCurrentPostList(std::optional<QString> id, std::optional<QString> title);
    bool shown() const { return m_shown; }
    void setShown(bool shown);

    // The opening sequence: the avatar and its connections, then one empty draft.
    Q_INVOKABLE void start();
    QCoro::Task<void> initialize();
    QCoro::Task<void> loadCurrentAvatar();
    QCoro::Task<void> loadAvatarSocialConnections();

    Q_INVOKABLE void addNewPost();
    // Ignored when the index is out of range or only one draft is left.
    Q_INVOKABLE void removePost(int index);
    // One empty draft, no saved list.
    Q_INVOKABLE void clearAll();
    Q_INVOKABLE void createNewPostList();
    // The texts joined with the separator, put on the clipboard ("Copied to clipboard!").
    Q_INVOKABLE QString copyAllPosts();
    Q_INVOKABLE void saveAllPosts();
    // Rewrites the draft's text with AI in the context of the avatar and the thread's
    // other posts ("Text regenerated!"; "Regeneration failed" keeps the text). The
    // draft it started on gets the text, whatever happened to the thread meanwhile.
    Q_INVOKABLE void regeneratePostText(int index);

    // ---- media of a draft ----
    // The avatar's picture ("No avatar selected or avatar has no image" without one);
    // written into an open post list at once.
    Q_INVOKABLE void addAvatarImageToPost(int index);
    QCoro::Task<void> addAvatarImageToPostAsync(int index);
    // A picture file picked from the gallery; with an open post list it is uploaded and
    // stored at once.
    Q_INVOKABLE void addGalleryImage(int index, const QString &path);
    QCoro::Task<void> addGalleryImageAsync(int index, QString path);
    // A video by its http or https address, with a first-frame thumbnail uploaded.
    Q_INVOKABLE void addVideoUrlToPost(int index, const QString &text);
    QCoro::Task<void> addVideoUrlToPostAsync(int index, QString text);
    // A video file picked from the gallery: uploaded, with its thumbnail.
    Q_INVOKABLE void addGalleryVideo(int index, const QString &path);
    QCoro::Task<void> addGalleryVideoAsync(int index, QString path);
    // The first frame of a video (file or address) uploaded as a post picture, or none.
    static QCoro::Task<std::optional<QString>> generateAndUploadVideoThumbnail(QString video);
    // Removes the picture (and its stored record in an open post list).
    Q_INVOKABLE void removeImage(int index, int imageIndex);
    QCoro::Task<void> removeImageAsync(int index, int imageIndex);
    Q_INVOKABLE void removeVideo(int index, int videoIndex);
    QCoro::Task<void> regeneratePostTextAsync(int index);
    // Asks for an AI picture for the draft (with its tagged reference pictures when it
    // uses them) and waits up to 2 minutes for it in the generation's document; the
    // picture joins the draft it started on ("Image generated!"), else "Image
    // generation failed".
    Q_INVOKABLE void generateAiImage(int index);
    QCoro::Task<void> generateAiImageAsync(int index);
    // Replaces the drafts with the saved list's posts, their pictures (each address
    // once, as remote pictures without a tag) and videos; "Loaded: " and the title.
    // A list without posts gives one empty draft. A failure keeps what was loaded
    // and says "Failed to load post list".
    Q_INVOKABLE void loadPostList(const QString &listId, const QString &title);
    QCoro::Task<void> loadPostListAsync(QString listId, QString title);
    QCoro::Task<void> saveAllPostsAsync();
    // The Publish button.
    Q_INVOKABLE void publish();
    QCoro::Task<void> showPublishSheet();
    QCoro::Task<void> publishToPlatforms(PublishChoice choice);

    // ---- rules ----
    // Over all drafts: any video "video", else no picture "text", one "image", more "carousel".
    static PostContentType detectContentType(const QList<PostDraft *> &drafts);
    // The feed's content type of a post of pictures (no video): "text" without
    // pictures, one picture "mixed" with text else "image", more "carousel".
    static QString feedContentType(const QString &text, int images);
    // The picture post after loops: "mixed" with text, else "image" or "carousel".
    static QString feedContentTypeAfterLoops(const QString &text, int images);
    // Each draft's trimmed text, empty ones dropped, joined with the separator.
    static QString combinedText(const QList<PostDraft *> &drafts);
    // The first picture of the first draft that has one, else a video thumbnail.
    static std::optional<QString> previewMediaUrl(const QList<PostDraft *> &drafts);
    static QColor successColor(bool lightMode);
    static QColor failureColor(bool lightMode);
    // A failure's words without its first "Exception: ".
    static QString failureMessage(const QString &error);

Q_SIGNALS:
    void postsChanged();
    void publishingChanged();
    void avatarChanged();
    void postListChanged();
    void shownChanged();
    // The screen should close now (after a publish).
    void closeRequested();

private:
    struct Snapshot;
    Snapshot snapshot() const;
    static QCoro::Task<void> publishToQuillFeed(Snapshot snap, QString text, QStringList images, QStringList videos,
                                                std::shared_ptr<PostMediaScratch> scratch);
    static void publishLog(const QString &line);
    void notify(const Notice &notice) const;
    void replaceDrafts(QList<PostDraft *> drafts);
    void setPublishing(bool on);

    QList<PostDraft *> m_posts;
    std::optional<QString> m_currentPostListId;
    std::optional<QString> m_currentPostListTitle;
    std::optional<QVariantMap> m_currentAvatar;
    bool m_avatarLoaded = false;
    QStringList m_socialAccountsConnected;
    QVariantMap m_socialAccountDetails;
    std::optional<QString> m_uploadPostProfile;
    bool m_isPublishing = false;
    bool m_shown = true;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace qm
