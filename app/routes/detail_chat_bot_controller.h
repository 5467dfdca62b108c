#pragma once
// A chat controller registered by the start-up bindings and created on its first
// lookup with the current route's arguments. Its start reads the "chat" list of the
// arguments (maps with text "content" and "role") into messages and into the
// observable conversation; without one it adds an empty "chat" list.

#include "foundation/list_model.h"
#include "models/chat_message.h"

#include <QList>
#include <QObject>
#include <QVariant>
#include <QVariantMap>

#include <stdexcept>

namespace qm::platform {
class DocumentStore;
}

namespace qm {

class DetailChatBotController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject *conversation READ conversationObject CONSTANT)
    Q_PROPERTY(QString composerText READ composerText WRITE setComposerText NOTIFY composerTextChanged)
public:
    // Throws std::invalid_argument when arguments is not a map.
    explicit DetailChatBotController(const QVariant &arguments, QObject *parent = nullptr);
    ~DetailChatBotController() override;

    // Throws RecordFormatError when an item of "chat" has a non-text content or role.
    void getAllMessages();

    const QVariantMap &arguments() const { return m_arguments; }
    const QList<Message> &messages() const { return m_messages; }
    VariantListModel &conversation() { return m_conversation; }
    QObject *conversationObject() { return &m_conversation; }
    QString composerText() const { return m_composerText; }
    void setComposerText(const QString &text);

Q_SIGNALS:
    void composerTextChanged();
    void conversationChanged();

private:
    QVariantMap m_arguments;
    QList<Message> m_messages;
    platform::DocumentStore *m_store = nullptr;
    QString m_composerText;
    VariantListModel m_conversation{QStringList{QStringLiteral("content"), QStringLiteral("role")}};
};

} // namespace qm
