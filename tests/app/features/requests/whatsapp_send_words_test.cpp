// The parts of an event that asks to send a message, and when edited words go with a yes.

#include "features/requests/whatsapp_send_words.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

ActionRequiredItem whatsAppEvent(const QString &description, const QString &body = {}) {
    ActionRequiredItem event;
    event.description = description;
    event.body = body;
    event.config.approvalKind = QStringLiteral("whatsapp_send");
    return event;
}

} // namespace

TEST(WhatsAppSendWords, TheMessageLiesBetweenTheHeadingAndTheAttachment) {
    struct Case {
        ActionRequiredItem event;
        const char *heading;
        const char *text;
        const char *attachment;
    };
    const QList<Case> cases{
        {whatsAppEvent(QStringLiteral("Send to Mum\n\u201CSee you at 6\u201D\nAttachment: photo.jpg\nIt goes only if "
                                      "you say yes.")),
         "Send to Mum", "See you at 6", "Attachment: photo.jpg"},
        {whatsAppEvent(QStringLiteral(" Send to Sam \n\"Line one\nline two\"\nIt goes only if ok")), "Send to Sam",
         "Line one\nline two", ""},
        {whatsAppEvent(QString(), QStringLiteral("Send to Ann\r\nHello there")), "Send to Ann", "Hello there", ""},
        {whatsAppEvent(QStringLiteral("Send to Ann\nIt goes only if ok")), "Send to Ann", "", ""},
        {whatsAppEvent(QStringLiteral("Send to Ann\nAttachment: a.png\nIt goes only if ok")), "Send to Ann", "",
         "Attachment: a.png"},
        {whatsAppEvent(QStringLiteral("Only a heading")), "Only a heading", "", ""},
    };
    for (const Case &c : cases) {
        EXPECT_TRUE(WhatsAppSendWords::isSend(c.event));
        EXPECT_EQ(WhatsAppSendWords::heading(c.event), QString::fromUtf8(c.heading));
        EXPECT_EQ(WhatsAppSendWords::text(c.event), QString::fromUtf8(c.text)) << c.heading;
        EXPECT_EQ(WhatsAppSendWords::attachment(c.event), QString::fromUtf8(c.attachment));
    }
    ActionRequiredItem own = whatsAppEvent(QStringLiteral("Send to Ann\nDerived"));
    own.config.text = QString();
    EXPECT_EQ(WhatsAppSendWords::text(own), QString()) << "the event's own text wins, even empty";
    own.config.text = QStringLiteral("Stored");
    EXPECT_EQ(WhatsAppSendWords::text(own), QStringLiteral("Stored"));
    ActionRequiredItem other;
    other.config.approvalKind = QStringLiteral("email_send");
    EXPECT_FALSE(WhatsAppSendWords::isSend(other));
    EXPECT_FALSE(WhatsAppSendWords::isSend(ActionRequiredItem()));
}

TEST(WhatsAppSendWords, EditedWordsGoWithAYesOnlyWhenTheyChangeSomething) {
    struct Case {
        const char *derived;
        const char *typed;
        bool storesOwnText;
        std::optional<QString> sent;
    };
    const QList<Case> cases{
        {"Hello", " Hello ", false, std::nullopt},
        {"Hello", "Hello!", false, QStringLiteral("Hello!")},
        {"Hello", " Hello ", true, QStringLiteral("Hello")},
        {"Hello", "   ", true, std::nullopt},
        {"Hello", "", false, std::nullopt}, // empty words never replace the message
    };
    for (const Case &c : cases)
        EXPECT_EQ(
            WhatsAppSendWords::editedForYes(QString::fromUtf8(c.derived), QString::fromUtf8(c.typed), c.storesOwnText),
            c.sent)
            << c.typed;
}
