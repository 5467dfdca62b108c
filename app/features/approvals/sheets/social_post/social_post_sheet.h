#pragma once
// The sheet on which the person reviews a social post the agent proposes: its media,
// the title and caption to edit (with the strictest chosen platform's limit counted
// in characters as a person sees them, the excess marked), the platforms or, for a
// post that goes out through this computer's browser, the destinations with their
// posting accounts, the time, and the answer: post now (two taps within 4 s), approve
// for a planned time, schedule, or reject.
//
// Two kinds of item: a queue item (answered with approve, schedule or reject) and a
// post draft of the agent (review id "draft-…", the draft document
// users/{uid}/social_post_drafts/{reviewId}), whose title, caption and subreddit are
// written into the draft's "review_edits" 800 ms after the last change, once more when
// the sheet closes, and never after a decision was accepted. Answers go through the
// agent chat (ApprovalSheetHooks::respondInChat).

#include "features/approvals/sheets/social_post/social_post_account_setup.h"
#include "features/approvals/sheets/social_post/social_post_rules.h"
#include "models/publishing/action_required_item.h"
#include "widgets/dialogs/dialog_host.h"

#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <map>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class QMediaPlayer;

namespace qm {

namespace platform {
class ListenerRegistration;
}

class Timer;

// Title, caption and subreddit as typed, untrimmed.
struct SocialPostEdits {
    QString title;
    QString caption;
    QString subreddit;
    bool operator==(const SocialPostEdits &) const = default;
};

class SocialPostApprovalSheetModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("opened by SocialPostApprovalSheetModel::open")

    // Header.
    Q_PROPERTY(bool postDraft READ postDraft CONSTANT)
    Q_PROPERTY(QString headerLine READ headerLine NOTIFY changed)
    Q_PROPERTY(QString avatarId READ avatarId NOTIFY changed)
    Q_PROPERTY(QString avatarName READ avatarName NOTIFY changed)
    Q_PROPERTY(QString sourceAgent READ sourceAgent CONSTANT)
    // Post content.
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY changed)
    Q_PROPERTY(QString caption READ caption WRITE setCaption NOTIFY changed)
    Q_PROPERTY(QString subreddit READ subreddit WRITE setSubreddit NOTIFY changed)
    Q_PROPERTY(QString facebookPageId READ facebookPageId WRITE setFacebookPageId NOTIFY changed)
    Q_PROPERTY(bool captionFocused READ captionFocused WRITE setCaptionFocused NOTIFY changed)
    Q_PROPERTY(bool usesTitle READ usesTitle NOTIFY changed)
    Q_PROPERTY(QString saveStatus READ saveStatus NOTIFY changed)
    // "shown", "message", "countLine", "label", "amber", "over", "count", "limit", "overflowAt".
    Q_PROPERTY(QVariantMap meter READ meterMap NOTIFY changed)
    // Media.
    Q_PROPERTY(QString contentType READ contentType NOTIFY changed)
    Q_PROPERTY(bool hasMediaToShow READ hasMediaToShow NOTIFY changed)
    // "image", "video", "music", "thumbnail" (a video still syncing), "placeholder".
    Q_PROPERTY(QString previewKind READ previewKind NOTIFY changed)
    Q_PROPERTY(QString mediaUrl READ effectiveMediaUrl NOTIFY changed)
    Q_PROPERTY(QString thumbnailUrl READ thumbnail NOTIFY changed)
    Q_PROPERTY(QString placeholderLabel READ placeholderLabel NOTIFY changed)
    // The carousel strip's slides (the valid network addresses, in order), the slide the
    // backend is redoing (-1: none), and what a tap on the picture opens full screen.
    Q_PROPERTY(QStringList carouselUrls READ carouselUrls NOTIFY changed)
    Q_PROPERTY(int regenSlot READ regenSlot NOTIFY changed)
    Q_PROPERTY(QStringList viewerUrls READ viewerUrls NOTIFY changed)
    Q_PROPERTY(QString viewerReviewId READ viewerReviewId NOTIFY changed)
    // The song of a music post as the chat's music card reads an attachment.
    Q_PROPERTY(QVariantMap musicAttachment READ musicAttachment NOTIFY changed)
    Q_PROPERTY(bool mediaGenerating READ mediaGenerating NOTIFY changed)
    Q_PROPERTY(bool canCopy READ canCopy NOTIFY changed)
    Q_PROPERTY(QString editLabel READ editLabel NOTIFY changed)
    // The player of a video post (a QMediaPlayer), null for any other post; ready once
    // it has loaded its video.
    Q_PROPERTY(QObject *videoPlayer READ videoPlayer NOTIFY changed)
    Q_PROPERTY(bool videoReady READ videoReady NOTIFY changed)
    // Platforms: the chips ("id", "label", "chosen", "subtitle") or, through the
    // browser, the destinations ("id", "place", "account", "hasAccount", "chosen",
    // "setupLabel": "Set up", "Change" or empty).
    Q_PROPERTY(bool viaBrowser READ viaBrowser NOTIFY changed)
    Q_PROPERTY(QVariantList platformChips READ platformChips NOTIFY changed)
    Q_PROPERTY(QVariantList destinations READ destinations NOTIFY changed)
    Q_PROPERTY(QString selectAllLabel READ selectAllLabel NOTIFY changed)
    Q_PROPERTY(QStringList chosenPlatforms READ chosenPlatforms NOTIFY changed)
    Q_PROPERTY(bool redditChosen READ redditChosen NOTIFY changed)
    Q_PROPERTY(bool facebookChosen READ facebookChosen NOTIFY changed)
    // When.
    Q_PROPERTY(bool showWhen READ showWhen NOTIFY changed)
    Q_PROPERTY(bool hasFutureTime READ hasFutureTime NOTIFY changed)
    Q_PROPERTY(QString whenText READ whenText NOTIFY changed)
    Q_PROPERTY(QString browserNotice READ browserNoticeText NOTIFY changed)
    Q_PROPERTY(QString blocker READ blocker NOTIFY changed)
    // The bar.
    Q_PROPERTY(QString closedLine READ closedLine CONSTANT)
    Q_PROPERTY(QString primaryLabel READ primaryLabel NOTIFY changed)
    Q_PROPERTY(QString secondaryLabel READ secondaryLabel NOTIFY changed)
    Q_PROPERTY(bool postNowArmed READ postNowArmed NOTIFY changed)
    Q_PROPERTY(bool submitting READ submitting NOTIFY changed)
    // The time picker: a day and a time of day, local time.
    Q_PROPERTY(bool pickerOpen READ pickerOpen NOTIFY changed)
    Q_PROPERTY(QString pickerDayText READ pickerDayText NOTIFY changed)
    Q_PROPERTY(QString pickerTimeText READ pickerTimeText NOTIFY changed)
    // The posting account being set up, or null.
    Q_PROPERTY(qm::SocialPostAccountSetup *accountSetup READ accountSetup NOTIFY changed)

public:
    static constexpr const char *kEditorUnopened = "Couldn't open a browser for the editor.";
    static constexpr int kEditorUnopenedMs = 4000;
    explicit SocialPostApprovalSheetModel(ActionRequiredItem item, QObject *parent = nullptr);
    ~SocialPostApprovalSheetModel() override;

    static constexpr const char *kView = "features/approvals/sheets/social_post/SocialPostApprovalSheet.qml";
    // Opens the sheet over the place (the root navigator's when none) and starts loading
    // the draft, the platforms and the accounts.
    static DialogRoute *open(const ActionRequiredItem &item, QQuickItem *place = nullptr);

    bool postDraft() const;
    QString headerLine() const;
    QString avatarId() const;
    QString avatarName() const;
    QString sourceAgent() const;
    QString title() const { return m_edits.title; }
    void setTitle(const QString &title);
    QString caption() const { return m_edits.caption; }
    void setCaption(const QString &caption);
    QString subreddit() const { return m_edits.subreddit; }
    void setSubreddit(const QString &subreddit);
    QString facebookPageId() const { return m_facebookPageId; }
    void setFacebookPageId(const QString &pageId);
    bool captionFocused() const { return m_captionFocused; }
    void setCaptionFocused(bool focused);
    bool usesTitle() const { return SocialPostRules::usesTitle(m_chosen); }
    QString saveStatus() const { return m_saveStatus; }
    CaptionMeter meter() const { return SocialPostRules::meter(m_edits.caption, m_chosen); }
    QVariantMap meterMap() const;

    QString contentType() const;
    QString effectiveMediaUrl() const;
    QString effectiveMediaType() const;
    QStringList effectiveMediaUrls() const;
    QString thumbnail() const;
    bool mediaGenerating() const;
    bool hasMediaToShow() const;
    QString previewKind() const;
    QString placeholderLabel() const;
    // The media type that picks the preview's form for an address: "music" for a song,
    // also one that says "video" but lies at an audio address.
    QString displayMediaType(const QString &url) const;
    // No media address yet, a video awaited and its thumbnail known.
    bool showVideoThumbFallback() const;
    QStringList carouselUrls() const;
    int regenSlot() const { return int(m_item.config.regenSlot.value_or(-1)); }
    QStringList viewerUrls() const;
    QString viewerReviewId() const;
    QVariantMap musicAttachment() const;
    bool canCopy() const { return !m_edits.caption.trimmed().isEmpty(); }
    QObject *videoPlayer() const;
    bool videoReady() const { return m_videoReady; }
    // The address the video player plays; empty without one.
    QString videoAddress() const { return m_videoAddress; }
    // The generation processes listened to now.
    QStringList listenedGenerationIds() const;

    bool viaBrowser() const;
    QString placement() const;
    QVariantList platformChips() const;
    QVariantList destinations() const;
    QString selectAllLabel() const;
    QStringList chosenPlatforms() const { return m_chosen; }
    QStringList connectedPlatforms() const { return m_connected; }
    bool redditChosen() const { return chosenHas(QStringLiteral("reddit")); }
    bool facebookChosen() const { return chosenHas(QStringLiteral("facebook")); }

    std::optional<QDateTime> plannedTime() const;
    bool hasFutureTime() const;
    QString plannedText() const;
    bool showWhen() const;
    QString whenText() const;
    QString browserNoticeText() const;
    QString blocker() const;

    QString closedLine() const { return SocialPostRules::closedLine(m_item.status); }
    QString primaryLabel() const;
    QString secondaryLabel() const;
    bool postNowArmed() const { return m_postNowArmed; }
    bool submitting() const { return m_submitting; }
    bool decided() const { return m_decided; }
    bool isVideoPost() const;
    // The label of the edit action under the media ("Edit video", "Edit music",
    // "Edit slides", "Edit picture"); "" when there is none: a text post, nothing to
    // show, a carousel of four or more, or no editor address to open.
    QString editLabel() const;
    // A video post with a file, a syncing thumbnail or a review id: its edit action
    // opens the video studio.
    bool opensVideoStudio() const;
    // The scene list the studio opens for a review: the draft's own, its generation
    // run's, its first stored one, else the review service's; checked against the
    // person's scene lists (found again by the draft's run when gone). None when no
    // lookup finds one; every failed read is passed over.
    static QCoro::Task<std::optional<QString>> sceneListFor(QString reviewId);
    // The web editor the edit action opens, none without one.
    std::optional<QUrl> editorTarget() const;

    bool pickerOpen() const { return m_pickerOpen; }
    QString pickerDayText() const;
    QString pickerTimeText() const;
    std::optional<QDateTime> pickedTime() const { return m_pickedTime; }

    // Whether the draft was read, so that edits are saved from now on.
    bool autosaveArmed() const { return !m_draftPath.isEmpty(); }
    // Whether the load of the platforms and the draft is over.
    bool loadFinished() const { return m_savedEdits.has_value(); }
    SocialPostEdits edits() const { return m_edits; }

    SocialPostAccountSetup *accountSetup() const { return m_accountSetup; }
    QVariantMap socialHandles() const { return m_socialHandles; }

    // Opens the set-up of the avatar's posting account on the platform; nothing for a
    // platform without one, without an avatar id, or while a decision is on its way.
    Q_INVOKABLE void openAccountSetup(const QString &platform);
    // The ratio the video preview is drawn at, from the video's own size.
    Q_INVOKABLE static double videoAspect(double width, double height) {
        return SocialPostRules::videoAspect(width, height);
    }
    // A platform's colour in the platforms section, for the light or the dark theme.
    Q_INVOKABLE static QColor platformColor(const QString &id, bool light) {
        return SocialPostRules::sectionColor(id, light);
    }
    Q_INVOKABLE void togglePlatform(const QString &id);
    Q_INVOKABLE void toggleAll();
    // The two buttons of the bar, as they read now.
    Q_INVOKABLE void primary();
    Q_INVOKABLE void secondary();
    Q_INVOKABLE void reject();
    // The two-tap "Post now" of a post draft.
    Q_INVOKABLE void postNow();
    Q_INVOKABLE void talkAbout();
    Q_INVOKABLE void copyText();
    // Opens the media's https address through the editor launcher's website check.
    Q_INVOKABLE void download();
    // Opens the post's media in the web editor (pictures, music, slides), or closes
    // the sheet and opens the video studio on the post's scene list (videos).
    Q_INVOKABLE void edit();
    Q_INVOKABLE void close();
    // The picker: opened on the planned time, else an hour from now.
    Q_INVOKABLE void openPicker();
    Q_INVOKABLE void shiftPickerDay(int days);
    Q_INVOKABLE void shiftPickerMinutes(int minutes);
    Q_INVOKABLE void confirmPick();
    Q_INVOKABLE void cancelPick();
    // A picked moment: taken when it lies more than 60 s ahead, else refused with
    // "That time has already passed.". True when taken.
    bool pickTime(const QDateTime &moment);

    // Sends one decision ("approve", "schedule", "reject"); nothing while one is on its way.
    QCoro::Task<void> decide(QString decision);
    // Reads the platforms, the draft and the avatar's accounts, then arms the autosave.
    QCoro::Task<void> loadConnectedPlatforms();
    // Writes the edits into the draft now when they differ from what is stored.
    void saveEdits();

    void setRoute(DialogRoute *route);

Q_SIGNALS:
    void changed();

private:
    bool shown() const { return !m_disposed && m_route && m_route->isOpen(); }
    bool chosenHas(const QString &id) const;
    // The kind of media the placeholder waits for ("image", "video", the content type).
    QString placeholderKind() const;
    void onEdited();
    void showSaveStatus(const QString &status);
    void dispose();
    void disarmPostNow();
    void accountSetupFinished(bool saved, const QVariantMap &accounts, bool hasAccounts);
    void startEventListener();
    void startDraftListener();
    void takeEventSnapshot(const QVariantMap &event);
    void takeDraftSnapshot(const QVariantMap &draft);
    // Listens to one of the sheet's documents (kind "event" or "draft", named in the
    // log by idLabel=id), writing its started, snapshot, missing and failure lines, and
    // hands each snapshot of an existing document to take while the sheet shows.
    std::unique_ptr<platform::ListenerRegistration>
    listenLogged(const QString &path, const QString &kind, const QString &idLabel, const QString &id,
                 void (SocialPostApprovalSheetModel::*take)(const QVariantMap &));
    bool takeMedia(const QString &url, const QString &type, const QString &contentType, const QStringList &urls,
                   const QString &artwork);
    QStringList offeredPlatforms() const;
    // Media still missing (or a song's cover): listens to the processes the map's
    // pending execution ids name.
    void tryStartGenerationListener(const QVariantMap &map);
    void startGenerationProcessListener(const QString &id);
    void takeGenerationSnapshot(QString id, QVariantMap process);
    void stopGenerationListener(QString id);
    void cancelAllGenerationListeners();
    // Creates, keeps or drops the video player for the media as it stands.
    void initVideoIfNeeded();
    QCoro::Task<void> openVideoStudio();
    void dropVideo();
    static QCoro::Task<void> writeEdits(QPointer<SocialPostApprovalSheetModel> self, QString path,
                                        SocialPostEdits edits);

    ActionRequiredItem m_item;
    SocialPostEdits m_edits;
    QString m_facebookPageId;
    bool m_captionFocused = false;
    QString m_mediaUrl;
    QString m_mediaType;
    QStringList m_mediaUrls;
    QString m_resolvedContentType;
    QString m_thumbnailUrl;
    QStringList m_chosen;
    QStringList m_connected;
    QVariantMap m_accountDetails;
    QString m_storedSubreddit;
    QVariantMap m_draft;
    QVariantMap m_socialHandles;
    std::optional<QDateTime> m_pickedTime;
    bool m_postNowArmed = false;
    Timer *m_postNowTimer = nullptr;
    QString m_draftPath;
    Timer *m_autosaveTimer = nullptr;
    std::optional<SocialPostEdits> m_savedEdits;
    QString m_saveStatus;
    bool m_submitting = false;
    bool m_decided = false;
    bool m_disposed = false;
    bool m_pickerOpen = false;
    QDateTime m_pickerMoment;
    QPointer<DialogRoute> m_route;
    QPointer<SocialPostAccountSetup> m_accountSetup;
    std::unique_ptr<platform::ListenerRegistration> m_eventListener;
    std::unique_ptr<platform::ListenerRegistration> m_draftListener;
    std::map<QString, std::unique_ptr<platform::ListenerRegistration>> m_generationListeners;
    QPointer<QMediaPlayer> m_video;
    QString m_videoAddress;
    bool m_videoReady = false;
};

} // namespace qm
