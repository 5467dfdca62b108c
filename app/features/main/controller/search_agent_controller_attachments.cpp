// The agent chat controller: the composer's side of attachments and dictation. Picked
// or pasted pictures, videos and sound are uploaded at once and wait, with an
// optional description, until the next message takes them; dictation writes spoken
// words into the composer's field at its cursor.

#include "features/main/controller/search_agent_controller.h"

#include "core/failure_words.h"
#include "services/agent/conversations/conversation_blocks_adapter.h"
#include "services/chat/chat_attachment_uploader.h"
#include "services/local/dictation/dictation_toggle.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>

namespace qm {

namespace {

ChatMediaAttachment pendingFrom(const UploadedChatAttachment &uploaded, const QString &source,
                                const QString &originalName) {
    ChatMediaAttachment a;
    a.type = uploaded.kind;
    a.url = uploaded.url;
    a.title = uploaded.name;
    a.metadata = QVariantMap{{QStringLiteral("source"), source},
                             {QStringLiteral("original_filename"), originalName},
                             {QStringLiteral("storage_path"), uploaded.storagePath},
                             {QStringLiteral("size_bytes"), uploaded.sizeBytes}};
    return a;
}

} // namespace

void SearchAgentController::setUpComposer() {
    m_composerField = new TextEditingController(this);
    // The field and composerText say the same: dictation writes the field, the screen
    // and the turn read composerText.
    connect(m_composerField, &TextEditingController::valueChanged, this,
            [this] { setComposerText(m_composerField->text()); });
    connect(this, &SearchAgentController::composerChanged, this, [this] {
        if (m_composerField->text() != m_composerText)
            m_composerField->setText(m_composerText);
    });
}

// ---- attachments ----------------------------------------------------------------------------

QCoro::Task<void> SearchAgentController::addAttachments() {
    if (m_isAddingAttachments)
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    auto picking = ChatAttachmentUploader::pick(ChatAttachmentSource::files);
    const QList<PickedChatFile> picked = co_await std::move(picking);
    if (!*alive || picked.isEmpty())
        co_return;
    m_isAddingAttachments = true;
    Q_EMIT composerChanged();
    QList<UploadedChatAttachment> uploaded;
    try {
        auto uploading = ChatAttachmentUploader::upload(picked);
        uploaded = co_await std::move(uploading);
    } catch (...) {
        if (*alive) {
            m_isAddingAttachments = false;
            Q_EMIT composerChanged();
        }
        throw;
    }
    if (!*alive)
        co_return;
    if (uploaded.isEmpty()) {
        Q_EMIT notice(QStringLiteral("Nothing Added"), QStringLiteral("Images, video and audio are supported."));
    } else {
        QList<ChatMediaAttachment> pending = m_pendingAttachments;
        for (const UploadedChatAttachment &u : uploaded)
            pending.append(pendingFrom(u, QStringLiteral("user_upload"), u.name));
        setPendingAttachments(pending);
        if (const auto missed =
                ChatAttachmentUploader::missedUploadsNotice(false, int(picked.size()), int(uploaded.size())))
            Q_EMIT notice(QStringLiteral("Not All Added"), *missed);
    }
    m_isAddingAttachments = false;
    Q_EMIT composerChanged();
}

QCoro::Task<void> SearchAgentController::pasteImageAttachment() {
    if (m_isAddingAttachments)
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    QByteArray bytes;
    if (auto *clipboard = QGuiApplication::clipboard()) {
        const QImage image = clipboard->image();
        if (!image.isNull()) {
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "PNG");
        }
    }
    if (bytes.isEmpty())
        co_return;
    m_isAddingAttachments = true;
    Q_EMIT composerChanged();
    std::optional<UploadedChatAttachment> uploaded;
    try {
        auto uploading = ChatAttachmentUploader::uploadImageBytes(bytes);
        uploaded = co_await std::move(uploading);
    } catch (...) {
        if (*alive) {
            m_isAddingAttachments = false;
            Q_EMIT composerChanged();
        }
        throw;
    }
    if (!*alive)
        co_return;
    if (uploaded)
        setPendingAttachments(m_pendingAttachments +
                              QList<ChatMediaAttachment>{pendingFrom(*uploaded, QStringLiteral("user_paste"),
                                                                     QStringLiteral("pasted_image.png"))});
    m_isAddingAttachments = false;
    Q_EMIT composerChanged();
}

void SearchAgentController::updatePendingImageDescription(int index, const QString &text) {
    if (index < 0 || index >= m_pendingAttachments.size())
        return;
    QList<ChatMediaAttachment> pending = m_pendingAttachments;
    const QString trimmed = text.trimmed();
    pending[index] =
        trimmed.isEmpty() ? pending.at(index).copyWith(std::nullopt, true) : pending.at(index).copyWith(trimmed);
    setPendingAttachments(pending);
}

void SearchAgentController::removePendingImageAttachmentAt(int index) {
    if (index < 0 || index >= m_pendingAttachments.size())
        return;
    QList<ChatMediaAttachment> pending = m_pendingAttachments;
    pending.removeAt(index);
    setPendingAttachments(pending);
}

QList<ChatMediaAttachment> SearchAgentController::consumePendingImageAttachments() {
    const QList<ChatMediaAttachment> taken = m_pendingAttachments;
    setPendingAttachments({});
    return taken;
}

QString SearchAgentController::composerHint() const {
    const QString stored = storedId();
    const QString card = m_cardThreadId.trimmed();
    if (stored.startsWith(QLatin1String("c_card_")) || (!card.isEmpty() && card == stored))
        return QStringLiteral("What would you like to change?");
    return QStringLiteral("Message");
}

void SearchAgentController::setCardThreadId(const QString &id) {
    if (id == m_cardThreadId)
        return;
    m_cardThreadId = id;
    Q_EMIT conversationChanged();
}

// ---- dictation ------------------------------------------------------------------------------

DictationToggle *SearchAgentController::dictation() {
    if (!m_dictation) {
        m_dictation = new DictationToggle(
            m_composerField,
            [this](QString message) {
                // A failure while starting is a start that did not happen; any other
                // is the engine giving up while it listened.
                if (m_dictationStarting)
                    Q_EMIT notice(QStringLiteral("Recording Error"),
                                  QStringLiteral("Could not start recording: ") + message);
                else
                    onDictationFatal(message);
            },
            this);
        connect(m_dictation, &DictationToggle::changed, this, &SearchAgentController::changed);
    }
    return m_dictation;
}

bool SearchAgentController::isRecording() const { return m_dictation && m_dictation->listening(); }

QCoro::Task<void> SearchAgentController::toggleRecording() {
    DictationToggle *toggle = dictation();
    if (toggle->listening()) {
        auto stopping = stopDictation();
        co_await std::move(stopping);
        co_return;
    }
    const std::shared_ptr<bool> alive = m_alive;
    m_dictationStarting = true;
    try {
        auto starting = toggle->start();
        co_await std::move(starting);
    } catch (const std::exception &e) {
        if (*alive)
            Q_EMIT notice(
                QStringLiteral("Recording Error"),
                FailureWords::after(QStringLiteral("Could not start recording: "), FailureWords::reasonOf(e)));
    }
    if (*alive) {
        m_dictationStarting = false;
        Q_EMIT changed();
    }
}

QCoro::Task<void> SearchAgentController::stopDictation() {
    if (!m_dictation)
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    auto stopping = m_dictation->stop();
    co_await std::move(stopping);
    if (*alive)
        Q_EMIT changed();
}

void SearchAgentController::discardDictation() {
    // The toggle records the time the dictation ran and tells the screen.
    if (m_dictation)
        m_dictation->discard();
}

void SearchAgentController::onDictationFatal(const QString &message) {
    Q_EMIT changed();
    Q_EMIT notice(QStringLiteral("Recording Stopped"), message);
}

} // namespace qm
