#include "features/main/view/settings/avatars/avatar_editor_controller.h"

#include "core/api_client.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "platform/storage/object_storage.h"
#include "services/avatar/social/avatar_privacy.h"
#include "services/avatar/studio/avatar_cover.h"
#include "services/avatars/avatar_calls.h"
#include "services/avatars/avatar_documents.h"
#include "services/avatars/avatar_editor_parts.h"
#include "services/avatars/avatar_list_field.h"
#include "services/avatars/avatar_picture.h"
#include "services/music/player/player_engine.h"
#include "utils/code_points.h"
#include "widgets/toast/qm_toast.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QUrl>
#include <QUrlQuery>

namespace qm {

namespace {

using platform::DocumentStore;

// A picked file's bytes, at most limit of them: a file that is larger (or has grown
// past the limit since it was picked) is not read and sets tooLarge.
QByteArray avatarEditorFileBytes(const QString &path, qint64 limit, bool *ok, bool *tooLarge = nullptr) {
    QFile file(path);
    *ok = false;
    if (tooLarge)
        *tooLarge = false;
    if (!file.open(QIODevice::ReadOnly))
        return {};
    if (file.size() > limit) {
        if (tooLarge)
            *tooLarge = true;
        return {};
    }
    QByteArray bytes = file.read(limit + 1);
    if (bytes.size() > limit) {
        if (tooLarge)
            *tooLarge = true;
        return {};
    }
    *ok = file.error() == QFileDevice::NoError;
    return *ok ? bytes : QByteArray();
}

const QString kPictureTooLarge = QStringLiteral("Image too large. Max 60 MB.");

enum ContextImageChange { addContextImageChange = 0, editContextImageChange = 1, removeContextImageChange = 2 };

} // namespace

AvatarEditorController::AvatarEditorController(QObject *parent) : QObject(parent) {}

AvatarEditorController::~AvatarEditorController() {
    m_closing = true;
    if (m_voicePlayer) {
        m_voicePlayer->disconnect(this);
        m_voicePlayer.reset();
    }
    m_generationSubscription.remove();
    if (!m_executionId.isEmpty())
        spawn(cleanupGenerationProcess(m_executionId));
    dropVoiceCopy();
}

void AvatarEditorController::dropVoiceCopy() {
    if (!m_voiceCopy.isEmpty())
        QFile::remove(m_voiceCopy);
    m_voiceCopy.clear();
}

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
    if (!m_generatedImageUrl.isEmpty())
        return m_generatedImageUrl;
    return m_imageUrl;
}

CoverPosition AvatarEditorController::shownCoverPosition() const {
    if (!m_pickedCover.isEmpty())
        return CoverPosition();
    return m_coverPosition.value_or(CoverPosition());
}

QVariantList AvatarEditorController::profileRows() const {
    QVariantList rows;
    for (const QString &link : m_inspirationProfiles) {
        const QString platform = avatar_parts::detectPlatform(link);
        rows.append(QVariantMap{{QStringLiteral("link"), link},
                                {QStringLiteral("platform"), platform},
                                {QStringLiteral("label"), avatar_parts::platformLabel(platform)},
                                {QStringLiteral("icon"), avatar_parts::platformIcon(platform)},
                                // The theme's secondary text colour ("") is the view's to pick.
                                {QStringLiteral("color"), platform == QLatin1String("threads")
                                                              ? QString()
                                                              : avatar_parts::platformColor(platform, {}).name()}});
    }
    return rows;
}

QVariantList AvatarEditorController::socialRows() const {
    return avatar_parts::accountRows(m_socialHandles, m_avatar.value(QStringLiteral("name")).toString());
}

QString AvatarEditorController::shownCover() const {
    if (!m_pickedCover.isEmpty())
        return QUrl::fromLocalFile(m_pickedCover).toString();
    return m_coverUrl;
}

void AvatarEditorController::toast(bool error, const QString &message) {
    if (m_left)
        return;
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
    m_coverPosition = CoverPosition::parse(avatar.value(QStringLiteral("coverPosition")));
    m_voiceSampleUrl = avatar.value(QStringLiteral("voice_sample")).toString();
    m_pickedVoiceSample.clear();
    m_hasNewSample = false;
    m_generatedImageUrl.clear();
    const QVariant handles = avatar.value(QStringLiteral("socialHandles"));
    m_socialHandles = handles.typeId() == QMetaType::QVariantMap ? handles.toMap() : QVariantMap();
    m_contextImages = AvatarListField::imageMaps(
        AvatarListField::savedList(avatar, {}, QString::fromLatin1(AvatarListField::kContextImages)));
    m_inspirationProfiles = AvatarListField::profileLinks(
        AvatarListField::savedList(avatar, {}, QString::fromLatin1(AvatarListField::kInspirationProfiles)));
    const QVariant automation = avatar.value(QStringLiteral("isAutomationEnabled"));
    m_automationEnabled = automation.typeId() == QMetaType::Bool && automation.toBool();
    m_isPrivate = avatar_privacy::isPrivateProfile(avatar);
    m_listEdits = 0;
    Q_EMIT changed();
    spawn(loadSavedLists());
    spawn(loadPolicy());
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

QCoro::Task<void> AvatarEditorController::updateSelectedAvatarCopy(QString uid, QString aid, QVariantMap fields) {
    DocumentStore &store = platform::Platform::instance().documents();
    try {
        auto reading = store.get(DocumentStore::doc(QStringLiteral("users/") + uid));
        const platform::DocumentSnapshot user = co_await std::move(reading);
        const QVariant current = user.data.value(QStringLiteral("currentAvatar"));
        if (current.typeId() != QMetaType::QVariantMap || current.toMap().value(QStringLiteral("id")).toString() != aid)
            co_return;
        QVariantMap dotted;
        for (const char *key : {"imageUrl", "coverImageUrl", "description"}) {
            const QVariant value = fields.value(QString::fromLatin1(key));
            if (value.typeId() == QMetaType::QString)
                dotted.insert(QStringLiteral("currentAvatar.") + QString::fromLatin1(key), value);
        }
        if (dotted.isEmpty())
            co_return;
        auto writing = store.update(DocumentStore::doc(QStringLiteral("users/") + uid), dotted);
        co_await std::move(writing);
    } catch (const std::exception &e) {
        log::debug(QStringLiteral("[avatars] the current avatar copy was not refreshed: ") +
                   QString::fromUtf8(e.what()));
    }
}

QCoro::Task<void> AvatarEditorController::loadSavedLists() {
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
        if (base && m_pickedCover.isEmpty() && !m_coverRemoved) {
            m_coverUrl =
                avatar_cover::savedCoverUrl(shared.exists ? &shared.data : nullptr, own.exists ? &own.data : nullptr)
                    .value_or(QString());
            const QVariant sharedPosition = shared.data.value(QStringLiteral("coverPosition"));
            m_coverPosition = CoverPosition::parse(sharedPosition.isValid() && !sharedPosition.isNull()
                                                       ? sharedPosition
                                                       : own.data.value(QStringLiteral("coverPosition")));
        }
        // The person's own copy's lists win; the public copy's are the fallback.
        if (m_listEdits == edits) {
            m_contextImages = AvatarListField::imageMaps(AvatarListField::savedList(
                own.data, shared.data, QString::fromLatin1(AvatarListField::kContextImages)));
            m_inspirationProfiles = AvatarListField::profileLinks(AvatarListField::savedList(
                own.data, shared.data, QString::fromLatin1(AvatarListField::kInspirationProfiles)));
        }
        // So do its social handles, when it holds any.
        const QVariant ownHandles = own.data.value(QStringLiteral("socialHandles"));
        const QVariant handles = ownHandles.isValid() && !ownHandles.isNull()
                                     ? ownHandles
                                     : shared.data.value(QStringLiteral("socialHandles"));
        if (handles.typeId() == QMetaType::QVariantMap)
            m_socialHandles = handles.toMap();
        Q_EMIT changed();
    } catch (const std::exception &e) {
        log::debug(QStringLiteral("[avatars] editor refresh failed: ") + QString::fromUtf8(e.what()));
    }
}

bool AvatarEditorController::pictureFits(const QString &localFile) {
    if (QFileInfo(localFile).size() <= kPictureMaxBytes)
        return true;
    errorSnack(kPictureTooLarge);
    return false;
}

void AvatarEditorController::pickPicture(const QString &localFile) {
    if (localFile.isEmpty() || !pictureFits(localFile))
        return;
    m_pickedImage = localFile;
    m_imageUrl.clear();
    m_generatedImageUrl.clear();
    m_imageRemoved = false;
    Q_EMIT changed();
}

void AvatarEditorController::removePicture() {
    m_pickedImage.clear();
    m_imageUrl.clear();
    m_generatedImageUrl.clear();
    m_imageRemoved = true;
    Q_EMIT changed();
}

void AvatarEditorController::pickCover(const QString &localFile) {
    if (localFile.isEmpty() || !pictureFits(localFile))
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
    if (localFile.isEmpty() || m_isSaving || m_voiceUploading)
        return;
    // A choice silences the current sample first, whether or not the file is then taken.
    if (m_voicePlayer) {
        m_voicePlayer->stop();
        // The engine lets go of its source: the stored sample is opened again at its next play.
        m_voiceSourceLoaded = false;
    }
    const QFileInfo info(localFile);
    if (!info.exists()) {
        errorSnack(QStringLiteral("Failed to load audio file: ") +
                   AvatarFailure::exception(QStringLiteral("The file is gone")).text());
        return;
    }
    if (info.size() > kVoiceSampleMaxBytes) {
        errorSnack(QStringLiteral("Audio too large. Max 60 MB."));
        return;
    }
    // A copy of its own, so the sample stays what was chosen even if the file changes.
    const QString extension = avatar_parts::audioFormatOf(localFile).first;
    QString sample = QDir::tempPath() + QStringLiteral("/voice_sample_") + QString::number(Clock::instance().nowMs()) +
                     QLatin1Char('.') + extension;
    QFile::remove(sample); // a copy left by an earlier run
    if (!QFile::copy(localFile, sample)) {
        log::debug(QStringLiteral("[avatars] the voice sample was not copied; the chosen file is used"));
        sample = localFile;
    }
    dropVoiceCopy();
    m_voiceCopy = sample != localFile ? sample : QString();
    m_pickedVoiceSample = sample;
    m_hasNewSample = true;
    m_voiceSampleUrl.clear();
    m_voicePositionMs = 0;
    m_voiceDurationMs = 0;
    m_voicePlaying = false;
    m_shortClipTipPending = true;
    Q_EMIT changed();
    QPointer<AvatarEditorController> self(this);
    auto loading = [](QPointer<AvatarEditorController> editor, QString file) -> QCoro::Task<void> {
        QString failure;
        try {
            auto opening = editor->voicePlayer().open(QUrl::fromLocalFile(file).toString(), false);
            co_await std::move(opening);
            if (editor && !editor->m_closing) {
                editor->m_voiceSourceLoaded = true;
                Q_EMIT editor->voiceSampleChanged(QVariant());
            }
        } catch (const std::exception &e) {
            failure = QString::fromUtf8(e.what());
        }
        if (editor && !editor->m_closing && !failure.isEmpty()) {
            editor->m_shortClipTipPending = false;
            editor->errorSnack(QStringLiteral("Failed to load audio file: ") + failure);
        }
    };
    spawn(loading(self, sample));
}

void AvatarEditorController::recordVoiceSample() {
    if (m_isSaving || m_voiceUploading)
        return;
    info(QStringLiteral("Recording isn't available on desktop yet — use \"Upload audio file\" instead."));
}

namespace {
AvatarEditorController::ExternalOpener &externalOpener() {
    static AvatarEditorController::ExternalOpener opener;
    return opener;
}
} // namespace

void AvatarEditorController::setExternalOpener(ExternalOpener opener) { externalOpener() = std::move(opener); }

QString AvatarEditorController::adsAddress() {
    return ServerAddresses::publicUrl(ServerAddresses::Server::Website) + QStringLiteral("/ads");
}

QUrl AvatarEditorController::adsPage() const {
    QUrl page(adsAddress());
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("avatar"), m_avatarId);
    page.setQuery(query);
    return page;
}

void AvatarEditorController::openAdsPage() {
    const QUrl page = adsPage();
    bool opened = false;
    try {
        opened = externalOpener() ? externalOpener()(page) : QDesktopServices::openUrl(page);
    } catch (const std::exception &e) {
        log::debug(QStringLiteral("AvatarEditor"),
                   QStringLiteral("Could not open the ads page: ") + QString::fromUtf8(e.what()));
    }
    if (opened)
        return;
    snack(QStringLiteral("Could not open the browser. Visit ") + adsAddress() +
          QStringLiteral(" to manage ad accounts."));
}

void AvatarEditorController::snack(const QString &message) {
    if (m_left)
        return;
    m_lastToast = message;
    QmToast::instance().showBottomSnackbar(message, QString(), QColor(), kSnackMs);
    Q_EMIT changed();
}

void AvatarEditorController::errorSnack(const QString &message) {
    if (m_left)
        return;
    m_lastToast = message;
    QmToast::instance().showBottomSnackbar(message, QString(), QColor::fromRgba(kErrorSnackColor), kSnackMs);
    Q_EMIT changed();
}

void AvatarEditorController::info(const QString &message) {
    m_lastToast = message;
    QmToast::instance().showInfoToast(message);
    Q_EMIT changed();
}

PlayerEngine &AvatarEditorController::voicePlayer() {
    if (!m_voicePlayer) {
        m_voicePlayer = createAudioEngine();
        followVoicePlayer();
    }
    return *m_voicePlayer;
}

void AvatarEditorController::followVoicePlayer() {
    PlayerEngine *player = m_voicePlayer.get();
    connect(player, &PlayerEngine::positionChanged, this, [this](qint64 positionMs) {
        m_voicePositionMs = positionMs;
        Q_EMIT changed();
    });
    connect(player, &PlayerEngine::durationChanged, this, [this, player] {
        m_voiceDurationMs = player->durationMs().value_or(0);
        if (m_shortClipTipPending && player->durationMs()) {
            m_shortClipTipPending = false;
            if (m_voiceDurationMs / 1000 < avatar_parts::kShortClipMs / 1000) {
                m_lastToast = QStringLiteral("Tip: a 1–2 minute sample clones the voice much more accurately. This "
                                             "shorter clip will still work.");
                QmToast::instance().showWarningToast(nullptr, m_lastToast);
            }
        }
        Q_EMIT changed();
    });
    connect(player, &PlayerEngine::stateChanged, this, [this, player] {
        if (player->state() == ProcessingState::completed) {
            // The end: the play icon again, paused at the start.
            m_voicePlaying = false;
            player->pause();
            player->seek(0);
            m_voicePositionMs = 0;
        } else {
            m_voicePlaying = player->playing();
        }
        Q_EMIT changed();
    });
}

QString AvatarEditorController::voiceView() const {
    if (m_hasNewSample && !m_pickedVoiceSample.isEmpty())
        return QStringLiteral("new");
    if (!m_voiceSampleUrl.isEmpty())
        return QStringLiteral("stored");
    return QStringLiteral("empty");
}

QString AvatarEditorController::voiceTitle() const {
    return voiceView() == QLatin1String("new") ? QStringLiteral("New Recording") : QStringLiteral("Voice Sample");
}

QString AvatarEditorController::voiceSubtitle() const {
    return voiceView() == QLatin1String("new") ? QStringLiteral("Ready to upload") : QStringLiteral("Tap to preview");
}

double AvatarEditorController::voiceProgress() const {
    if (m_voiceDurationMs < 1)
        return 0;
    return std::clamp(static_cast<double>(m_voicePositionMs) / static_cast<double>(m_voiceDurationMs), 0.0, 1.0);
}

QString AvatarEditorController::voicePositionText() const { return avatar_parts::formatDuration(m_voicePositionMs); }

QString AvatarEditorController::voiceDurationText() const { return avatar_parts::formatDuration(m_voiceDurationMs); }

void AvatarEditorController::toggleVoicePlayback() {
    if (m_isSaving || m_voiceUploading)
        return;
    if (m_voicePlaying) {
        voicePlayer().pause();
        return;
    }
    if (!m_voiceSampleUrl.isEmpty()) {
        if (m_voiceSourceLoaded) {
            voicePlayer().play();
            return;
        }
        // The stored sample is loaded at its first play only.
        QPointer<AvatarEditorController> self(this);
        auto opening = [](QPointer<AvatarEditorController> editor, QString url) -> QCoro::Task<void> {
            try {
                auto loading = editor->voicePlayer().open(url, true);
                co_await std::move(loading);
                if (editor && !editor->m_closing)
                    editor->m_voiceSourceLoaded = true;
            } catch (const std::exception &e) {
                log::debug(QStringLiteral("[avatars] the voice sample did not play: ") + QString::fromUtf8(e.what()));
            }
        };
        spawn(opening(self, m_voiceSampleUrl));
        return;
    }
    if (!m_pickedVoiceSample.isEmpty())
        voicePlayer().play();
}

void AvatarEditorController::seekVoice(double v) {
    if (m_isSaving || m_voiceUploading || !m_voicePlayer)
        return;
    const qint64 target = std::llround(std::clamp(v, 0.0, 1.0) * static_cast<double>(m_voiceDurationMs));
    m_voicePlayer->seek(target);
    m_voicePositionMs = target;
    Q_EMIT changed();
}

void AvatarEditorController::removeVoiceSample() {
    if (m_isSaving || m_voiceUploading)
        return;
    if (m_voicePlayer)
        m_voicePlayer->stop();
    m_voiceSampleUrl.clear();
    m_pickedVoiceSample.clear();
    dropVoiceCopy();
    m_hasNewSample = false;
    m_voiceSourceLoaded = false;
    m_voicePlaying = false;
    m_voicePositionMs = 0;
    m_voiceDurationMs = 0;
    Q_EMIT changed();
    Q_EMIT voiceSampleChanged(QVariant());
}

QCoro::Task<std::optional<QString>> AvatarEditorController::uploadVoiceSample() {
    QPointer<AvatarEditorController> self(this);
    if (m_pickedVoiceSample.isEmpty())
        co_return m_voiceSampleUrl.isEmpty() ? std::nullopt : std::optional<QString>(m_voiceSampleUrl);
    m_voiceUploading = true;
    Q_EMIT changed();
    QString failure;
    try {
        const QString uid = avatar_calls::signedInUid();
        if (uid.isEmpty())
            throw AvatarFailure::exception(QStringLiteral("User not authenticated"));
        bool ok = false;
        bool tooLarge = false;
        const QByteArray audio = avatarEditorFileBytes(m_pickedVoiceSample, kVoiceSampleMaxBytes, &ok, &tooLarge);
        if (tooLarge)
            throw AvatarFailure::exception(QStringLiteral("Audio too large. Max 60 MB."));
        if (!ok)
            throw AvatarFailure::exception(QStringLiteral("Recording file not found"));
        const auto [extension, contentType] = avatar_parts::audioFormatOf(m_pickedVoiceSample);
        auto uploading =
            avatar_calls::uploadObject(QStringLiteral("voice_samples/") + uid + QLatin1Char('/') +
                                           QString::number(Clock::instance().nowMs()) + QLatin1Char('.') + extension,
                                       audio, contentType);
        const QString url = co_await std::move(uploading);
        if (self) {
            m_voiceSampleUrl = url;
            m_voiceUploading = false;
            Q_EMIT changed();
        }
        co_return url;
    } catch (const std::exception &e) {
        failure = failureText(e);
    }
    log::debug(QStringLiteral("[avatars] voice sample upload failed: ") + failure);
    if (self) {
        m_voiceUploading = false;
        errorSnack(QStringLiteral("Failed to upload voice sample: ") + failure);
    }
    co_return std::nullopt;
}

namespace {
// The picture as the avatar's JPEG (made on a worker), stored in the avatar's folder
// under the time; its address. unreadable is what a picture that is no image fails with.
QCoro::Task<QString> storeAvatarPicture(QByteArray source, QString uid, QString aid, QString unreadable) {
    auto encoding = runOnWorker([source] { return avatar_picture::avatarJpeg(source); });
    const std::optional<QByteArray> jpeg = co_await std::move(encoding);
    if (!jpeg)
        throw AvatarFailure::exception(unreadable);
    auto uploading =
        avatar_calls::uploadObject(QStringLiteral("avatars/") + uid + QLatin1Char('/') + aid + QLatin1Char('/') +
                                       QString::number(Clock::instance().nowMs()) + QStringLiteral(".jpg"),
                                   *jpeg, QStringLiteral("image/jpeg"));
    co_return co_await std::move(uploading);
}

// Runs an action of the editor and asks for its close once the action succeeded, or
// once it ended after the person left the editor.
QCoro::Task<void> closeWhenDone(QPointer<AvatarEditorController> editor, QCoro::Task<bool> action) {
    const bool done = co_await std::move(action);
    if (editor && (done || editor->left()))
        Q_EMIT editor->closeRequested();
}
} // namespace

void AvatarEditorController::leave() {
    if (!m_isSaving) {
        Q_EMIT closeRequested();
        return;
    }
    m_left = true;
    Q_EMIT changed();
}

void AvatarEditorController::save() {
    if (m_isSaving)
        return;
    spawn(closeWhenDone(this, saveChanges()));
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
        auto uploadingVoice = uploadVoiceSample();
        const std::optional<QString> voiceUrl = co_await std::move(uploadingVoice);
        if (!self)
            co_return false;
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
            bool tooLarge = false;
            const QByteArray source = avatarEditorFileBytes(m_pickedImage, kPictureMaxBytes, &ok, &tooLarge);
            if (tooLarge)
                throw AvatarFailure::exception(kPictureTooLarge);
            auto storing =
                storeAvatarPicture(source, uid, aid, QStringLiteral("The picture could not be read. Choose it again."));
            const QString url = co_await std::move(storing);
            fields.insert(QStringLiteral("imageUrl"), url);
        } else if (!m_generatedImageUrl.isEmpty()) {
            // The finished AI picture, stored like a picked one.
            auto fetching = avatar_calls::fetchPicture(m_generatedImageUrl);
            const QByteArray source = co_await std::move(fetching);
            auto storing = storeAvatarPicture(source, uid, aid, QStringLiteral("Failed to decode AI-generated image"));
            const QString url = co_await std::move(storing);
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
            bool tooLarge = false;
            const QByteArray source = avatarEditorFileBytes(m_pickedCover, kPictureMaxBytes, &ok, &tooLarge);
            if (tooLarge)
                throw AvatarFailure::exception(kPictureTooLarge);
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
        if (self && (coverUrl || m_coverRemoved)) {
            // A new or removed cover is stored without a position.
            m_coverPosition.reset();
            if (coverUrl)
                m_coverUrl = *coverUrl;
        }

        auto copying = updateSelectedAvatarCopy(uid, aid, fields);
        co_await std::move(copying);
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
    spawn(closeWhenDone(this, removeAvatar()));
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
    spawn(toggleAvatarAutomation(on));
}

QCoro::Task<void> AvatarEditorController::toggleAvatarAutomation(bool on) {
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
        setAutomationEnabled(on);
        Q_EMIT updated();
    }
    snack(message);
    m_automationBusy = false;
    Q_EMIT changed();
}

void AvatarEditorController::setAutomationEnabled(bool on) {
    const bool turnedOn = on && !m_automationEnabled;
    m_automationEnabled = on;
    Q_EMIT changed();
    if (turnedOn)
        spawn(loadPolicy());
}

QCoro::Task<void> AvatarEditorController::loadPolicy() {
    QPointer<AvatarEditorController> self(this);
    const QString uid = avatar_calls::signedInUid();
    if (uid.isEmpty() || m_avatarId.isEmpty())
        co_return;
    ++m_policyLoads;
    auto loading = AutomationPolicy::load(uid, m_avatarId);
    const std::optional<AutomationPolicy> policy = co_await std::move(loading);
    if (!self || !policy)
        co_return;
    // Kept as read, with a copy of it; the section does not show either.
    m_policy = *policy;
    m_originalPolicy = policy->clone();
    Q_EMIT changed();
}

bool AvatarEditorController::canAskLook() {
    if (m_name.trimmed().isEmpty()) {
        toast(true, QStringLiteral("Avatar name is required"));
        return false;
    }
    return !m_isGenerating && !m_isSaving;
}

QString AvatarEditorController::normalisedLook(const QString &typed) const {
    return avatar_parts::normaliseLook(typed);
}

void AvatarEditorController::generateImage(const QString &look) {
    if (m_isSaving)
        return;
    if (m_name.trimmed().isEmpty()) {
        toast(true, QStringLiteral("Avatar name is required"));
        return;
    }
    spawn(startGeneration(avatar_parts::normaliseLook(look)));
}

void AvatarEditorController::stopWatchingGeneration() {
    m_generationSubscription.remove();
    m_generationLimit.reset();
}

QCoro::Task<void> AvatarEditorController::startGeneration(QString look) {
    QPointer<AvatarEditorController> self(this);
    stopWatchingGeneration();
    if (!m_executionId.isEmpty()) {
        spawn(cleanupGenerationProcess(m_executionId));
        m_executionId.clear();
    }
    m_isGenerating = true;
    Q_EMIT changed();
    QString failure;
    try {
        const QString uid = avatar_calls::signedInUid();
        if (uid.isEmpty())
            throw AvatarFailure::state(QStringLiteral("Sign in to create an avatar."));
        std::optional<QString> reference;
        if (!m_pickedImage.isEmpty()) {
            // The picked picture is the drawing's reference: one that cannot be sent (it
            // grew past the limit since the pick, or it is gone) stops the generation,
            // named, rather than drawing without it.
            bool ok = false;
            bool tooLarge = false;
            const QByteArray bytes = avatarEditorFileBytes(m_pickedImage, kPictureMaxBytes, &ok, &tooLarge);
            const QString named = QStringLiteral(" (") + QFileInfo(m_pickedImage).fileName() + QLatin1Char(')');
            if (tooLarge)
                throw AvatarFailure::exception(kPictureTooLarge + named);
            if (!ok)
                throw AvatarFailure::exception(QStringLiteral("The picture could not be read. Choose it again.") +
                                               named);
            auto uploading =
                avatar_calls::uploadObject(QStringLiteral("temp_avatars/") + uid + QLatin1Char('/') +
                                               QString::number(Clock::instance().nowMs()) + QStringLiteral(".jpg"),
                                           bytes, QString());
            reference = co_await std::move(uploading);
        } else if (!m_imageUrl.isEmpty()) {
            reference = m_imageUrl;
        } else if (!m_imageRemoved && m_avatar.value(QStringLiteral("imageUrl")).typeId() == QMetaType::QString) {
            reference = m_avatar.value(QStringLiteral("imageUrl")).toString();
        }
        if (!self)
            co_return;
        auto asking = avatar_calls::generateAvatarImage(m_name.trimmed(), m_description.trimmed(), reference, uid,
                                                        look.isEmpty() ? std::nullopt : std::optional<QString>(look));
        const QVariantMap answer = co_await std::move(asking);
        if (!self)
            co_return;
        const QString executionId = answer.value(QStringLiteral("execution_id")).toString();
        if (executionId.isEmpty()) {
            // Not accepted: the backend's reason is shown.
            m_isGenerating = false;
            const QString error = answer.value(QStringLiteral("error")).toString();
            if (!error.isEmpty())
                toast(true, error);
            Q_EMIT changed();
            co_return;
        }
        m_executionId = executionId;
        DocumentStore &store = platform::Platform::instance().documents();
        m_generationSubscription = store.listen(
            DocumentStore::doc(QStringLiteral("generation_processes/") + executionId),
            [self, executionId](const platform::DocumentSnapshot &snapshot) {
                if (self)
                    self->onGenerationSnapshot(executionId, snapshot);
            },
            [](const platform::DocumentStoreError &error) {
                log::debug(QStringLiteral("[avatars] generation listener failed: ") + QString::fromUtf8(error.what()));
            });
        m_generationLimit = std::make_unique<Timer>();
        connect(m_generationLimit.get(), &Timer::timeout, this, [this, executionId] {
            if (m_executionId != executionId || !m_isGenerating)
                return;
            m_isGenerating = false;
            m_generationSubscription.remove();
            spawn(cleanupGenerationProcess(executionId));
            toast(true, QStringLiteral("Image generation timed out. Please try again."));
        });
        m_generationLimit->start(kGenerationLimitMs);
        co_return;
    } catch (const std::exception &e) {
        failure = failureText(e);
    }
    if (!self)
        co_return;
    m_isGenerating = false;
    toast(true, QStringLiteral("Error: ") + failure);
}

void AvatarEditorController::onGenerationSnapshot(const QString &executionId,
                                                  const platform::DocumentSnapshot &snapshot) {
    if (!snapshot.exists || executionId != m_executionId)
        return;
    const QString status = snapshot.data.value(QStringLiteral("status")).toString();
    if (status == QLatin1String("completed")) {
        const QString image = snapshot.data.value(QStringLiteral("image_url")).toString();
        if (!image.isEmpty()) {
            m_generatedImageUrl = image;
            m_pickedImage.clear();
            m_imageUrl.clear();
            m_isGenerating = false;
            m_generationLimit.reset();
        }
        // Without a picture the wait stays until the time limit ends it.
    } else if (status == QLatin1String("failed") || status == QLatin1String("error")) {
        m_isGenerating = false;
        m_generationLimit.reset();
        const QString error = snapshot.data.value(QStringLiteral("error")).toString();
        toast(true, error.isEmpty() ? QStringLiteral("Image generation failed") : error);
    } else {
        return;
    }
    m_generationSubscription.remove();
    spawn(cleanupGenerationProcess(executionId));
    Q_EMIT changed();
}

QCoro::Task<void> AvatarEditorController::cleanupGenerationProcess(QString executionId) {
    try {
        DocumentStore &store = platform::Platform::instance().documents();
        auto finding = store.query(DocumentStore::collection(QStringLiteral("task_id_mappings"))
                                       .where(QStringLiteral("execution_id"), QStringLiteral("=="), executionId));
        const platform::QuerySnapshot mappings = co_await std::move(finding);
        for (const platform::DocumentSnapshot &mapping : mappings.documents)
            co_await store.remove(DocumentStore::doc(mapping.path));
        co_await store.remove(DocumentStore::doc(QStringLiteral("generation_processes/") + executionId));
    } catch (const std::exception &e) {
        log::debug(QStringLiteral("[avatars] generation clean-up failed: ") + QString::fromUtf8(e.what()));
    }
}

void AvatarEditorController::setOpener(QObject *opener) {
    if (m_opener == opener)
        return;
    m_opener = opener;
    Q_EMIT openerChanged();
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
    // Kept apart from the editor, which may be gone when the change is stored.
    const QPointer<QObject> opener = m_opener;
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
        }
        // The opener reloads, also when the editor has closed meanwhile; without one
        // the editor's page is told.
        if (opener)
            QMetaObject::invokeMethod(opener, "reload");
        else if (self)
            Q_EMIT updated();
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

bool AvatarEditorController::addContextImage(const QString &localFile, const QString &name,
                                             const QString &description) {
    if (m_contextAdding || m_isSaving)
        return false;
    if (localFile.isEmpty()) {
        toast(true, QStringLiteral("Please select an image"));
        return false;
    }
    if (name.trimmed().isEmpty()) {
        toast(true, QStringLiteral("Please enter a name"));
        return false;
    }
    if (description.trimmed().isEmpty()) {
        toast(true, QStringLiteral("Please enter a description"));
        return false;
    }
    spawn(changeImages(QStringLiteral("Failed to add image: "), QStringLiteral("Context image added!"), localFile, {},
                       name.trimmed(), description.trimmed(), addContextImageChange));
    return true;
}

bool AvatarEditorController::editContextImage(const QString &url, const QString &name, const QString &description) {
    if (m_contextWorking || m_isSaving)
        return false;
    if (name.trimmed().isEmpty()) {
        toast(true, QStringLiteral("Please enter a name"));
        return false;
    }
    if (description.trimmed().isEmpty()) {
        toast(true, QStringLiteral("Please enter a description"));
        return false;
    }
    spawn(changeImages(QStringLiteral("Failed to update: "), QStringLiteral("Context image updated!"), {}, url,
                       name.trimmed(), description.trimmed(), editContextImageChange));
    return true;
}

void AvatarEditorController::removeContextImage(const QString &url) {
    if (m_contextWorking || m_isSaving)
        return;
    spawn(changeImages(QStringLiteral("Failed to delete: "), QStringLiteral("Context image deleted"), {}, url, {}, {},
                       removeContextImageChange));
}

QCoro::Task<void> AvatarEditorController::changeImages(QString failurePrefix, QString success, QString localFile,
                                                       QString url, QString name, QString description, int kind) {
    QPointer<AvatarEditorController> self(this);
    bool AvatarEditorController::*flag = kind == addContextImageChange ? &AvatarEditorController::m_contextAdding
                                                                       : &AvatarEditorController::m_contextWorking;
    this->*flag = true;
    Q_EMIT changed();
    QString failure;
    try {
        const QString uid = avatar_calls::signedInUid();
        if (uid.isEmpty())
            throw AvatarFailure::exception(QStringLiteral("User not authenticated"));
        AvatarListField::Change change;
        if (kind == addContextImageChange) {
            bool ok = false;
            bool tooLarge = false;
            const QByteArray bytes = avatarEditorFileBytes(localFile, kPictureMaxBytes, &ok, &tooLarge);
            if (tooLarge)
                throw AvatarFailure::exception(kPictureTooLarge);
            if (!ok)
                throw AvatarFailure::exception(QStringLiteral("The picture could not be read."));
            const QString path = avatar_documents::contextImageFolder(uid, m_avatarId) +
                                 QString::number(Clock::instance().nowMs()) + QLatin1Char('_') +
                                 avatar_documents::contextImageFileName(name) + QStringLiteral(".jpg");
            const QString stored = co_await avatar_calls::uploadObject(path, bytes, QStringLiteral("image/jpeg"));
            change = AvatarListField::addImage(QVariantMap{{QStringLiteral("name"), name},
                                                           {QStringLiteral("description"), description},
                                                           {QStringLiteral("url"), stored}});
        } else if (kind == editContextImageChange) {
            change = AvatarListField::editImage(url, name, description);
        } else {
            change = AvatarListField::removeImage(url);
        }
        const QString aid = m_avatarId;
        const QVariantList saved =
            co_await AvatarListField::save(uid, aid, QString::fromLatin1(AvatarListField::kContextImages), change);
        if (kind == removeContextImageChange)
            co_await deleteUploadedFile(uid, aid, url);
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
    this->*flag = false;
    Q_EMIT changed();
}

QCoro::Task<void> AvatarEditorController::deleteUploadedFile(QString uid, QString avatarId, QString url) {
    const QString folder = avatar_documents::contextImageFolder(uid, avatarId);
    const std::optional<QString> path = avatar_parts::objectPathOf(url, folder);
    // Only this account's pictures of this avatar; a picture stored elsewhere stays.
    if (!path || !path->startsWith(folder) || path->mid(folder.size()).contains(QLatin1Char('/'))) {
        log::debug(QStringLiteral("[avatars] a context image outside the avatar's folder is left in storage"));
        co_return;
    }
    try {
        co_await platform::Platform::instance().storage().remove(*path);
    } catch (const std::exception &e) {
        log::debug(QStringLiteral("[avatars] the context image file stays: ") + QString::fromUtf8(e.what()));
    }
}

} // namespace qm
