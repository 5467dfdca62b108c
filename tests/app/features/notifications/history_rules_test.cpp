// The notification history's reading of an entry: its age, status badge, actions
// from each field that may carry them, the answered test, the repeat key and the
// status card's countdown words.
#include "features/notifications/companion_notification_settings.h"
#include "features/notifications/companion_status_card.h"
#include "features/notifications/history_rules.h"

#include "support/scoped_time_zone.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace qm;

namespace {

QStringList historyActionIds(const QList<NotificationActionModel> &actions) {
    QStringList ids;
    for (const NotificationActionModel &action : actions)
        ids << action.id;
    return ids;
}

} // namespace

TEST(NotificationHistoryRules, AgeTable) {
    test::ScopedTimeZone zone("UTC");
    const QDateTime now(QDate(2026, 3, 20), QTime(12, 0), Qt::UTC);
    struct Case {
        qint64 secondsAgo;
        const char *text;
    };
    const Case cases[] = {
        {30, "0m ago"},        {59 * 60, "59m ago"},  {60 * 60, "1h ago"}, {23 * 3600 + 3599, "23h ago"},
        {24 * 3600, "1d ago"}, {6 * 86400, "6d ago"}, {13 * 86400, "3/7"}, {-30, "0m ago"},
    };
    for (const Case &c : cases) {
        const QString sentAt = now.addSecs(-c.secondsAgo).toString(Qt::ISODateWithMs);
        EXPECT_EQ(NotificationHistory::formatTime(sentAt, now), QString::fromUtf8(c.text)) << c.secondsAgo;
    }
    EXPECT_EQ(NotificationHistory::formatTime("yesterday", now), "");
    EXPECT_EQ(NotificationHistory::formatTime("", now), "");
}

TEST(NotificationHistoryRules, StatusBadgesAndActionLabels) {
    struct Case {
        const char *status;
        const char *actionId;
        const char *label;
        const char *color;
    };
    const Case cases[] = {
        {"action_taken", "preview", "Previewed", "#10B981"},
        {"action_taken", "approve", "Approved", "#10B981"},
        {"action_taken", "reply_input", "Replied", "#10B981"},
        {"action_taken", "other", "Action Taken", "#10B981"},
        {"action_taken", "", "Action Taken", "#10B981"},
        {"clicked", "", "Opened", "#3B82F6"},
        {"dismissed", "", "Dismissed", "#EF4444"},
        {"sent", "approve", "Sent", "#6B7280"},
        {"queued", "", "Sent", "#6B7280"},
    };
    for (const Case &c : cases) {
        const StatusInfo meta = NotificationHistory::statusMeta(c.status, c.actionId);
        EXPECT_EQ(meta.label, QString::fromUtf8(c.label)) << c.status << " " << c.actionId;
        EXPECT_EQ(meta.color, QString::fromUtf8(c.color)) << c.status;
    }
}

TEST(NotificationHistoryRules, AnsweredTable) {
    QList<NotificationActionModel> actions;
    for (const auto &[id, type] : QList<QPair<QString, QString>>{{"open_chat", "deeplink"},
                                                                 {"approve", "api_call"},
                                                                 {"reply_input", "input"},
                                                                 {"snooze", "schedule"},
                                                                 {"no", "dismiss"}})
        actions << NotificationActionModel::fromJson({{"id", id}, {"type", type}});
    struct Case {
        const char *actionId;
        bool answered;
    };
    const Case cases[] = {
        {"", false},
        {"  ", false},
        {"opened", false},
        {"default", false},
        {"dismiss", false},
        {"__ios_default_tap", false},
        {"com.apple.UNNotificationDefaultActionIdentifier", false},
        {"open_chat", false},
        {"approve", true},
        {" approve ", true},
        {"reply_input", true},
        {"snooze", true},
        {"no", true},
        {"somewhere_else", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(NotificationHistory::isAnswered(c.actionId, actions), c.answered) << c.actionId;
}

TEST(NotificationHistoryRules, ActionsComeFromTheFirstFieldThatHasAny) {
    const QVariantMap action{{"id", "a1"}, {"label", "One"}};
    // An empty "actions" list falls through to "interactive" given as JSON text.
    EXPECT_EQ(historyActionIds(NotificationHistory::extractActions(
                  {{"actions", QVariantList{}},
                   {"interactive", R"({"actions":[{"id":"i1"},{"id":"i2","type":"api_call"}]})"}})),
              QStringList({"i1", "i2"}));
    EXPECT_EQ(historyActionIds(NotificationHistory::extractActions(
                  {{"actions", QVariantList{action}}, {"interactive", R"({"actions":[{"id":"i1"}]})"}})),
              QStringList({"a1"}));
    // "interactive" that is not JSON gives nothing; "additional_data" is next.
    EXPECT_EQ(historyActionIds(NotificationHistory::extractActions(
                  {{"interactive", "{not json"},
                   {"additional_data", QVariantMap{{"interactive", QVariantMap{{"actions", QVariantList{action}}}}}}})),
              QStringList({"a1"}));
    EXPECT_EQ(historyActionIds(NotificationHistory::extractActions(
                  {{"additional_data", QVariantMap{{"actions", QVariantList{QVariantMap{{"id", "d1"}}}}}}})),
              QStringList({"d1"}));
    // An action object of the wrong shape is left out; the rest stay.
    EXPECT_EQ(historyActionIds(NotificationHistory::extractActions(
                  {{"actions", QVariantList{QVariantMap{{"id", 5}}, "text", QVariantMap{{"id", "ok"}}}}})),
              QStringList({"ok"}));
    EXPECT_TRUE(NotificationHistory::extractActions({{"title", "x"}}).isEmpty());

    const auto offered =
        NotificationHistory::extractActions({{"actions_offered", QVariantList{"snooze", "", "send_to_team_lead"}}});
    ASSERT_EQ(offered.size(), 2);
    EXPECT_EQ(offered[0].label, "Snooze");
    EXPECT_EQ(offered[0].type, NotificationActionType::schedule);
    EXPECT_EQ(offered[0].delayMinutes(), 60);
    EXPECT_EQ(offered[0].schedule, (QVariantMap{{"delay_minutes", 60}}));
    EXPECT_EQ(offered[1].label, "Send To Team Lead");
    EXPECT_EQ(offered[1].type, NotificationActionType::deeplink);
}

TEST(NotificationHistoryRules, FallbackActionsTable) {
    using T = NotificationActionType;
    struct Case {
        const char *id;
        const char *label;
        T type;
        const char *route; // nullptr: none
        bool destructive;
    };
    const Case cases[] = {
        {"create_post", "Create Post", T::deeplink, nullptr, false},
        {"open_chat", "Open Chat", T::deeplink, "agent_chat", false},
        {"reply_input", "Reply", T::input, nullptr, false},
        {"open_journal", "Open Journal", T::deeplink, "journal", false},
        {"approve", "Approve", T::apiCall, nullptr, false},
        {"reject", "Reject", T::deeplink, "approvals", true},
        {"snooze", "Snooze", T::schedule, nullptr, false},
        {"dismiss", "Dismiss", T::dismiss, nullptr, true},
        {"view", "View", T::deeplink, "approvals", false},
        {"__a__b", "A B", T::deeplink, nullptr, false},
    };
    for (const Case &c : cases) {
        const auto action = NotificationHistory::fallbackActionForId(QString::fromUtf8(c.id));
        ASSERT_TRUE(action) << c.id;
        EXPECT_EQ(action->label, QString::fromUtf8(c.label)) << c.id;
        EXPECT_EQ(action->type, c.type) << c.id;
        EXPECT_EQ(action->route, c.route ? std::optional<QString>(QString::fromUtf8(c.route)) : std::nullopt) << c.id;
        EXPECT_EQ(action->destructive, c.destructive) << c.id;
    }
    EXPECT_EQ(NotificationHistory::fallbackActionForId("approve")->submitEndpoint,
              std::optional<QString>("/api/v1/notifications/reviews/action"));
    EXPECT_EQ(NotificationHistory::fallbackActionForId("snooze")->schedule, (QVariantMap{{"delay_minutes", 60}}));
    EXPECT_FALSE(NotificationHistory::fallbackActionForId(" "));
    EXPECT_FALSE(NotificationHistory::fallbackActionForId(QVariant()));
}

TEST(NotificationHistoryRules, ActionTypesAndIcons) {
    struct Case {
        QVariantMap json;
        NotificationActionType type;
        char32_t icon;
    };
    using T = NotificationActionType;
    const QList<Case> cases = {
        {{{"type", "button"}}, T::apiCall, 0xf0e7},  {{{"type", "api_call"}, {"icon", " Chat "}}, T::apiCall, 0xf075},
        {{{"type", "input"}}, T::input, 0xf3e5},     {{{"type", "teleport"}}, T::deeplink, 0xf08e},
        {{{"id", "approve"}}, T::deeplink, 0xf058},  {{{"id", "snooze"}, {"icon", "journal"}}, T::deeplink, 0xf518},
        {{{"type", "dismiss"}}, T::dismiss, 0xf00d}, {{{"type", "schedule"}}, T::schedule, 0xf017},
    };
    for (const Case &c : cases) {
        const QList<NotificationActionModel> read = NotificationHistory::parseActionList({c.json});
        ASSERT_EQ(read.size(), 1);
        EXPECT_EQ(read[0].type, c.type);
        EXPECT_EQ(NotificationHistory::iconForAction(read[0]), QString::fromUcs4(&c.icon, 1))
            << c.json.keys().join(",").toStdString();
    }
    const QList<NotificationActionModel> defaults = NotificationHistory::parseActionList({QVariantMap()});
    ASSERT_EQ(defaults.size(), 1);
    EXPECT_EQ(defaults[0].id, "unknown");
    EXPECT_EQ(defaults[0].label, "Action");
    // Every field is kept as the notification's own record reads it.
    const QVariantMap full{{"id", "call"},   {"label", "Call"},          {"type", "deeplink"},   {"route", "open_url"},
                           {"icon", "chat"}, {"url", "tel:+4412345678"}, {"placeholder", "Say"}, {"destructive", true}};
    const QList<NotificationActionModel> kept = NotificationHistory::parseActionList({full});
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kept[0], NotificationActionModel::fromJson(full));
    EXPECT_EQ(kept[0].url, std::optional<QString>("tel:+4412345678"));
    // An object that cannot be read is left out, the others kept.
    EXPECT_EQ(historyActionIds(NotificationHistory::parseActionList(
                  {QVariantMap{{"destructive", "yes"}}, QVariantMap{{"schedule", 60}}, QVariantMap{{"id", "ok"}}})),
              QStringList({"ok"}));
}

TEST(NotificationHistoryRules, RepeatsAndBodyKeys) {
    const QList<QVariantMap> entries = {
        {{"title", "Hello "}, {"body", "World"}, {"date", "2026-03-01"}, {"n", 1}},
        {{"title", "hello"}, {"body", " WORLD "}, {"date", "2026-03-01"}, {"n", 2}},
        {{"title", "hello"}, {"body", "world"}, {"date", "2026-03-02"}, {"n", 3}},
        {{"title", "hello"}, {"body", "world"}, {"n", 4}},
    };
    QList<int> kept;
    for (const QVariantMap &entry : NotificationHistory::withoutDuplicates(entries))
        kept << entry.value("n").toInt();
    EXPECT_EQ(kept, QList<int>({1, 3, 4}));

    EXPECT_EQ(NotificationHistory::bodyKey({{"sent_at", "T1"}, {"title", "A title that is longer than twenty-four"}}),
              "T1|A title that is longer t");
    EXPECT_EQ(NotificationHistory::bodyKey({{"timestamp", "T2"}, {"title", "Short"}}), "T2|Short");
    EXPECT_EQ(NotificationHistory::bodyKey({}), "|");
}

TEST(CompanionStatusCardRules, HumanCountdownTable) {
    struct Case {
        qint64 seconds;
        const char *text;
    };
    const Case cases[] = {
        {-5, "any moment now"}, {0, "any moment now"}, {29, "under a minute"}, {30, "~1 min"},    {89, "~1 min"},
        {90, "~2 min"},         {569, "~9 min"},       {600, "~10 min"},       {3569, "~59 min"}, {3570, "~1 hour"},
        {7199, "~1 hour"},      {7200, "~2 hours"},    {9000, "~3 hours"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CompanionStatusCard::humanCountdown(c.seconds), QString::fromUtf8(c.text)) << c.seconds;
}

TEST(CompanionStatusCardRules, TheCountdownWakesExactlyWhenItsWordsChange) {
    // For every countdown up to three hours: the words stay the same until the next
    // change and differ at it, so the card never wakes to show the same words.
    EXPECT_EQ(CompanionStatusCard::secondsToNextChange(0), 0);
    EXPECT_EQ(CompanionStatusCard::secondsToNextChange(-4), 0);
    for (qint64 s = 1; s <= 3 * 3600; ++s) {
        const qint64 d = CompanionStatusCard::secondsToNextChange(s);
        ASSERT_GE(d, 1) << s;
        ASSERT_LE(d, s) << s;
        const QString now = CompanionStatusCard::humanCountdown(s);
        ASSERT_EQ(CompanionStatusCard::humanCountdown(s - d + 1), now) << s;
        ASSERT_NE(CompanionStatusCard::humanCountdown(s - d), now) << s;
    }
}

TEST(CompanionStatusCardRules, LiveSecondsCountFromTheArrival) {
    const QDateTime at(QDate(2026, 3, 20), QTime(9, 0), Qt::UTC);
    const auto live = [&](const QVariant &n, qint64 after) {
        return CompanionStatusCard::liveNextCheckSeconds(QVariantMap{{"next_check_seconds", n}}, at,
                                                         at.addMSecs(after));
    };
    EXPECT_EQ(live(600, 31'500), 569);
    EXPECT_EQ(live(600.9, 0), 600);
    EXPECT_EQ(live(10, 60'000), 0);
    EXPECT_EQ(live(0, 0), 0);
    EXPECT_EQ(live(-3, 0), 0);
    EXPECT_EQ(live(QVariant(), 0), 0);
    EXPECT_FALSE(CompanionStatusCard::liveNextCheckSeconds(std::nullopt, at, at));
}

TEST(CompanionSettingsRules, StoredLimitsAndSlider) {
    EXPECT_EQ(CompanionNotificationSettings::limitFromStored(0), -1);
    EXPECT_EQ(CompanionNotificationSettings::limitFromStored(-1), -1);
    EXPECT_EQ(CompanionNotificationSettings::limitFromStored(15), 10);
    EXPECT_EQ(CompanionNotificationSettings::limitFromStored(3), 3);
    CompanionNotificationSettings settings;
    settings.moveSlider(10.6);
    EXPECT_EQ(settings.dailyLimit(), -1);
    EXPECT_EQ(settings.limitPill(), "∞ unlimited");
    EXPECT_EQ(settings.sliderValue(), 11);
    settings.moveSlider(4.2);
    EXPECT_EQ(settings.limitPill(), "4 / day");
}
