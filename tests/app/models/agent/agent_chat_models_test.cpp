// The agent chat's records: their JSON forms, the titles of a new conversation and
// the operations that make a changed copy.

#include "models/agent/agent_chat_models.h"

#include "foundation/clock.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

using namespace qm;

TEST(AgentChatRecords, JsonFormsReadBothSpellingsAndWriteOne) {
    const auto conversation = AgentChatConversation::fromJson({{"id", "c1"},
                                                               {"created_at", "2026-01-02T03:04:05.000Z"},
                                                               {"updated_at", "2026-01-02T03:04:05.000Z"},
                                                               {"message_count", 12.0}});
    ASSERT_TRUE(conversation);
    EXPECT_TRUE(conversation->messages.isEmpty());
    EXPECT_EQ(conversation->messageCount, std::optional<qint64>(12));

    const ChatWebSource source = ChatWebSource::fromJson({{"title", "A"}, {"link", "https://a.example"}});
    EXPECT_EQ(source.url, QStringLiteral("https://a.example"));
    EXPECT_EQ(source.toJson().value("url"), "https://a.example");
    EXPECT_FALSE(source.toJson().contains("link"));

    const ChatToolCall call = ChatToolCall::fromJson({{"tool", "read"}, {"args", QVariantMap{{"path", "a"}}}});
    EXPECT_EQ(call.name, QStringLiteral("read"));
    EXPECT_EQ(call.status, QStringLiteral("pending"));
    EXPECT_EQ(call.toJson().value("arguments").toMap().value("path"), "a");
    EXPECT_TRUE(call.toJson().contains("name"));

    struct Case {
        QVariantMap in;
        bool localOnly;
    };
    for (const Case &c :
         {Case{{{"url", "u"}, {"localOnly", "true"}}, false}, Case{{{"url", "u"}, {"local_only", true}}, true},
          Case{{{"url", "u"}, {"local_only", false}}, false}}) {
        const ChatMediaAttachment a = ChatMediaAttachment::fromJson(c.in);
        EXPECT_EQ(a.localOnly, c.localOnly);
        EXPECT_EQ(a.toJson().contains("local_only"), c.localOnly);
        EXPECT_EQ(a.type, QStringLiteral("unknown"));
        EXPECT_FALSE(a.toJson().contains("expired"));
        EXPECT_FALSE(a.toJson().contains("context"));
    }

    AgentChatMessage m;
    m.id = "m1";
    m.role = "user";
    m.timestamp = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
    m.streamingEvents = QVariantList{QVariantMap{{"type", "status"}}};
    const QVariantMap written = m.toJson();
    EXPECT_TRUE(written.contains("streamingEvents"));
    EXPECT_TRUE(written.value("media_attachments").isNull());
    EXPECT_TRUE(written.contains("media_attachments"));
    EXPECT_EQ(AgentChatMessage::fromJson(written).streamingEvents, m.streamingEvents);
}

TEST(AgentChatRecords, AttachmentOnlyMessagesAreTitledByTheirFilesKindsAndNames) {
    auto file = [](const QString &type, const QString &url, std::optional<QString> title = std::nullopt,
                   std::optional<QString> localPath = std::nullopt) {
        ChatMediaAttachment a;
        a.type = type;
        a.url = url;
        a.title = std::move(title);
        a.localPath = std::move(localPath);
        return a;
    };
    const QString placeholder = QStringLiteral("[The user sent the attached file(s) with no message. Look at what they "
                                               "attached and respond to it; if what they want done with it is "
                                               "unclear, ask.]");
    struct Case {
        const char *name;
        QString text;
        QList<ChatMediaAttachment> files;
        QString title;
    };
    const QList<Case> cases{
        {"a carousel is pictures", "", {file("carousel", "https://e.com/post")}, "Photo"},
        {"an unknown type goes by the address's extension, before its query",
         "",
         {file("attachment", "https://e.com/p/IMG_1.JPG?size=large")},
         "Photo"},
        {"a stored document loses its upload prefix and is decoded",
         "",
         {file("file", "https://e.com/o/1712345678901_report%20final.pdf")},
         "Document: report final.pdf"},
        {"a given name wins",
         "",
         {file("document", "https://e.com/a.pdf", QStringLiteral("  Notes  "))},
         "Document: Notes"},
        {"a file only on this computer is named by its path",
         "",
         {file("document", "", std::nullopt, QStringLiteral("/home/ada/plan.odt"))},
         "Document: plan.odt"},
        {"the placeholder is no title", placeholder, {file("image", "https://e.com/1.png")}, "Photo"},
        {"music is audio", "", {file("music", "a.mp3"), file("music", "b"), file("audio", "c")}, "3 audio files"},
        {"pictures and a film are files",
         "",
         {file("image", "1.png"), file("carousel", "2"), file("video", "3")},
         "3 files"},
        {"no words and no files", "  ", {}, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AgentChatConversation::titleFor(c.text, c.files), c.title) << c.name;
}

TEST(AgentChatRecords, TitlesIdsAndChangedCopies) {
    test::VirtualClock clock;
    ScopedClock useClock(&clock);
    const QString sixty(60, QLatin1Char('a'));
    EXPECT_EQ(AgentChatConversation::titleFor(sixty).size(), 50);
    EXPECT_TRUE(AgentChatConversation::titleFor(sixty).endsWith("..."));
    EXPECT_EQ(AgentChatConversation::titleFor(QString(50, QLatin1Char('b'))), QString(50, QLatin1Char('b')));
    ChatMediaAttachment photo;
    photo.type = "image";
    photo.url = "https://e.com/1.png";
    ChatMediaAttachment video;
    video.type = "video";
    video.url = "https://e.com/1.mp4";
    EXPECT_EQ(AgentChatConversation::titleFor("", {photo, photo}), QStringLiteral("2 photos"));
    EXPECT_EQ(AgentChatConversation::titleFor("", {photo, video}), QStringLiteral("2 files"));
    EXPECT_EQ(AgentChatConversation::titleFor("", {photo}), QStringLiteral("Photo"));

    AgentChatConversation c;
    c.id = "chat_1";
    c.title = "T";
    c.createdAt = clock.now();
    c.updatedAt = clock.now();
    c.surface = "editor";
    clock.advance(5000);
    const AgentChatMessage message = AgentChatConversation::createMessage("hi", c.id, "user");
    EXPECT_EQ(message.id, QStringLiteral("chat_1_msg_%1").arg(clock.nowUs() / 1000));
    const AgentChatConversation added = c.addMessage(message);
    EXPECT_EQ(added.messages.size(), 1);
    EXPECT_FALSE(added.surface.has_value());
    EXPECT_EQ(added.updatedAt, clock.now());
    EXPECT_EQ(added.truncateAt(0).messages.size(), 0);

    ChatMediaAttachment described = photo;
    described.description = "a cat";
    EXPECT_FALSE(described.copyWith(std::nullopt, true).description.has_value());
    EXPECT_EQ(described.copyWith(QStringLiteral("a dog")).description, std::optional<QString>("a dog"));
}
