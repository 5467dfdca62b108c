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

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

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
    Q_PROPERTY(QString voiceSampleUrl READ voiceSampleUrl NOTIFY changed)
    Q_PROPERTY(QString pickedVoiceSample READ pickedVoiceSample NOTIFY changed)
    Q_PROPERTY(bool isSaving READ isSaving NOTIFY changed)
    Q_PROPERTY(QVariantList contextImages READ contextImages NOTIFY changed)
    Q_PROPERTY(QStringList inspirationProfiles READ inspirationProfiles NOTIFY changed)
    Q_PROPERTY(bool listSaving READ listSaving NOTIFY changed)
    Q_PROPERTY(bool isPrivate READ isPrivate NOTIFY changed)
    Q_PROPERTY(bool privacySaving READ privacySaving NOTIFY changed)
    Q_PROPERTY(bool privacySupported READ privacySupported NOTIFY changed)
    Q_PROPERTY(bool automationEnabled READ automationEnabled NOTIFY changed)
    Q_PROPERTY(bool automationBusy READ automationBusy NOTIFY changed)
    Q_PROPERTY(QString lastToast READ lastToast NOTIFY changed)

public:
    static constexpr int kNameMax = 60;
    static constexpr int kBriefMax = 7000;
    static constexpr qint64 kVoiceSampleMaxBytes = 62'914'560;

    explicit AvatarEditorController(QObject *parent = nullptr);

    QString avatarId() const { return m_avatarId; }
    QString title() const;
    QString name() const { return m_name; }
    void setName(const QString &text);
    QString description() const { return m_description; }
    void setDescription(const QString &text);
    QString creativeBrief() const { return m_creativeBrief; }
    void setCreativeBrief(const QString &text);
    QString shownPicture() const;
    bool hasPicture() const { return !m_pickedImage.isEmpty() || !m_imageUrl.isEmpty(); }
    QString shownCover() const;
    QString voiceSampleUrl() const { return m_voiceSampleUrl; }
    QString pickedVoiceSample() const { return m_pickedVoiceSample; }
    bool isSaving() const { return m_isSaving; }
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
    Q_INVOKABLE void save();
    // After the person confirmed the deletion.
    Q_INVOKABLE void deleteAvatar();
    Q_INVOKABLE void setPrivateProfile(bool on);
    // After the person confirmed (switching off asks first).
    Q_INVOKABLE void setAutomation(bool on);
    Q_INVOKABLE void addInspirationProfile(const QString &link);
    Q_INVOKABLE void removeInspirationProfile(const QString &link);
    Q_INVOKABLE void addContextImage(const QString &localFile, const QString &name, const QString &description);
    Q_INVOKABLE void editContextImage(const QString &url, const QString &name, const QString &description);
    Q_INVOKABLE void removeContextImage(const QString &url);

    QCoro::Task<void> refresh();
    QCoro::Task<bool> saveChanges();
    QCoro::Task<bool> removeAvatar();
    QCoro::Task<void> writePrivacy(bool on);
    QCoro::Task<void> toggleAutomation(bool on);
    QCoro::Task<void> addProfile(QString link);
    QCoro::Task<void> changeImages(QString failurePrefix, QString success, QString localFile, QString url, QString name,
                                   QString description, int kind);

Q_SIGNALS:
    void changed();
    // A stored change (the opener reloads).
    void updated();
    // The avatar was deleted.
    void deleted();
    // The editor closes (after a save or a deletion).
    void closeRequested();

private:
    void toast(bool error, const QString &message);
    QCoro::Task<void> persistProfiles(QString failurePrefix, std::function<QVariantList(const QVariantList &)> change);

    QVariantMap m_avatar;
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
};

} // namespace qm
