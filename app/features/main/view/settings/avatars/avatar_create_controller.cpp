#include "features/main/view/settings/avatars/avatar_create_controller.h"

#include "features/main/view/settings/avatars/avatars_controller.h"
#include "foundation/async.h"
#include "foundation/diagnostics.h"
#include "platform/auth/auth_service.h"
#include "platform/platform.h"
#include "platform/storage/object_storage.h"
#include "services/avatar/api_service.h"
#include "services/avatar/current_avatar_service.h"
#include "services/avatars/avatar_calls.h"
#include "services/avatars/avatar_documents.h"
#include "services/avatars/avatar_picture.h"
#include "utils/http_fetch.h"
#include "widgets/dialogs/file_chooser.h"
#include "widgets/dialogs/image_popup.h"
#include "widgets/toast/qm_toast.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace qm {

namespace {

using platform::DocumentStore;

} // namespace

AvatarCreateController::AvatarCreateController(QObject *parent) : QObject(parent) {
    connect(&m_nameDebounce, &Timer::timeout, this, [this] { spawn(checkNameAvailability()); });
    connect(&m_generationLimit, &Timer::timeout, this, [this] {
        if (!m_executionId || !m_generationListener.isActive() || !m_isGenerating)
            return;
        const QString execution = *m_executionId;
        stopListening();
        if (m_shown) {
            m_isGenerating = false;
            toast(true, QStringLiteral("Image generation timed out. Please try again."));
        }
        spawn(cleanupGenerationProcess(execution));
        if (m_executionId == execution)
            m_executionId.reset();
    });
}

AvatarCreateController::~AvatarCreateController() {
    m_generationListener.remove();
    if (m_executionId)
        spawn(cleanupGenerationProcess(*m_executionId));
}

void AvatarCreateController::setList(AvatarsController *list) {
    if (m_list == list)
        return;
    m_list = list;
    Q_EMIT listChanged();
}

void AvatarCreateController::setDescription(const QString &text) {
    if (m_description == text)
        return;
    m_description = text;
    Q_EMIT changed();
}

QString AvatarCreateController::shownPicture() const {
    if (!m_generatedImageUrl.isEmpty())
        return m_generatedImageUrl;
    return m_selectedImage.isEmpty() ? QString() : QUrl::fromLocalFile(m_selectedImage).toString();
}

bool AvatarCreateController::canCreate() const {
    return m_isNameAvailable && !m_isCheckingName && !m_isCreating &&
           (!m_selectedImage.isEmpty() || !m_generatedImageUrl.isEmpty());
}

QString AvatarCreateController::createHint() const {
    if (m_isCreating)
        return {};
    if (m_name.trimmed().isEmpty())
        return QStringLiteral("Enter a name for your avatar.");
    if (m_isCheckingName)
        return QStringLiteral("Checking the name\u2026");
    if (!m_isNameAvailable)
        return m_nameMessage.trimmed().isEmpty() ? QStringLiteral("Choose another name.") : m_nameMessage.trimmed();
    if (m_selectedImage.isEmpty() && m_generatedImageUrl.isEmpty())
        return QStringLiteral("Choose a picture: tap the circle above.");
    return {};
}

void AvatarCreateController::toast(bool error, const QString &message) {
    m_lastToast = message;
    if (error)
        QmToast::instance().showErrorToast(message);
    else
        QmToast::instance().showSuccessToast(message);
    Q_EMIT changed();
}

void AvatarCreateController::reset() {
    m_nameDebounce.stop();
    stopListening();
    m_generationLimit.stop();
    if (m_executionId)
        spawn(cleanupGenerationProcess(*m_executionId));
    m_executionId.reset();
    m_name.clear();
    m_description.clear();
    m_isCreating = m_isGenerating = m_isCheckingName = m_isNameAvailable = false;
    m_nameMessage.clear();
    ++m_nameCheckSeq;
    m_selectedImage.clear();
    m_generatedImageUrl.clear();
    m_lastToast.clear();
    m_shown = true;
    ++m_opening;
    Q_EMIT changed();
}

void AvatarCreateController::setName(const QString &text) {
    m_name = text;
    ++m_nameCheckSeq;
    m_nameDebounce.stop();
    m_isNameAvailable = false;
    m_isCheckingName = false;
    m_nameMessage.clear();
    if (!text.trimmed().isEmpty())
        m_nameDebounce.start(kNameCheckDelayMs);
    Q_EMIT changed();
}

QCoro::Task<void> AvatarCreateController::checkNameAvailability() {
    QPointer<AvatarCreateController> self(this);
    const QString wanted = m_name.trimmed();
    const int seq = m_nameCheckSeq;
    if (wanted.isEmpty() || !m_shown)
        co_return;
    m_isCheckingName = true;
    Q_EMIT changed();
    std::optional<QVariantMap> answer;
    try {
        ApiService api;
        answer = co_await api.validateAvatarName(wanted);
    } catch (const std::exception &) {
        answer.reset();
    }
    if (!self || !m_shown || seq != m_nameCheckSeq)
        co_return;
    if (answer) {
        const QVariant available = answer->value(QStringLiteral("available"));
        m_isNameAvailable = available.typeId() == QMetaType::Bool && available.toBool();
        m_nameMessage = answer->value(QStringLiteral("message")).toString();
    } else {
        m_isNameAvailable = false;
        m_nameMessage = QStringLiteral("Unable to validate display name. Please retry.");
    }
    m_isCheckingName = false;
    Q_EMIT changed();
}

void AvatarCreateController::choosePicture(const QString &localFile) {
    // A picture is read whole when the avatar is made: one over the limit is refused
    // here, and the one chosen before stays.
    if (!localFile.isEmpty() && QFileInfo(localFile).size() > avatar_picture::kMaxFileBytes) {
        toast(true, QString::fromLatin1(avatar_picture::kTooLarge));
        return;
    }
    if (!localFile.isEmpty())
        m_selectedImage = localFile;
    m_generatedImageUrl.clear();
    Q_EMIT changed();
}

void AvatarCreateController::pickPicture(QQuickItem *place) {
    if (m_isCreating || m_isGenerating || m_picking)
        return;
    spawn(pickTask(QPointer<QQuickItem>(place)));
}

QCoro::Task<void> AvatarCreateController::pickTask(QPointer<QQuickItem> place) {
    const std::weak_ptr<int> guard = m_guard;
    m_picking = true;
    FileChoiceRequest request;
    request.kind = FileChoiceRequest::Kind::image;
    request.title = QStringLiteral("Choose image");
    request.nameFilters = fileChoiceNameFilters(request.kind);
    request.startFolder = picturesFolder();
    request.place = place;
    std::optional<QString> chosen;
    QString failure;
    try {
        const std::shared_ptr<FileChooser> chooser = ImagePopup::fileChooser();
        auto choosing = chooser->choose(request);
        chosen = co_await std::move(choosing);
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
        log::print(QStringLiteral("[avatars] file picker failed: ") + failure);
    }
    if (guard.expired())
        co_return;
    m_picking = false;
    if (!failure.isEmpty() && m_list)
        toast(true, QStringLiteral("Error picking image: ") + failure);
    // The creation reads the picture upright and stores it afresh at 512 pixels.
    choosePicture(chosen.value_or(QString()));
}

void AvatarCreateController::clearPicture() {
    m_selectedImage.clear();
    m_generatedImageUrl.clear();
    Q_EMIT changed();
}

void AvatarCreateController::create() {
    if (m_isCreating)
        return;
    QPointer<AvatarCreateController> self(this);
    auto creating = [](QPointer<AvatarCreateController> dialog) -> QCoro::Task<void> {
        const bool created = co_await dialog->createAvatar();
        if (dialog && created)
            Q_EMIT dialog->done();
    };
    spawn(creating(self));
}

void AvatarCreateController::close() {
    m_nameDebounce.stop();
    stopListening();
    m_generationLimit.stop();
    if (m_executionId)
        spawn(cleanupGenerationProcess(*m_executionId));
    m_executionId.reset();
    Q_EMIT done();
}

void AvatarCreateController::cancel() {
    m_nameDebounce.stop();
    Q_EMIT done();
}

void AvatarCreateController::dismissed() {
    m_nameDebounce.stop();
    m_shown = false;
}

QCoro::Task<bool> AvatarCreateController::createAvatar() {
    QPointer<AvatarCreateController> self(this);
    m_nameDebounce.stop();
    const QString name = m_name.trimmed();
    const QString description = m_description.trimmed();
    m_isCreating = true;
    Q_EMIT changed();
    const bool created = co_await createFrom(name, description);
    if (self) {
        m_isCreating = false;
        Q_EMIT changed();
    }
    co_return created;
}

QCoro::Task<bool> AvatarCreateController::createFrom(QString name, QString description) {
    QPointer<AvatarCreateController> self(this);
    const QString fromUrl = m_generatedImageUrl;
    const QString photo = m_selectedImage;
    if (fromUrl.isEmpty() && photo.isEmpty()) {
        toast(true, QStringLiteral("Please select an image for your avatar."));
        co_return false;
    }
    QString failure;
    try {
        const QString aid = avatar_documents::newAvatarId();
        const QString uid = avatar_calls::signedInUid();
        if (uid.isEmpty())
            throw AvatarFailure::state(QStringLiteral("Sign in to create an avatar."));
        ApiService api;
        QVariantMap answer;
        try {
            answer = co_await api.validateAvatarName(name);
        } catch (const ApiServiceError &e) {
            failure = QString::fromUtf8(e.what());
        }
        if (!failure.isEmpty())
            throw AvatarFailure::exception(failure);
        if (avatar_calls::signedInUid() != uid)
            throw AvatarFailure::state(QString::fromLatin1(avatar_documents::kSessionChanged));
        const QVariant available = answer.value(QStringLiteral("available"));
        if (!(available.typeId() == QMetaType::Bool && available.toBool())) {
            const QString message = answer.value(QStringLiteral("message")).toString();
            throw AvatarFailure::exception(message.isEmpty() ? QStringLiteral("Invalid display name.") : message);
        }
        const QString storedName = answer.value(QStringLiteral("name")).toString().isEmpty()
                                       ? name
                                       : answer.value(QStringLiteral("name")).toString();

        QByteArray source;
        if (!fromUrl.isEmpty()) {
            const HttpFetchResult fetched = co_await httpGet(QUrl(fromUrl), 60'000);
            if (fetched.statusCode != 200)
                throw AvatarFailure::exception(QStringLiteral("Failed to download image: HTTP ") +
                                               QString::number(fetched.statusCode));
            source = fetched.body;
        } else if (avatar_picture::readPictureFile(photo, &source) == avatar_picture::FileRead::tooLarge) {
            // It grew past the limit since it was chosen: nothing is made without it.
            if (self)
                toast(true, QString::fromLatin1(avatar_picture::kTooLarge) + QStringLiteral(" (") +
                                QFileInfo(photo).fileName() + QLatin1Char(')'));
            co_return false;
        }
        auto encoding = runOnWorker([source] { return avatar_picture::avatarJpeg(source); });
        const std::optional<QByteArray> jpeg = co_await std::move(encoding);
        if (!jpeg) {
            if (fromUrl.isEmpty()) {
                if (self)
                    toast(true, QStringLiteral("Failed to decode image. Please select a valid image."));
                co_return false;
            }
            throw AvatarFailure::exception(QStringLiteral("Failed to decode downloaded image"));
        }

        const qint64 ms = Clock::instance().nowMs();
        const QString temporary = QDir::temp().filePath(aid + QLatin1Char('-') + QString::number(ms) + ".jpg");
        {
            QFile file(temporary);
            if (file.open(QIODevice::WriteOnly))
                file.write(*jpeg);
        }
        QString imageUrl;
        QString uploadFailure;
        try {
            imageUrl = co_await avatar_calls::uploadObject(QStringLiteral("avatars/") + uid + QLatin1Char('/') +
                                                               QString::number(ms) + QStringLiteral(".jpg"),
                                                           *jpeg, QStringLiteral("image/jpeg"));
        } catch (const std::exception &e) {
            uploadFailure = QString::fromUtf8(e.what());
        }
        QFile::remove(temporary);
        if (!uploadFailure.isEmpty())
            throw AvatarFailure::exception(QStringLiteral("Failed to upload image to Firebase Storage: ") +
                                           uploadFailure);

        const QDateTime now = Clock::instance().now();
        DocumentStore &store = platform::Platform::instance().documents();
        const platform::DocumentSnapshot user = co_await store.get(DocumentStore::doc(QStringLiteral("users/") + uid));
        const QVariantMap profile = user.data.value(QStringLiteral("profile")).toMap();
        QVariantMap privateMap{{QStringLiteral("id"), aid},
                               {QStringLiteral("name"), storedName},
                               {QStringLiteral("imageUrl"), imageUrl},
                               {QStringLiteral("description"), description},
                               {QStringLiteral("createdAt"), now},
                               {QStringLiteral("updatedAt"), now},
                               {QStringLiteral("userId"), uid}};
        QVariantMap publicMap = privateMap;
        const QString fullName = profile.value(QStringLiteral("full_name")).toString();
        publicMap.insert(
            QStringLiteral("creator"),
            QVariantMap{{QStringLiteral("userId"), uid},
                        {QStringLiteral("name"), fullName.isEmpty() ? QStringLiteral("Unknown User") : fullName},
                        {QStringLiteral("profileImage"), profile.value(QStringLiteral("profile_image")).toString()}});
        co_await avatar_documents::createAvatarDocuments(aid, uid, publicMap, privateMap);

        if (m_list)
            co_await m_list->loadAvatars();
        AvatarOption option{aid, storedName, imageUrl, description};
        const bool switched = co_await CurrentAvatarService::switchTo(option);
        if (!self || !m_list)
            co_return true;
        if (switched)
            m_list->setCurrentAvatarId(aid);
        m_list->appendEntryIfMissing(option.toCurrentAvatarMap());
        const QString message =
            switched ? QStringLiteral("Avatar '") + storedName + QStringLiteral("' created successfully!")
                     : QStringLiteral("Avatar created. Select it from My Avatars to try switching again.");
        // One toast: the list's, which outlives the dialog.
        m_lastToast = message;
        Q_EMIT changed();
        m_list->showToast(false, message);
        co_return true;
    } catch (const std::exception &e) {
        failure = failureText(e);
    }
    if (self)
        toast(true, QStringLiteral("Error creating avatar: ") + failure);
    co_return false;
}

// ---- the AI picture ----

void AvatarCreateController::generateImage() {
    if (m_isCreating || m_isGenerating)
        return;
    spawn(startGeneration());
}

void AvatarCreateController::stopListening() { m_generationListener.remove(); }

QCoro::Task<void> AvatarCreateController::startGeneration() {
    QPointer<AvatarCreateController> self(this);
    const QString name = m_name.trimmed();
    if (name.isEmpty()) {
        toast(true, QStringLiteral("Please enter an avatar name first"));
        co_return;
    }
    stopListening();
    m_generationLimit.stop();
    if (m_executionId)
        spawn(cleanupGenerationProcess(*m_executionId));
    m_executionId.reset();
    m_isGenerating = true;
    Q_EMIT changed();
    const int opening = m_opening;
    QString failure;
    try {
        const QString uid = avatar_calls::signedInUid();
        std::optional<QString> reference;
        if (!m_selectedImage.isEmpty()) {
            // The chosen picture is the drawing's reference: one that cannot be sent
            // (grown past the limit since it was chosen, or gone) stops the drawing.
            QByteArray bytes;
            const avatar_picture::FileRead read = avatar_picture::readPictureFile(m_selectedImage, &bytes);
            const QString named = QStringLiteral(" (") + QFileInfo(m_selectedImage).fileName() + QLatin1Char(')');
            if (read == avatar_picture::FileRead::tooLarge)
                throw std::runtime_error((QString::fromLatin1(avatar_picture::kTooLarge) + named).toStdString());
            if (read != avatar_picture::FileRead::read)
                throw std::runtime_error(
                    (QStringLiteral("The picture could not be read. Choose it again.") + named).toStdString());
            const QString path = QStringLiteral("temp_avatars/") + uid + QLatin1Char('/') +
                                 QString::number(Clock::instance().nowMs()) + QStringLiteral(".jpg");
            reference = co_await avatar_calls::uploadObject(path, bytes, QStringLiteral("image/jpeg"));
        }
        const QVariantMap answer =
            co_await avatar_calls::generateAvatarImage(name, m_description.trimmed(), reference, uid);
        if (!self)
            co_return;
        const QString execution = answer.value(QStringLiteral("execution_id")).toString();
        const QVariant success = answer.value(QStringLiteral("success"));
        const bool started = success.typeId() == QMetaType::Bool && success.toBool() && !execution.isEmpty();
        if (m_opening != opening) {
            // The dialog it was started in was closed and a new one opened: nobody waits
            // for this picture any more.
            if (started)
                spawn(cleanupGenerationProcess(execution));
            co_return;
        }
        if (!started) {
            if (m_shown) {
                m_isGenerating = false;
                const QString error = answer.value(QStringLiteral("error")).toString();
                toast(true, error.isEmpty() ? QStringLiteral("Failed to start image generation") : error);
            }
            co_return;
        }
        m_executionId = execution;
        try {
            auto reading = platform::Platform::instance().documents().get(
                DocumentStore::doc(QStringLiteral("generation_processes/") + execution));
            const platform::DocumentSnapshot first = co_await std::move(reading);
            if (!self || m_executionId != execution)
                co_return;
            const QString status = first.data.value(QStringLiteral("status")).toString();
            const QString imageUrl = first.data.value(QStringLiteral("image_url")).toString();
            if (first.exists && status == QLatin1String("completed") && !imageUrl.isEmpty()) {
                handleImageSuccess(execution, imageUrl);
                co_return;
            }
            if (first.exists && (status == QLatin1String("failed") || first.data.contains(QStringLiteral("error")))) {
                handleImageFailure(execution, first.data.value(QStringLiteral("error")).toString());
                co_return;
            }
        } catch (const std::exception &) {
            // The first read is only a shortcut; the listener follows the document.
        }
        if (!self || m_executionId != execution)
            co_return;
        followGeneration(execution);
        m_generationLimit.start(kGenerationLimitMs);
        if (m_shown)
            toast(false, QStringLiteral("Generating image... This may take a moment"));
        co_return;
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!self || m_opening != opening || !m_shown)
        co_return;
    m_isGenerating = false;
    toast(true, QStringLiteral("Error generating image: ") + failure);
}

void AvatarCreateController::followGeneration(const QString &execution) {
    QPointer<AvatarCreateController> self(this);
    m_generationListener = platform::Platform::instance().documents().listen(
        DocumentStore::doc(QStringLiteral("generation_processes/") + execution),
        [self, execution](const platform::DocumentSnapshot &snapshot) {
            if (self)
                self->onGenerationSnapshot(execution, snapshot);
        },
        [self, execution](const platform::DocumentStoreError &error) {
            if (!self || self->m_executionId != execution)
                return;
            self->stopListening();
            if (!self->m_shown)
                return;
            self->m_isGenerating = false;
            self->toast(true, QStringLiteral("Error listening for image: ") + error.message());
        });
}

void AvatarCreateController::onGenerationSnapshot(const QString &execution,
                                                  const platform::DocumentSnapshot &snapshot) {
    if (m_executionId != execution) {
        stopListening();
        return;
    }
    if (!snapshot.exists || snapshot.data.isEmpty())
        return;
    const QString status = snapshot.data.value(QStringLiteral("status")).toString();
    const QString imageUrl = snapshot.data.value(QStringLiteral("image_url")).toString();
    if (status == QLatin1String("completed") && !imageUrl.isEmpty())
        handleImageSuccess(execution, imageUrl);
    else if (status == QLatin1String("failed") || snapshot.data.contains(QStringLiteral("error")))
        handleImageFailure(execution, snapshot.data.value(QStringLiteral("error")).toString());
}

void AvatarCreateController::handleImageSuccess(const QString &execution, const QString &imageUrl) {
    if (m_executionId != execution)
        return;
    stopListening();
    m_generationLimit.stop();
    if (m_shown) {
        m_generatedImageUrl = imageUrl;
        m_selectedImage.clear();
        m_isGenerating = false;
        toast(false, QStringLiteral("Avatar image generated!"));
    }
    forgetLater(execution);
}

void AvatarCreateController::handleImageFailure(const QString &execution, const QString &error) {
    if (m_executionId != execution)
        return;
    stopListening();
    m_generationLimit.stop();
    if (m_shown) {
        m_isGenerating = false;
        toast(true, error.isEmpty() ? QStringLiteral("Image generation failed") : error);
    }
    forgetLater(execution);
}

void AvatarCreateController::forgetLater(const QString &execution) {
    Timer::singleShot(kCleanupDelayMs, this, [this, execution] {
        spawn(cleanupGenerationProcess(execution));
        if (m_executionId == execution)
            m_executionId.reset();
    });
}

QCoro::Task<void> AvatarCreateController::cleanupGenerationProcess(QString executionId) {
    try {
        DocumentStore &store = platform::Platform::instance().documents();
        const platform::Query mappings =
            DocumentStore::collection(QStringLiteral("task_id_mappings"))
                .where(QStringLiteral("execution_id"), platform::FilterOp::Equal, executionId);
        const platform::QuerySnapshot found = co_await store.query(mappings);
        for (const platform::DocumentSnapshot &doc : found.documents)
            co_await store.remove(doc.reference());
        co_await store.remove(DocumentStore::doc(QStringLiteral("generation_processes/") + executionId));
    } catch (const std::exception &e) {
        log::debug(QStringLiteral("[avatars] generation clean-up stopped: ") + QString::fromUtf8(e.what()));
    }
}

} // namespace qm
