// The interactive envelope's records read and written back, the link rule, the link of
// an action and the silent-message test.
#include "services/notification/interactive_envelope.h"
#include "services/notification/notification_ids.h"

#include "foundation/values.h"

#include <gtest/gtest.h>

using namespace qm;

TEST(InteractiveEnvelopeTest, TextAndMapFormsReadTheSameAndBadFormsGiveNone) {
    const QVariantMap envelope{
        {"version", 2},
        {"intent", "ask"},
        {"actions", QVariantList{QVariantMap{{"id", "yes"}, {"label", "Yes"}, {"type", "button"}}}},
        {"suggestion", QVariantMap{{"text", "Walk"}, {"references_entry", "e1"}}},
        {"display", QVariantMap{{"priority", "high"}, {"image_url", "https://x.example/a.png"}}}};
    const auto fromMap = InteractiveEnvelope::fromFcmData({{"interactive", envelope}});
    const auto fromText =
        InteractiveEnvelope::fromFcmData({{"interactive", QString::fromUtf8(json::encode(envelope))}});
    ASSERT_TRUE(fromMap);
    ASSERT_TRUE(fromText);
    EXPECT_EQ(*fromMap, *fromText);
    EXPECT_EQ(fromMap->version, 2);
    EXPECT_EQ(fromMap->actions.first().type, NotificationActionType::apiCall);
    EXPECT_EQ(fromMap->suggestion->category, "general");
    EXPECT_EQ(fromMap->display->category, "conversation");
    // The unkept keys are not written back.
    EXPECT_EQ(fromMap->toJson().value("suggestion").toMap(), (QVariantMap{{"text", "Walk"}, {"category", "general"}}));
    EXPECT_EQ(fromMap->toJson().value("display").toMap(),
              (QVariantMap{{"category", "conversation"}, {"priority", "high"}}));

    const QList<QVariant> bad{QString("[1,2]"),
                              QString(""),
                              QString("not json"),
                              42,
                              QVariantMap{{"actions", "x"}},
                              QVariantMap{{"actions", QVariantList{5}}},
                              QVariantMap{{"version", "1"}},
                              QVariantMap{{"actions", QVariantList{QVariantMap{{"id", 3}}}}},
                              QVariantMap{{"actions", QVariantList{QVariantMap{{"destructive", "yes"}}}}},
                              QVariantMap{{"suggestion", QVariantMap{{"followup_of", 1}}}}};
    for (const QVariant &value : bad)
        EXPECT_FALSE(InteractiveEnvelope::fromFcmData({{"interactive", value}})) << json::encode(value).toStdString();
    EXPECT_FALSE(InteractiveEnvelope::fromFcmData({}));
}

TEST(InteractiveEnvelopeTest, DefaultsAndTheWrittenFormKeepOnlyWhatIsSet) {
    const InteractiveEnvelope empty = InteractiveEnvelope::fromJson({});
    EXPECT_EQ(empty.toJson(), (QVariantMap{{"version", 1}, {"intent", "inform"}, {"actions", QVariantList()}}));

    const NotificationActionModel bare = NotificationActionModel::fromJson({{"id", "open"}});
    EXPECT_EQ(bare.label, "Action");
    EXPECT_EQ(bare.type, NotificationActionType::deeplink);
    EXPECT_FALSE(bare.destructive);
    EXPECT_EQ(bare.toJson(), (QVariantMap{{"id", "open"}, {"label", "Action"}, {"type", "deeplink"}}));
    EXPECT_EQ(bare.delayMinutes(), 60);

    const NotificationActionModel full =
        NotificationActionModel::fromJson({{"id", "later"},
                                           {"type", "schedule"},
                                           {"destructive", false},
                                           {"schedule", QVariantMap{{"delay_minutes", 15}}},
                                           {"route", "journal"}});
    EXPECT_EQ(full.delayMinutes(), 15);
    EXPECT_FALSE(full.toJson().contains("destructive"));
    EXPECT_EQ(NotificationActionModel::fromJson({{"destructive", true}}).toJson().value("destructive"), QVariant(true));
    EXPECT_EQ(full.toJson().value("route"), "journal");
}

TEST(InteractiveEnvelopeTest, TypeTextsAreExact) {
    struct Case {
        QString text;
        NotificationActionType type;
        QString written;
    };
    const QList<Case> cases{{"deeplink", NotificationActionType::deeplink, "deeplink"},
                            {"api_call", NotificationActionType::apiCall, "api_call"},
                            {"button", NotificationActionType::apiCall, "api_call"},
                            {"input", NotificationActionType::input, "input"},
                            {"Input", NotificationActionType::deeplink, "deeplink"},
                            {"schedule", NotificationActionType::schedule, "schedule"},
                            {"dismiss", NotificationActionType::dismiss, "dismiss"},
                            {"DISMISS", NotificationActionType::deeplink, "deeplink"},
                            {"", NotificationActionType::deeplink, "deeplink"}};
    for (const Case &c : cases) {
        EXPECT_EQ(notificationActionTypeFromString(c.text), c.type) << c.text.toStdString();
        EXPECT_EQ(notificationActionTypeText(c.type), c.written);
    }
}

TEST(InteractiveEnvelopeTest, TheLinkRule) {
    struct Case {
        QString link;
        bool allowed;
    };
    const QList<Case> cases{
        {"https://docs.example.com/a?b=c", true},
        {"  https://docs.example.com/a  ", true},
        {"https://user@docs.example.com/a", false},
        {"https://user:pw@docs.example.com/a", false},
        {"https://docs.example.com/a b", false},
        {"https://localhost/a", false},
        {"HTTPS://docs.example.com/a", false},
        {"http://docs.example.com/a", false},
        {"https://docs.example.com/<script>", false},
        {"https://docs.example.com/\"x\"", false},
        {"https://docs.example.com/`x`", false},
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
        {"tel:+123456", true},
        {"tel:123456789012345", true},
        {"tel:12345", false},
        {"tel:1234567890123456", false},
        {"tel:123 456", false},
        {"tel:123-456-789", false},
        {"TEL:+123456", false},
        {"mailto:ada@example.com", true},
        {"MAILTO:ada@example.com", true},
        {"mailto:ada@example.com?subject=a b", false},
        {"", false},
        {"   ", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(NotificationActionModel::isAllowedLink(c.link), c.allowed) << c.link.toStdString();

    const QString base = "https://docs.example.com/";
    EXPECT_TRUE(NotificationActionModel::isAllowedLink(base + QString(1000 - base.size(), 'a')));
    EXPECT_FALSE(NotificationActionModel::isAllowedLink(base + QString(1001 - base.size(), 'a')));
}

TEST(InteractiveEnvelopeTest, AnActionsLinkIsItsOwnUrlElseTheDatasForOpenUrlOnly) {
    const QVariantMap data{{"url", "https://news.example.com/story"}};
    NotificationActionModel action = NotificationActionModel::fromJson({{"id", "read"}, {"route", "open_url"}});
    EXPECT_EQ(action.linkFor(data), QString("https://news.example.com/story"));
    EXPECT_FALSE(action.linkFor(std::nullopt));
    action.route = "journal";
    EXPECT_FALSE(action.linkFor(data)) << "only open_url takes the data's url";
    action.route = "open_url";
    action.url = "http://plain.example.com";
    EXPECT_FALSE(action.linkFor(data)) << "a refused own url is not replaced by the data's";
    action.url = " https://own.example.com/x ";
    EXPECT_EQ(action.linkFor(data), QString("https://own.example.com/x"));
}

TEST(InteractiveEnvelopeTest, SilentMessages) {
    struct Case {
        QVariantMap data;
        std::optional<QString> body;
        std::optional<QString> title;
        bool silent;
    };
    const QList<Case> cases{
        {{{"type", "approval_closed"}, {"title", "Closed"}}, QString("Body"), QString("Title"), true},
        {{{"type", "context_probe"}}, QString("Body"), std::nullopt, true},
        {{{"type", "chat"}}, QString("Body"), std::nullopt, false},
        {{{"type", "chat"}, {"title", "   "}}, std::nullopt, std::nullopt, true},
        {{{"type", "chat"}, {"title", "Hi"}}, std::nullopt, std::nullopt, false},
        {{{"type", "chat"}, {"body", " x "}}, std::nullopt, QString("  "), false},
        {{}, std::nullopt, std::nullopt, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(NotificationIds::isSilent(c.data, c.body, c.title), c.silent) << json::encode(c.data).toStdString();
    EXPECT_TRUE(NotificationIds::isClose({{"type", "approval_closed"}}));
    EXPECT_FALSE(NotificationIds::isClose({{"type", "approval"}}));
}
