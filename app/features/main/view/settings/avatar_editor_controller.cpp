#include "features/main/view/settings/avatar_editor_controller.h"

#include "core/api_client.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "platform/storage/object_storage.h"
#include "services/avatar/avatar_cover.h"
#include "services/avatar/avatar_privacy.h"
#include "services/avatars/avatar_calls.h"
#include "services/avatars/avatar_documents.h"
#include "services/avatars/avatar_list_field.h"
#include "services/avatars/avatar_picture.h"
#include "utils/code_points.h"
#include "widgets/toast/qm_toast.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QUrl>

namespace qm {

namespace {

using platform::DocumentStore;

QByteArray avatarEditorFileBytes(const QString &path, bool *ok) {
    QFile file(path);
    *ok = file.open(QIODevice::ReadOnly);
    return *ok ? file.readAll() : QByteArray();
}

QString voiceExtensionOf(const QString &path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix.isEmpty() ? QStringLiteral("m4a") : suffix;
}

QString voiceAudioTypeOf(const QString &extension) {
    if (extension == QLatin1String("mp3"))
        return QStringLiteral("audio/mpeg");
    if (extension == QLatin1String("wav"))
        return QStringLiteral("audio/wav");
    if (extension == QLatin1String("ogg"))
        return QStringLiteral("audio/ogg");
    if (extension == QLatin1String("aac"))
        return QStringLiteral("audio/aac");
    if (extension == QLatin1String("midi"))
        return QStringLiteral("audio/midi");
    return QStringLiteral("audio/mp4");
}

enum ContextImageChange { addContextImageChange = 0, editContextImageChange = 1, removeContextImageChange = 2 };

} // namespace

AvatarEditorController::AvatarEditorController(QObject *parent) : QObject(parent) {}

QString AvatarEditorController::title() const {
    const QString name = m_avatar.value(QStringLiteral("name")).toString();
    return m_avatar.contains(QStringLiteral("name")) && !name.isEmpty() ? name : QStringLiteral("Avatar Details");
}

void AvatarEditorController::setName(const QString &text) {
    const QString cut = firstCodePoints(text, kNameMax);
    if (cut == m_name)
        return;
    m_name = cut;
    Q_EMIT changed();
}

void AvatarEditorController::setDescription(const QString &text) {
    if (text == m_description)
        return;
    m_description = text;
    Q_EMIT changed();
}

void AvatarEditorController::setCreativeBrief(const QString &text) {
    const QString cut = firstCodePoints(text, kBriefMax);
    if (cut == m_creativeBrief)
        return;
    m_creativeBrief = cut;
    Q_EMIT changed();
}

QString AvatarEditorController::shownPicture() const {
    if (!m_pickedImage.isEmpty())
        return QUrl::fromLocalFile(m_pickedImage).toString();
    return m_imageUrl;
}

QString AvatarEditorController::shownCover() const {
    if (!m_pickedCover.isEmpty())
        return QUrl::fromLocalFile(m_pickedCover).toString();
    return m_coverUrl;
}

void AvatarEditorController::toast(bool error, const QString &message) {
    m_lastToast = message;
    if (error)
        QmToast::instance().showErrorToast(message);
    else
        QmToast::instance().showSuccessToast(message);
    Q_EMIT changed();
}

void AvatarEditorController::open(const QVariantMap &avatar) {
    m_avatar = avatar;
    m_avatarId = avatar.value(QStringLiteral("id")).toString();
    m_name = avatar.value(QStringLiteral("name")).toString();
    m_description = avatar.value(QStringLiteral("description")).toString();
    m_creativeBrief = avatar.value(QStringLiteral("creative_brief")).toString();
    m_imageUrl = avatar.value(QStringLiteral("imageUrl")).toString();
    m_pickedImage.clear();
    m_imageRemoved = false;
    m_coverUrl = avatar_cover::savedCoverUrl(&avatar).value_or(QString());
    m_pickedCover.clear();
    m_coverRemoved = false;
    m_voiceSampleUrl = avatar.value(QStringLiteral("voice_sample")).toString();
    m_pickedVoiceSample.clear();
    m_contextImages = AvatarListField::imageMaps(
        AvatarListField::savedList(avatar, {}, QString::fromLatin1(AvatarListField::kContextImages)));
    m_inspirationProfiles = AvatarListField::profileLinks(
        AvatarListField::savedList(avatar, {}, QString::fromLatin1(AvatarListField::kInspirationProfiles)));
    const QVariant automation = avatar.value(QStringLiteral("isAutomationEnabled"));
    m_automationEnabled = automation.typeId() == QMetaType::Bool && automation.toBool();
    m_isPrivate = avatar_privacy::isPrivateProfile(avatar);
    m_listEdits = 0;
    Q_EMIT changed();
    spawn(refresh());
    QPointer<AvatarEditorController> self(this);
    auto asking = [](QPointer<AvatarEditorController> editor) -> QCoro::Task<void> {
        const bool supported = co_await avatar_privacy::privateProfileSupported();
        if (editor && supported) {
            editor->m_privacySupported = true;
            Q_EMIT editor->changed();
        }
    };
    spawn(asking(self));
}

QCoro::Task<void> AvatarEditorController::refresh() {
    QPointer<AvatarEditorController> self(this);
    const QString uid = avatar_calls::signedInUid();
    if (uid.isEmpty() || m_avatarId.isEmpty())
        co_return;
    const int edits = m_listEdits;
    try {
        DocumentStore &store = platform::Platform::instance().documents();
        auto readingOwn = store.get(DocumentStore::doc(avatar_documents::privatePath(uid, m_avatarId)));
        const platform::DocumentSnapshot own = co_await std::move(readingOwn);
        auto readingShared = store.get(DocumentStore::doc(avatar_documents::publicPath(m_avatarId)));
        const platform::DocumentSnapshot shared = co_await std::move(readingShared);
        if (!self)
            co_return;
        const QVariantMap *base = shared.exists ? &shared.data : (own.exists ? &own.data : nullptr);
        if (base && !m_privacySaving)
            m_isPrivate = avatar_privacy::isPrivateProfile(*base);
        if (base && m_pickedCover.isEmpty() && !m_coverRemoved)
            m_coverUrl =
                avatar_cover::savedCoverUrl(shared.exists ? &shared.data : nullptr, own.exists ? &own.data : nullptr)
                    .value_or(QString());
        if (m_listEdits == edits) {
            m_contextImages = AvatarListField::imageMaps(AvatarListField::savedList(
                own.data, shared.data, QString::fromLatin1(AvatarListField::kContextImages)));
            m_inspirationProfiles = AvatarListField::profileLinks(AvatarListField::savedList(
                own.data, shared.data, QString::fromLatin1(AvatarListField::kInspirationProfiles)));
        }
        Q_EMIT changed();
    } catch (const std::exception &e) {
        log::debug(QStringLiteral("[avatars] editor refresh failed: ") + QString::fromUtf8(e.what()));
    }
}

void AvatarEditorController::pickPicture(const QString &localFile) {
    if (localFile.isEmpty())
        return;
    m_pickedImage = localFile;
    m_imageUrl.clear();
    m_imageRemoved = false;
    Q_EMIT changed();
}

void AvatarEditorController::removePicture() {
    m_pickedImage.clear();
    m_imageUrl.clear();
    m_imageRemoved = true;
    Q_EMIT changed();
}

void AvatarEditorController::pickCover(const QString &localFile) {
    if (localFile.isEmpty())
        return;
    m_pickedCover = localFile;
    m_coverRemoved = false;
    Q_EMIT changed();
}

void AvatarEditorController::removeCover() {
    m_pickedCover.clear();
    m_coverUrl.clear();
    m_coverRemoved = true;
    Q_EMIT changed();
}

void AvatarEditorController::pickVoiceSample(const QString &localFile) {
    if (localFile.isEmpty())
        return;
    const QFileInfo info(localFile);
    if (!info.exists()) {
        toast(true, QStringLiteral("Failed to load audio file: ") + QStringLiteral("the file is gone"));
        return;
    }
    if (info.size() > kVoiceSampleMaxBytes) {
        toast(true, QStringLiteral("Audio too large. Max 60 MB."));
        return;
    }
    m_pickedVoiceSample = localFile;
    Q_EMIT changed();
}

void AvatarEditorController::recordVoiceSample() {
    m_lastToast = QStringLiteral("Recording isn't available on desktop yet — use \"Upload audio file\" instead.");
    QmToast::instance().showInfoToast(m_lastToast);
    Q_EMIT changed();
}

void AvatarEditorController::save() {
    if (m_isSaving)
        return;
    QPointer<AvatarEditorController> self(this);
    auto saving = [](QPointer<AvatarEditorController> editor) -> QCoro::Task<void> {
        const bool saved = co_await editor->saveChanges();
        if (editor && saved)
            Q_EMIT editor->closeRequested();
    };
    spawn(saving(self));
}

QCoro::Task<bool> AvatarEditorController::saveChanges() {
    QPointer<AvatarEditorController> self(this);
    m_isSaving = true;
    Q_EMIT changed();
    const QString aid = m_avatarId;
    QString failure;
    bool saved = false;
    try {
        const QString uid = avatar_calls::signedInUid();
        // The voice sample goes first: its own failure only leaves the old sample.
        std::optional<QString> voiceUrl;
        if (!m_pickedVoiceSample.isEmpty()) {
            QString voiceFailure;
            try {
                if (uid.isEmpty())
                    throw AvatarFailure::exception(QStringLiteral("User not authenticated"));
                bool ok = false;
                const QByteArray audio = avatarEditorFileBytes(m_pickedVoiceSample, &ok);
                if (!ok)
                    throw AvatarFailure::exception(QStringLiteral("Recording file not found"));
                const QString extension = voiceExtensionOf(m_pickedVoiceSample);
                voiceUrl = co_await avatar_calls::uploadObject(
                    QStringLiteral("voice_samples/") + uid + QLatin1Char('/') +
                        QString::number(Clock::instance().nowMs()) + QLatin1Char('.') + extension,
                    audio, voiceAudioTypeOf(extension));
            } catch (const std::exception &e) {
                voiceFailure = failureText(e);
            }
            if (!voiceFailure.isEmpty() && self)
                toast(true, QStringLiteral("Failed to upload voice sample: ") + voiceFailure);
        }
        if (uid.isEmpty())
            throw AvatarFailure::exception(QStringLiteral("Not authenticated"));
        const QString typed = m_name;
        if (typed.trimmed() != m_avatar.value(QStringLiteral("name")).toString() ||
            !m_avatar.contains(QStringLiteral("name"))) {
            const QString stored = co_await avatar_calls::renameAvatar(aid, typed);
            m_avatar.insert(QStringLiteral("name"), stored);
            if (self) {
                m_name = stored;
                Q_EMIT changed();
            }
        }
        QVariantMap fields{{QStringLiteral("description"), m_description.trimmed()},
                           {QStringLiteral("creative_brief"), m_creativeBrief.trimmed()},
                           {QStringLiteral("updatedAt"), platform::FieldValue::serverTimestamp()}};
        if (!m_pickedImage.isEmpty()) {
            bool ok = false;
            const QByteArray source = avatarEditorFileBytes(m_pickedImage, &ok);
            auto encoding = runOnWorker([source] { return avatar_picture::avatarJpeg(source); });
            const std::optional<QByteArray> jpeg = co_await std::move(encoding);
            if (!jpeg)
                throw AvatarFailure::exception(QStringLiteral("The picture could not be read. Choose it again."));
            const QString url = co_await avatar_calls::uploadObject(
                QStringLiteral("avatars/") + uid + QLatin1Char('/') + aid + QLatin1Char('/') +
                    QString::number(Clock::instance().nowMs()) + QStringLiteral(".jpg"),
                *jpeg, QStringLiteral("image/jpeg"));
            fields.insert(QStringLiteral("imageUrl"), url);
        } else if (m_imageRemoved && m_imageUrl.isEmpty()) {
            fields.insert(QStringLiteral("imageUrl"), QString());
            fields.insert(QStringLiteral("image_url"), platform::FieldValue::deleteField());
        }
        if (voiceUrl)
            fields.insert(QStringLiteral("voice_sample"), *voiceUrl);
        std::optional<QString> coverUrl;
        if (!m_pickedCover.isEmpty()) {
            bool ok = false;
            const QByteArray source = avatarEditorFileBytes(m_pickedCover, &ok);
            auto preparing = runOnWorker([source] { return avatar_cover::prepareCoverUpload(source); });
            const std::optional<CoverUpload> cover = co_await std::move(preparing);
            if (!ok || !cover)
                throw AvatarFailure::exception(QStringLiteral("The cover picture could not be read. Choose it again."));
            coverUrl = co_await avatar_calls::uploadObject(
                uid + QStringLiteral("/avatars/") + aid + QStringLiteral("/cover_") +
                    QString::number(Clock::instance().nowMs()) + QLatin1Char('.') + cover->extension,
                cover->bytes, cover->contentType);
        }
        const QVariantMap coverFields = avatar_cover::coverSaveFields(m_coverRemoved, coverUrl);
        for (auto it = coverFields.cbegin(); it != coverFields.cend(); ++it)
            fields.insert(it.key(), it.value());

        DocumentStore &store = platform::Platform::instance().documents();
        platform::WriteBatch batch = store.batch();
        batch.update(DocumentStore::doc(avatar_documents::privatePath(uid, aid)), fields);
        batch.update(DocumentStore::doc(avatar_documents::publicPath(aid)), fields);
        co_await batch.commit();

        try {
            const platform::DocumentSnapshot user =
                co_await store.get(DocumentStore::doc(QStringLiteral("users/") + uid));
            const QVariant current = user.data.value(QStringLiteral("currentAvatar"));
            if (current.typeId() == QMetaType::QVariantMap &&
                current.toMap().value(QStringLiteral("id")).toString() == aid) {
                QVariantMap dotted;
                for (const char *key : {"imageUrl", "coverImageUrl", "description"}) {
                    const QVariant value = fields.value(QString::fromLatin1(key));
                    if (value.typeId() == QMetaType::QString)
                        dotted.insert(QStringLiteral("currentAvatar.") + QString::fromLatin1(key), value);
                }
                if (!dotted.isEmpty())
                    co_await store.update(DocumentStore::doc(QStringLiteral("users/") + uid), dotted);
            }
        } catch (const std::exception &e) {
            log::debug(QStringLiteral("[avatars] the current avatar copy was not refreshed: ") +
                       QString::fromUtf8(e.what()));
        }
        if (self)
            Q_EMIT updated();
        saved = true;
    } catch (const std::exception &e) {
        failure = failureText(e);
    }
    if (!self)
        co_return saved;
    if (saved)
        toast(false, QStringLiteral("Avatar updated successfully!"));
    else
        toast(true, QStringLiteral("Error saving: ") + failure);
    m_isSaving = false;
    Q_EMIT changed();
    co_return saved;
}

void AvatarEditorController::deleteAvatar() {
    if (m_isSaving)
        return;
    QPointer<AvatarEditorController> self(this);
    auto deleting = [](QPointer<AvatarEditorController> editor) -> QCoro::Task<void> {
        const bool gone = co_await editor->removeAvatar();
        if (editor && gone)
            Q_EMIT editor->closeRequested();
    };
    spawn(deleting(self));
}

QCoro::Task<bool> AvatarEditorController::removeAvatar() {
    QPointer<AvatarEditorController> self(this);
    m_isSaving = true;
    Q_EMIT changed();
    QString failure;
    try {
        const QString uid = avatar_calls::signedInUid();
        if (uid.isEmpty())
            throw AvatarFailure::exception(QStringLiteral("Not authenticated"));
        const QVariantMap answer = co_await avatar_calls::deleteAvatar(m_avatarId, uid);
        const QVariant success = answer.value(QStringLiteral("success"));
        if (!(success.typeId() == QMetaType::Bool && success.toBool())) {
            const QString error = answer.value(QStringLiteral("error")).toString();
            throw AvatarFailure::exception(error.isEmpty() ? QStringLiteral("Could not delete the avatar") : error);
        }
        if (self) {
            Q_EMIT deleted();
            toast(false, QStringLiteral("Avatar deleted"));
            m_isSaving = false;
            Q_EMIT changed();
        }
        co_return true;
    } catch (const std::exception &e) {
        failure = failureText(e);
    }
    if (self) {
        toast(true, QStringLiteral("Error deleting: ") + failure);
        m_isSaving = false;
        Q_EMIT changed();
    }
    co_return false;
}

void AvatarEditorController::setPrivateProfile(bool on) {
    if (m_privacySaving || m_isSaving || avatar_calls::signedInUid().isEmpty() || on == m_isPrivate)
        return;
    spawn(writePrivacy(on));
}

QCoro::Task<void> AvatarEditorController::writePrivacy(bool on) {
    QPointer<AvatarEditorController> self(this);
    const bool before = m_isPrivate;
    m_isPrivate = on;
    m_privacySaving = true;
    Q_EMIT changed();
    const QString uid = avatar_calls::signedInUid();
    const QVariantMap fields{{QStringLiteral("profileSettings.privateProfile"), on},
                             {QStringLiteral("updatedAt"), platform::FieldValue::serverTimestamp()}};
    DocumentStore &store = platform::Platform::instance().documents();
    QString failure;
    try {
        co_await store.update(DocumentStore::doc(avatar_documents::publicPath(m_avatarId)), fields);
        try {
            co_await store.update(DocumentStore::doc(avatar_documents::privatePath(uid, m_avatarId)), fields);
        } catch (const std::exception &e) {
            log::debug(QStringLiteral("[avatars] the private copy kept its privacy: ") + QString::fromUtf8(e.what()));
        }
        QVariantMap settings = m_avatar.value(QStringLiteral("profileSettings")).toMap();
        settings.insert(QStringLiteral("privateProfile"), on);
        m_avatar.insert(QStringLiteral("profileSettings"), settings);
        if (self)
            Q_EMIT updated();
    } catch (const std::exception &e) {
        failure = failureText(e);
    }
    if (!self)
        co_return;
    if (!failure.isEmpty()) {
        m_isPrivate = before;
        toast(true, QStringLiteral("Could not save: ") + failure);
    }
    m_privacySaving = false;
    Q_EMIT changed();
}

void AvatarEditorController::setAutomation(bool on) {
    if (m_automationBusy || avatar_calls::signedInUid().isEmpty())
        return;
    spawn(toggleAutomation(on));
}

QCoro::Task<void> AvatarEditorController::toggleAutomation(bool on) {
    QPointer<AvatarEditorController> self(this);
    m_automationBusy = true;
    Q_EMIT changed();
    QString message;
    bool ok = false;
    try {
        const QVariantMap body{{QStringLiteral("user_id"), avatar_calls::signedInUid()},
                               {QStringLiteral("avatar_id"), m_avatarId},
                               {QStringLiteral("avatar_name"), m_avatar.value(QStringLiteral("name")).toString()},
                               {QStringLiteral("enable"), on}};
        auto sending = ApiClient::post(QStringLiteral("/api/v1/automation/avatars/enable-automation"), body);
        const ApiResponse response = co_await std::move(sending);
        if (response.statusCode == 200) {
            ok = true;
            message = on ? QStringLiteral("Automation enabled. Choose what to auto-generate below.")
                         : QStringLiteral("Automation disabled.");
        } else {
            const auto decoded = json::decodeMap(response.body);
            const QVariant detail = decoded ? decoded->value(QStringLiteral("detail")) : QVariant();
            message = detail.typeId() == QMetaType::QString && !detail.toString().isEmpty()
                          ? detail.toString()
                          : QStringLiteral("Could not update automation. Please try again.");
        }
    } catch (const std::exception &) {
        message = QStringLiteral("Network error. Please try again.");
    }
    if (!self)
        co_return;
    if (ok) {
        m_automationEnabled = on;
        Q_EMIT updated();
    }
    toast(!ok, message);
    m_automationBusy = false;
    Q_EMIT changed();
}

void AvatarEditorController::addInspirationProfile(const QString &link) {
    const QString trimmed = link.trimmed();
    if (trimmed.isEmpty() || m_listSaving || m_isSaving)
        return;
    const QUrl url(trimmed, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        toast(true, QStringLiteral("Please enter a full URL (https://...)"));
        return;
    }
    for (const QString &known : m_inspirationProfiles) {
        if (known.compare(trimmed, Qt::CaseInsensitive) == 0) {
            toast(true, QStringLiteral("This profile is already added"));
            return;
        }
    }
    spawn(persistProfiles(QStringLiteral("Failed to save: "), AvatarListField::addProfile(trimmed)));
}

void AvatarEditorController::removeInspirationProfile(const QString &link) {
    if (m_listSaving || m_isSaving)
        return;
    spawn(persistProfiles(QStringLiteral("Failed to save: "), AvatarListField::removeProfile(link)));
}

QCoro::Task<void> AvatarEditorController::persistProfiles(QString failurePrefix,
                                                          std::function<QVariantList(const QVariantList &)> change) {
    QPointer<AvatarEditorController> self(this);
    m_listSaving = true;
    Q_EMIT changed();
    QString failure;
    try {
        const QString uid = avatar_calls::signedInUid();
        if (uid.isEmpty())
            throw AvatarFailure::exception(QStringLiteral("User not authenticated"));
        const QVariantList stored = co_await AvatarListField::save(
            uid, m_avatarId, QString::fromLatin1(AvatarListField::kInspirationProfiles), change);
        if (self) {
            m_inspirationProfiles = AvatarListField::profileLinks(stored);
            ++m_listEdits;
            Q_EMIT updated();
        }
    } catch (const std::exception &e) {
        failure = failureText(e);
    }
    if (!self)
        co_return;
    if (!failure.isEmpty())
        toast(true, failurePrefix + failure);
    m_listSaving = false;
    Q_EMIT changed();
}

void AvatarEditorController::addContextImage(const QString &localFile, const QString &name,
                                             const QString &description) {
    if (m_listSaving || m_isSaving)
        return;
    if (localFile.isEmpty()) {
        toast(true, QStringLiteral("Please select an image"));
        return;
    }
    if (name.trimmed().isEmpty()) {
        toast(true, QStringLiteral("Please enter a name"));
        return;
    }
    if (description.trimmed().isEmpty()) {
        toast(true, QStringLiteral("Please enter a description"));
        return;
    }
    spawn(changeImages(QStringLiteral("Failed to add image: "), QStringLiteral("Context image added!"), localFile, {},
                       name.trimmed(), description.trimmed(), addContextImageChange));
}

void AvatarEditorController::editContextImage(const QString &url, const QString &name, const QString &description) {
    if (m_listSaving || m_isSaving)
        return;
    if (name.trimmed().isEmpty()) {
        toast(true, QStringLiteral("Please enter a name"));
        return;
    }
    if (description.trimmed().isEmpty()) {
        toast(true, QStringLiteral("Please enter a description"));
        return;
    }
    spawn(changeImages(QStringLiteral("Failed to update: "), QStringLiteral("Context image updated!"), {}, url,
                       name.trimmed(), description.trimmed(), editContextImageChange));
}

void AvatarEditorController::removeContextImage(const QString &url) {
    if (m_listSaving || m_isSaving)
        return;
    spawn(changeImages(QStringLiteral("Failed to delete: "), QStringLiteral("Context image deleted"), {}, url, {}, {},
                       removeContextImageChange));
}

QCoro::Task<void> AvatarEditorController::changeImages(QString failurePrefix, QString success, QString localFile,
                                                       QString url, QString name, QString description, int kind) {
    QPointer<AvatarEditorController> self(this);
    m_listSaving = true;
    Q_EMIT changed();
    QString failure;
    try {
        const QString uid = avatar_calls::signedInUid();
        if (uid.isEmpty())
            throw AvatarFailure::exception(QStringLiteral("User not authenticated"));
        AvatarListField::Change change;
        if (kind == addContextImageChange) {
            bool ok = false;
            const QByteArray bytes = avatarEditorFileBytes(localFile, &ok);
            if (!ok)
                throw AvatarFailure::exception(QStringLiteral("The picture could not be read."));
            const QString path = QStringLiteral("users/") + uid + QStringLiteral("/avatars/") + m_avatarId +
                                 QStringLiteral("/context_images/") + QString::number(Clock::instance().nowMs()) +
                                 QLatin1Char('_') + avatar_documents::contextImageFileName(name) +
                                 QStringLiteral(".jpg");
            const QString stored = co_await avatar_calls::uploadObject(path, bytes, QStringLiteral("image/jpeg"));
            change = AvatarListField::addImage(QVariantMap{{QStringLiteral("name"), name},
                                                           {QStringLiteral("description"), description},
                                                           {QStringLiteral("url"), stored}});
        } else if (kind == editContextImageChange) {
            change = AvatarListField::editImage(url, name, description);
        } else {
            change = AvatarListField::removeImage(url);
        }
        const QVariantList saved = co_await AvatarListField::save(
            uid, m_avatarId, QString::fromLatin1(AvatarListField::kContextImages), change);
        if (self) {
            m_contextImages = AvatarListField::imageMaps(saved);
            ++m_listEdits;
            toast(false, success);
            Q_EMIT updated();
        }
    } catch (const std::exception &e) {
        failure = failureText(e);
    }
    if (!self)
        co_return;
    if (!failure.isEmpty())
        toast(true, failurePrefix + failure);
    m_listSaving = false;
    Q_EMIT changed();
}

} // namespace qm
