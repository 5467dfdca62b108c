#include "features/journal/journal_composer_controller.h"

#include "core/account_scope.h"
#include "core/screen_requests.h"
#include "features/main/controller/home_controller.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "platform/platform.h"
#include "platform/storage/object_storage.h"
#include "services/chat/chat_attachment_uploader.h"
#include "utils/image_utils.h"

#include <QDebug>
#include <QFileDialog>
#include <QFileInfo>

namespace qm {

JournalComposerController::JournalComposerController(QObject *parent) : QObject(parent) {}

void JournalComposerController::setText(const QString &text) {
    if (text == m_text)
        return;
    m_text = text;
    Q_EMIT changed();
}

void JournalComposerController::setAttachment(const QString &path) {
    if (path == m_attachment)
        return;
    m_attachment = path;
    Q_EMIT changed();
}

QString JournalComposerController::attachmentName() const {
    const qsizetype cut =
        std::max(m_attachment.lastIndexOf(QLatin1Char('\\')), m_attachment.lastIndexOf(QLatin1Char('/')));
    return cut < 0 ? m_attachment : m_attachment.mid(cut + 1);
}

void JournalComposerController::setHome(std::shared_ptr<HomeController> home) { m_home = home; }

Analysis JournalComposerController::makeTempEntry(const QString &text, const QDateTime &nowUtc) {
    Analysis a;
    a.id = QStringLiteral("temp_") + QString::number(nowUtc.toMSecsSinceEpoch());
    a.date = nowUtc.toUTC();
    a.title = QString::fromUtf8(Analysis::kPendingTitle);
    a.entry = text;
    a.analysis = QString::fromUtf8(HomeController::kPendingAnalysis);
    a.chakras = QList<Chakra>();
    a.characterSuggestions = QList<CharacterSuggestion>();
    a.scenarioSuggestions = QList<ScenarioSuggestion>();
    a.source = QStringLiteral("DESKTOP");
    return a;
}

bool JournalComposerController::handOver(const QString &text, const QString &imageUrl) {
    if (m_handOver)
        return m_handOver(text, imageUrl);
    const std::shared_ptr<HomeController> home = m_home.lock();
    if (!home)
        return false;
    return home->submitEntry(text, imageUrl);
}

void JournalComposerController::pickImage() {
    if (m_submitting)
        return;
    const QString path =
        QFileDialog::getOpenFileName(nullptr, QStringLiteral("Attach an image to this entry"), QString(),
                                     QStringLiteral("Images (*.png *.jpg *.jpeg *.webp *.gif *.bmp)"));
    if (!path.isEmpty())
        setAttachment(path);
}

void JournalComposerController::submit() {
    if (!canSubmit())
        return;
    spawn(save());
}

QCoro::Task<void> JournalComposerController::save() {
    if (!canSubmit())
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    const QString text = m_text.trimmed();
    const QString attachment = m_attachment;
    m_submitting = true;
    m_text.clear();
    m_attachment.clear();
    Q_EMIT changed();
    m_temp = makeTempEntry(text, Clock::instance().now().toUTC());
    Q_EMIT tempEntryChanged();

    QString imageUrl;
    bool taken = false;
    try {
        if (!attachment.isEmpty()) {
            ImageUploader uploader =
                m_uploader ? m_uploader : ImageUploader(&JournalComposerController::uploadToStorage);
            auto uploading = uploader(attachment);
            const std::optional<QString> address = co_await std::move(uploading);
            if (!*alive)
                co_return;
            imageUrl = address.value_or(QString());
            if (imageUrl.isEmpty())
                screens::showErrorToast(QStringLiteral("Couldn't attach the image - saving your entry without it."));
        }
        // The temporary row goes before the hand-over: the home controller shows its own.
        m_temp.reset();
        Q_EMIT tempEntryChanged();
        taken = handOver(text, imageUrl);
    } catch (...) {
        qDebug().noquote() << "[journal-composer] submit failed:" << log::describe(std::current_exception());
    }
    if (!*alive)
        co_return;
    if (m_temp) {
        m_temp.reset();
        Q_EMIT tempEntryChanged();
    }
    if (!taken) {
        // Nothing was taken: the text and the picture come back, unless the person
        // already wrote something new.
        if (m_text.isEmpty())
            m_text = text;
        if (m_attachment.isEmpty())
            m_attachment = attachment;
        qDebug().noquote() << "[journal-composer] the entry was not taken; its text is kept";
    }
    m_submitting = false;
    Q_EMIT changed();
    Q_EMIT focusRequested();
}

QCoro::Task<std::optional<QString>> JournalComposerController::uploadToStorage(QString path) {
    const QString uid = currentAccountId();
    if (uid.isEmpty() || !QFileInfo::exists(path))
        co_return std::nullopt;
    try {
        const QString compressed = co_await ImageUtils::compressImage(path);
        const QString target =
            QStringLiteral("journal_images/%1/%2.jpg").arg(uid, QString::number(Clock::instance().nowMs()));
        platform::ObjectStorage &storage = platform::Platform::instance().storage();
        std::shared_ptr<platform::UploadTask> task = storage.putFile(target, compressed, QStringLiteral("image/jpeg"));
        auto uploading = task->result();
        co_await std::move(uploading);
        const QUrl address = co_await storage.downloadUrl(target);
        co_return cleanStorageUrl(address.toString());
    } catch (...) {
        qDebug().noquote() << "[journal-composer] image upload failed:" << log::describe(std::current_exception());
        screens::showErrorToast(QStringLiteral("Error uploading image. Please try again."));
    }
    co_return std::nullopt;
}

} // namespace qm
