#pragma once
// The editor of one of the person's avatars. Name, description, creative brief,
// picture, cover and voice sample are held until "Save"; the private-profile switch,
// automation and the two list fields (inspiration profiles, context images) store
// their changes at once.
//
// Save renames through the backend when the trimmed name changed, stores a new
// picture as a 512-pixel JPEG without the file's metadata, a new cover re-encoded
// upright, a new voice sample, and then updates both copies of the avatar in one
// batch, so they never part; the user document's current avatar follows when this is
// the current avatar.

#include "platform/documents/document_store.h"
#include "services/avatars/automation_policy.h"
#include "services/avatars/cover_position.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class PlayerEngine;
class Timer;

class AvatarEditorController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString avatarId READ avatarId NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    Q_PROPERTY(QString description READ description WRITE setDescription NOTIFY changed)
    Q_PROPERTY(QString creativeBrief READ creativeBrief WRITE setCreativeBrief NOTIFY changed)
    // What the picture circle shows: the picked file, else the stored picture.
    Q_PROPERTY(QString shownPicture READ shownPicture NOTIFY changed)
    Q_PROPERTY(bool hasPicture READ hasPicture NOTIFY changed)
    Q_PROPERTY(QString shownCover READ shownCover NOTIFY changed)
    // The framing of the shown cover (a picked cover shows at the default position).
    Q_PROPERTY(double coverX READ coverX NOTIFY changed)
    Q_PROPERTY(double coverY READ coverY NOTIFY changed)
    Q_PROPERTY(double coverZoom READ coverZoom NOTIFY changed)
    Q_PROPERTY(bool isGenerating READ isGenerating NOTIFY changed)
    Q_PROPERTY(QString generatedImageUrl READ generatedImageUrl NOTIFY changed)
    Q_PROPERTY(bool contextAdding READ contextAdding NOTIFY changed)
    Q_PROPERTY(bool contextWorking READ contextWorking NOTIFY changed)
    // Inspiration links as rows: {"link", "platform", "label", "icon", "color"}.
    Q_PROPERTY(QVariantList profileRows READ profileRows NOTIFY changed)
    // "empty", "new" or "stored", with the playback view's title and subtitle.
    Q_PROPERTY(QString voiceView READ voiceView NOTIFY changed)
    Q_PROPERTY(QString voiceTitle READ voiceTitle NOTIFY changed)
    Q_PROPERTY(QString voiceSubtitle READ voiceSubtitle NOTIFY changed)
    Q_PROPERTY(bool voicePlaying READ voicePlaying NOTIFY changed)
    Q_PROPERTY(double voiceProgress READ voiceProgress NOTIFY changed)
    Q_PROPERTY(QString voicePositionText READ voicePositionText NOTIFY changed)
    Q_PROPERTY(QString voiceDurationText READ voiceDurationText NOTIFY changed)
    Q_PROPERTY(bool voiceUploading READ voiceUploading NOTIFY changed)
    // {"platform", "name", "label"} per social account shown.
    Q_PROPERTY(QVariantList socialRows READ socialRows NOTIFY changed)
    Q_PROPERTY(bool policyLoaded READ policyLoaded NOTIFY changed)
    // The stored name ("" when none), as the social connections name the avatar.
    Q_PROPERTY(QString storedName READ storedName NOTIFY changed)
    Q_PROPERTY(QString voiceSampleUrl READ voiceSampleUrl NOTIFY changed)
    Q_PROPERTY(QString pickedVoiceSample READ pickedVoiceSample NOTIFY changed)
    Q_PROPERTY(bool isSaving READ isSaving NOTIFY changed)
    // The person left the editor while a save or a deletion ran: the page is gone from
    // view, the work goes on without telling anything, and the page closes at its end.
    Q_PROPERTY(bool left READ left NOTIFY changed)
    Q_PROPERTY(QVariantList contextImages READ contextImages NOTIFY changed)
    Q_PROPERTY(QStringList inspirationProfiles READ inspirationProfiles NOTIFY changed)
    Q_PROPERTY(bool listSaving READ listSaving NOTIFY changed)
    Q_PROPERTY(bool isPrivate READ isPrivate NOTIFY changed)
    Q_PROPERTY(bool privacySaving READ privacySaving NOTIFY changed)
    Q_PROPERTY(bool privacySupported READ privacySupported NOTIFY changed)
    Q_PROPERTY(bool automationEnabled READ automationEnabled NOTIFY changed)
    Q_PROPERTY(bool automationBusy READ automationBusy NOTIFY changed)
    Q_PROPERTY(QString lastToast READ lastToast NOTIFY changed)
    // The website's page where ad accounts are connected and managed.
    Q_PROPERTY(QString adsAddress READ adsAddress CONSTANT)
    // The page that opened the editor and shows its avatar (it has a reload()): an
    // inspiration profile stored after the editor has closed still reloads it.
    Q_PROPERTY(QObject *opener READ opener WRITE setOpener NOTIFY openerChanged)

public:
    static constexpr int kNameMax = 60;
    static constexpr int kBriefMax = 7000;
    static constexpr qint64 kVoiceSampleMaxBytes = 62'914'560;
    // A picked picture or cover is read whole to be stored: one larger is refused
    // ("Image too large. Max 60 MB.") when picked and when saved.
    static constexpr qint64 kPictureMaxBytes = 62'914'560;
    static constexpr qint64 kGenerationLimitMs = 180'000;
    static constexpr int kSnackMs = 4000;
    static constexpr QRgb kErrorSnackColor = 0xFFF44336;

    explicit AvatarEditorController(QObject *parent = nullptr);

    QString avatarId() const { return m_avatarId; }
    QObject *opener() const { return m_opener; }
    void setOpener(QObject *opener);
    QString title() const;
    QString name() const { return m_name; }
    void setName(const QString &text);
    QString description() const { return m_description; }
    void setDescription(const QString &text);
    QString creativeBrief() const { return m_creativeBrief; }
    void setCreativeBrief(const QString &text);
    QString shownPicture() const;
    bool hasPicture() const {
        return !m_pickedImage.isEmpty() || !m_imageUrl.isEmpty() || !m_generatedImageUrl.isEmpty();
    }
    QString shownCover() const;
    CoverPosition shownCoverPosition() const;
    double coverX() const { return shownCoverPosition().x(); }
    double coverY() const { return shownCoverPosition().y(); }
    double coverZoom() const { return shownCoverPosition().zoom(); }
    std::optional<CoverPosition> coverPosition() const { return m_coverPosition; }
    // Where a cover picture of that size lands in its box.
    Q_INVOKABLE QRectF coverFrame(QSizeF picture, QSizeF box) const { return shownCoverPosition().frame(picture, box); }
    bool isGenerating() const { return m_isGenerating; }
    QString generatedImageUrl() const { return m_generatedImageUrl; }
    QString executionId() const { return m_executionId; }
    bool contextAdding() const { return m_contextAdding; }
    bool contextWorking() const { return m_contextWorking; }
    QVariantList profileRows() const;
    QString voiceView() const;
    QString voiceTitle() const;
    QString voiceSubtitle() const;
    bool voicePlaying() const { return m_voicePlaying; }
    double voiceProgress() const;
    QString voicePositionText() const;
    QString voiceDurationText() const;
    bool voiceUploading() const { return m_voiceUploading; }
    QVariantList socialRows() const;
    bool policyLoaded() const { return m_policy.has_value(); }
    QString storedName() const { return m_avatar.value(QStringLiteral("name")).toString(); }
    std::optional<AutomationPolicy> policy() const { return m_policy; }
    // The copy of the policy kept beside it, as it was read.
    std::optional<AutomationPolicy> originalPolicy() const { return m_originalPolicy; }
    int policyLoads() const { return m_policyLoads; }
    QString voiceSampleUrl() const { return m_voiceSampleUrl; }
    QString pickedVoiceSample() const { return m_pickedVoiceSample; }
    bool isSaving() const { return m_isSaving; }
    bool left() const { return m_left; }
    QVariantList contextImages() const { return m_contextImages; }
    QStringList inspirationProfiles() const { return m_inspirationProfiles; }
    bool listSaving() const { return m_listSaving; }
    bool isPrivate() const { return m_isPrivate; }
    bool privacySaving() const { return m_privacySaving; }
    bool privacySupported() const { return m_privacySupported; }
    bool automationEnabled() const { return m_automationEnabled; }
    bool automationBusy() const { return m_automationBusy; }
    QString lastToast() const { return m_lastToast; }
    QVariantMap avatar() const { return m_avatar; }
    static QString adsAddress();
    // The ads page for this avatar ("avatar" in its query).
    QUrl adsPage() const;
    // Opens the ads page in the default browser; a browser that does not open is told
    // in a 4 s notice naming the address.
    Q_INVOKABLE void openAdsPage();
    // How the ads page is opened (tests); none restores the desktop's browser.
    using ExternalOpener = std::function<bool(const QUrl &)>;
    static void setExternalOpener(ExternalOpener opener);

    // Opens the editor on an avatar map of stored fields and refreshes it from the
    // stored copies.
    Q_INVOKABLE void open(const QVariantMap &avatar);
    Q_INVOKABLE void pickPicture(const QString &localFile);
    Q_INVOKABLE void removePicture();
    Q_INVOKABLE void pickCover(const QString &localFile);
    Q_INVOKABLE void removeCover();
    // A chosen audio file; refused over 62,914,560 bytes.
    Q_INVOKABLE void pickVoiceSample(const QString &localFile);
    // The same from the file dialog's address.
    Q_INVOKABLE void pickVoiceSampleFile(const QUrl &file) { pickVoiceSample(file.toLocalFile()); }
    // The Record tile: this computer does not record.
    Q_INVOKABLE void recordVoiceSample();
    Q_INVOKABLE void removeVoiceSample();
    Q_INVOKABLE void toggleVoicePlayback();
    // v from 0 to 1 of the sample's length.
    Q_INVOKABLE void seekVoice(double v);
    // The AI picture button: false (with the toast) while the name is empty, else the
    // look sheet opens.
    Q_INVOKABLE bool canAskLook();
    // The look sheet's text; starts a generation.
    Q_INVOKABLE void generateImage(const QString &look);
    Q_INVOKABLE QString normalisedLook(const QString &typed) const;
    // The automation flag as the editor's opener would set it (reloads the policy when
    // it turns on).
    void setAutomationEnabled(bool on);
    Q_INVOKABLE void save();
    // The back control: closes at once, or, while a save or a deletion runs, when it ends.
    Q_INVOKABLE void leave();
    // After the person confirmed the deletion.
    Q_INVOKABLE void deleteAvatar();
    Q_INVOKABLE void setPrivateProfile(bool on);
    // After the person confirmed (switching off asks first).
    Q_INVOKABLE void setAutomation(bool on);
    Q_INVOKABLE void addInspirationProfile(const QString &link);
    Q_INVOKABLE void removeInspirationProfile(const QString &link);
    // Whether the add went ahead (its checks passed); the sheet closes then.
    Q_INVOKABLE bool addContextImage(const QString &localFile, const QString &name, const QString &description);
    Q_INVOKABLE bool editContextImage(const QString &url, const QString &name, const QString &description);
    Q_INVOKABLE void removeContextImage(const QString &url);

    // Reads both stored copies again and shows their lists, cover, privacy and handles.
    QCoro::Task<void> loadSavedLists();
    QCoro::Task<void> startGeneration(QString look);
    // Deletes the execution's task mappings, then its generation document.
    static QCoro::Task<void> cleanupGenerationProcess(QString executionId);
    QCoro::Task<void> loadPolicy();
    // Removes a context image's stored picture when it lies in this avatar's folder.
    static QCoro::Task<void> deleteUploadedFile(QString uid, QString avatarId, QString url);
    // The new sample's download address, the stored one without a new sample, none
    // after a failure (already shown).
    QCoro::Task<std::optional<QString>> uploadVoiceSample();
    QCoro::Task<bool> saveChanges();
    QCoro::Task<bool> removeAvatar();
    QCoro::Task<void> writePrivacy(bool on);
    QCoro::Task<void> toggleAvatarAutomation(bool on);
    // The user document's copy of the current avatar takes the saved picture, cover and
    // description when this avatar is the current one; failures are only logged.
    static QCoro::Task<void> updateSelectedAvatarCopy(QString uid, QString aid, QVariantMap fields);
    QCoro::Task<void> addProfile(QString link);
    QCoro::Task<void> changeImages(QString failurePrefix, QString success, QString localFile, QString url, QString name,
                                   QString description, int kind);

    ~AvatarEditorController() override;

Q_SIGNALS:
    void changed();
    // A stored change (the opener reloads).
    void updated();
    void openerChanged();
    // The avatar was deleted.
    void deleted();
    // The editor closes (after a save or a deletion).
    void closeRequested();
    // A new sample was taken (once it is loaded for preview) or the sample was removed;
    // always with null, the address being known only once the save uploads it.
    void voiceSampleChanged(const QVariant &sample);

private:
    void toast(bool error, const QString &message);
    void info(const QString &message);
    // A 4 s snack bar (automation answers, a browser that did not open).
    void snack(const QString &message);
    // A 4 s red snack bar (the voice sample's failures).
    void errorSnack(const QString &message);
    // Whether a picked picture is within kPictureMaxBytes; a larger one is told on screen.
    bool pictureFits(const QString &localFile);
    void stopWatchingGeneration();
    void onGenerationSnapshot(const QString &executionId, const platform::DocumentSnapshot &snapshot);
    PlayerEngine &voicePlayer();
    void followVoicePlayer();
    void dropVoiceCopy();
    QCoro::Task<void> persistProfiles(QString failurePrefix, std::function<QVariantList(const QVariantList &)> change);

    QVariantMap m_avatar;
    QPointer<QObject> m_opener;
    QString m_avatarId;
    QString m_name;
    QString m_description;
    QString m_creativeBrief;
    QString m_imageUrl;
    QString m_pickedImage;
    bool m_imageRemoved = false;
    QString m_coverUrl;
    QString m_pickedCover;
    bool m_coverRemoved = false;
    QString m_voiceSampleUrl;
    QString m_pickedVoiceSample;
    bool m_isSaving = false;
    bool m_left = false;
    QVariantList m_contextImages;
    QStringList m_inspirationProfiles;
    int m_listEdits = 0;
    bool m_listSaving = false;
    bool m_isPrivate = false;
    bool m_privacySaving = false;
    bool m_privacySupported = false;
    bool m_automationEnabled = false;
    bool m_automationBusy = false;
    QString m_lastToast;
    std::optional<CoverPosition> m_coverPosition;
    bool m_isGenerating = false;
    QString m_generatedImageUrl;
    QString m_executionId;
    platform::ListenerRegistration m_generationSubscription;
    std::unique_ptr<Timer> m_generationLimit;
    bool m_contextAdding = false;
    bool m_contextWorking = false;
    QVariantMap m_socialHandles;
    std::optional<AutomationPolicy> m_policy;
    std::optional<AutomationPolicy> m_originalPolicy;
    int m_policyLoads = 0;
    bool m_hasNewSample = false;
    bool m_voiceUploading = false;
    bool m_voicePlaying = false;
    bool m_voiceSourceLoaded = false;
    bool m_shortClipTipPending = false;
    qint64 m_voicePositionMs = 0;
    qint64 m_voiceDurationMs = 0;
    std::unique_ptr<PlayerEngine> m_voicePlayer;
    // Set first thing in the destructor: a load the player ends while it goes away
    // touches nothing.
    bool m_closing = false;
    // The temporary copy of the chosen sample, removed with it.
    QString m_voiceCopy;
};

} // namespace qm
