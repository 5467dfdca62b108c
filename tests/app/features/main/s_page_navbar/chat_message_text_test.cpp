#include "features/main/view/s_page_navbar/chat_components/chat_message_text.h"

#include "features/main/view/s_page_navbar/chat_page/schat_screen_state.h"
#include "support/scoped_time_zone.h"

#include <gtest/gtest.h>

#include <limits>

using qm::ChatAvatarResult;
using qm::SchatScreenState;

TEST(ChatMessageText, RepairOnlyUndoesValidUtf8ReadAsLatin1) {
    struct Case {
        QString in;
        QString out;
    };
    const QList<Case> cases{
        {QString::fromUtf8("caf\u00c3\u00a9"), QString::fromUtf8("caf\u00e9")}, // misread UTF-8
        {QString::fromUtf8("caf\u00e9"), QString::fromUtf8("caf\u00e9")},       // genuine Latin-1 stays
        {QString::fromUtf8("\u00c3\u00a9 and \u2764"), QString::fromUtf8("\u00c3\u00a9 and \u2764")}, // above U+00FF
        {QString::fromUtf8("\u00a9 \u00b0 only"), QString::fromUtf8("\u00a9 \u00b0 only")},           // 0x80-0xBF alone
        {"", ""},
        {"plain", "plain"},
        {QString::fromUtf8("\u00c3"), QString::fromUtf8("\u00c3")}, // a lead unit with nothing after it
    };
    for (const Case &c : cases)
        EXPECT_EQ(qm::repairMisreadUtf8(c.in), c.out) << c.in.toStdString();
}

TEST(ChatMessageText, EmphasisOfTheOtherSidesText) {
    auto plain = [](const QVariantList &segments) {
        QStringList out;
        for (const QVariant &s : segments)
            out << (s.toMap()["italic"].toBool() ? "_" + s.toMap()["text"].toString() + "_"
                                                 : s.toMap()["text"].toString());
        return out;
    };
    EXPECT_EQ(plain(qm::emphasisSegments("*smiles* Hello there")), (QStringList{"_smiles_", " Hello there"}));
    EXPECT_EQ(plain(qm::emphasisSegments("Hello *waves* there")), (QStringList{"Hello ", "_waves_", " there"}));
    EXPECT_EQ(plain(qm::emphasisSegments("a ** b")), (QStringList{"a ", " b"}));
    EXPECT_EQ(plain(qm::emphasisSegments("no marks")), (QStringList{"no marks"}));
    EXPECT_EQ(plain(qm::emphasisSegments("*one\ntwo*")), (QStringList{"*one\ntwo*"}));
}

TEST(ChatMessageText, AttachmentsOpenOnlyWebAndOwnStorageAddresses) {
    struct Case {
        QString url;
        bool opens;
    };
    const QList<Case> cases{
        {"https://cdn.example.com/a.png", true},
        {"http://example.com/clip.mp4", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"https://user:pw@example.com/x", false},
        {"smb://host/share", false},
        {"", false},
        {"not a url", false},
        {"https:///nohost", false},
        {"quillmere://open/settings", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(qm::chatAttachmentOpens(c.url), c.opens) << c.url.toStdString();
}

TEST(ChatMessageText, AvatarResultsParsing) {
    const auto results = qm::avatarResultsOf(
        R"([{"avatar_id":"a1","name":"Ann","match_score":79.5,"image_url":"https://i/1"},
            {"id":"a2","userId":"u2","match_score":"high","matchScore":72},
            {"avatar_id":"","user_id":"u3","match_score":59.4},
            {"name":null,"match_score":39}])");
    ASSERT_TRUE(results);
    ASSERT_EQ(results->size(), 4);
    EXPECT_EQ((*results)[0].matchScore, 80);
    EXPECT_EQ(qm::getMatchScoreColor(80), "#E64CAF50");
    EXPECT_EQ((*results)[1].id, "a2");
    EXPECT_EQ((*results)[1].userId, "u2");
    EXPECT_EQ((*results)[1].matchScore, 72);
    EXPECT_EQ(qm::getMatchScoreColor(72), "#E69C27B0");
    EXPECT_EQ((*results)[1].toMap()["canOpenProfile"], true);
    EXPECT_EQ((*results)[2].id, "") << "a present empty id stays empty";
    EXPECT_EQ((*results)[2].matchScore, 59);
    EXPECT_EQ(qm::getMatchScoreColor(59), "#E6E91E63");
    EXPECT_EQ(qm::getMatchScoreColor(40), "#E6E91E63");
    EXPECT_EQ((*results)[3].name, "Anonymous");
    EXPECT_EQ(qm::getMatchScoreColor(39), "#E6607D8B");
    EXPECT_EQ(qm::avatarResultsHeader(1), "Found 1 avatar in sync");
    EXPECT_EQ(qm::avatarResultsHeader(3), "Found 3 avatars in sync");
    EXPECT_FALSE(qm::avatarResultsOf(R"({"name":"x"})"));
    EXPECT_FALSE(qm::avatarResultsOf(R"([1, 2])"));
    EXPECT_TRUE(qm::avatarResultsOf("[]")->isEmpty());
}

TEST(ChatMessageText, AHugeFractionalScoreIsHeldAtTheRangesEnd) {
    const auto results = qm::avatarResultsOf(
        R"([{"match_score":1e30},{"match_score":-1e30},{"match_score":9.3e18},{"match_score":-0.4},{"match_score":1e15}])");
    ASSERT_TRUE(results);
    ASSERT_EQ(results->size(), 5);
    EXPECT_EQ((*results)[0].matchScore, std::numeric_limits<qint64>::max());
    EXPECT_EQ((*results)[1].matchScore, std::numeric_limits<qint64>::min());
    EXPECT_EQ((*results)[2].matchScore, std::numeric_limits<qint64>::max());
    EXPECT_EQ((*results)[3].matchScore, 0);
    EXPECT_EQ((*results)[4].matchScore, 1000000000000000LL);
    EXPECT_EQ((*results)[0].toMap()["scoreColor"], "#E64CAF50");
}

TEST(ChatMessageText, TileRowsOfBubbles) {
    qm::ChatTileInput input;
    input.message.content = "Hello *waves* there";
    input.message.role = "assistant";
    input.message.senderId = "u-other";
    input.message.id = "m1";
    input.message.time = "2026-03-05T10:00:00.000";
    input.signedInUid = "u-me";
    const QDateTime now = QDateTime::fromString("2026-03-05T12:00:00", Qt::ISODate);

    QVariantMap row = qm::chatTileRow(input, now);
    EXPECT_EQ(row["mine"], false);
    EXPECT_EQ(row["hasMeta"], false) << "the default chat has no times";
    EXPECT_EQ(row["segments"].toList().size(), 3);
    EXPECT_EQ(row["senderColumn"], true);

    input.isAvatarChat = true;
    row = qm::chatTileRow(input, now);
    EXPECT_EQ(row["hasMeta"], true);
    EXPECT_EQ(row["segments"].toList().size(), 1) << "with a meta line the text is shown unchanged";
    EXPECT_EQ(row["canReply"], true);

    input.message.senderId = "u-me";
    input.peerReadAt = QDateTime::fromString("2026-03-05T10:00:00", Qt::ISODate);
    row = qm::chatTileRow(input, now);
    EXPECT_EQ(row["mine"], true);
    EXPECT_EQ(row["read"], true) << "read at exactly the message's time";
    input.peerReadAt = input.peerReadAt->addSecs(-1);
    EXPECT_EQ(qm::chatTileRow(input, now)["read"], false);

    input.message.replyToMessageId = "m0";
    EXPECT_EQ(qm::chatTileRow(input, now)["hasQuote"], false) << "no name and no preview: no quote";
    input.message.replySenderName = "Ann";
    EXPECT_EQ(qm::chatTileRow(input, now)["hasQuote"], true);

    input.message.messageType = "avatar_results";
    input.message.content = R"({"not":"a list"})";
    EXPECT_EQ(qm::chatTileRow(input, now)["tile"], "bubble");
    input.message.messageType = "options";
    EXPECT_EQ(qm::chatTileRow(input, now)["tile"], "none");
}

TEST(ChatScreenList, DayLabels) {
    const qm::test::ScopedTimeZone zone("Europe/Berlin");
    const QDateTime now = QDateTime::fromString("2026-03-06T09:00:00", Qt::ISODate);
    struct Case {
        QString time;
        QString label;
    };
    const QList<Case> cases{
        {"2026-03-06T08:00:00.000", "Today"},
        {"2026-03-05T23:30:00.000", "Yesterday"},
        {"2026-03-05T00:10:00.000", "Yesterday"},
        {"2026-03-04T23:30:00.000", "March 4"},
        {"2025-03-06T10:00:00.000", "March 6, 2025"},
        {"2023-12-31T10:00:00.000", "December 31, 2023"},
        {"not a time", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SchatScreenState::dayLabel(c.time, now), c.label) << c.time.toStdString();
}

TEST(ChatScreenList, RunsAndDayDividers) {
    auto message = [](const QString &sender, const QString &time, bool reply = false) {
        qm::Message m;
        m.content = "x";
        m.role = "assistant";
        m.senderId = sender;
        m.time = time;
        if (reply)
            m.replyToMessageId = "r";
        return m;
    };
    const QList<qm::Message> messages{
        message("a", "2026-03-05T23:58:00.000"),
        message("a", "2026-03-05T23:59:00.000"),
        message("a", "2026-03-06T00:01:00.000"),
        message("a", "2026-03-06T00:02:00.000", true),
        message("b", "bad time"),
    };
    EXPECT_TRUE(SchatScreenState::sameRun(&messages[0], &messages[1]));
    EXPECT_FALSE(SchatScreenState::sameRun(&messages[2], &messages[3])) << "a reply starts a run";
    EXPECT_FALSE(SchatScreenState::sameRun(&messages[3], &messages[4]));
    EXPECT_FALSE(SchatScreenState::sameRun(nullptr, &messages[0]));
    EXPECT_TRUE(SchatScreenState::showsDayDivider(messages, 0)) << "the oldest loaded message";
    EXPECT_FALSE(SchatScreenState::showsDayDivider(messages, 1));
    EXPECT_TRUE(SchatScreenState::showsDayDivider(messages, 2)) << "midnight";
    EXPECT_FALSE(SchatScreenState::showsDayDivider(messages, 4)) << "an unreadable time";
    EXPECT_FALSE(SchatScreenState::showsDayDivider(messages, 5));
    EXPECT_EQ(SchatScreenState::canonicalAvatarId(QVariant()), "");
    EXPECT_EQ(SchatScreenState::canonicalAvatarId(" av-1 "), "av-1");
}
