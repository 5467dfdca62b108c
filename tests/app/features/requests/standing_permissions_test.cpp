// Standing permissions of a chat thread: which pending action-required items are
// standing permissions, the record each one shows as, and the ones that left the
// pending list showing as answered elsewhere, for the account that saw them only.

#include "services/requests/standing_permission_cards.h"

#include "support/store_test.h"

using namespace qm;

namespace {

ActionRequiredItem permission(const QString &id, const QString &conversation, const QVariantMap &extra = {}) {
    QVariantMap map{{"eventId", id},
                    {"title", " Post every morning? "},
                    {"body", " You asked for a daily post "},
                    {"status", "pending"},
                    {"createdAt", "2026-03-01T08:00:00.000Z"},
                    {"widgetConfig", QVariantMap{{"approval_kind", "standing_permission"},
                                                 {"conversationId", conversation},
                                                 {"options", QVariantList{QVariantMap{{"label", " Allow "}},
                                                                          QVariantMap{{"label", "Not now"}}}}}}};
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        map.insert(it.key(), it.value());
    return *ActionRequiredItem::fromJson(map);
}

QStringList statusesOf(const QVariantList &records) {
    QStringList out;
    for (const QVariant &r : records)
        out << r.toMap().value("id").toString() + "=" + r.toMap().value("status").toString();
    return out;
}

class StandingPermissionsTest : public test::StoreTest {
protected:
    void SetUp() override { StandingPermissionCards::resetForTests(); }
    void TearDown() override {
        StandingPermissionCards::resetForTests();
        StoreTest::TearDown();
    }
    // Turns the loop, and the virtual clock's due timers, until pred holds.
    bool delivered(const std::function<bool()> &pred) {
        for (int turn = 0; turn < 200 && !pred(); ++turn) {
            clock.runDue();
            test::settle();
        }
        return pred();
    }
};

} // namespace

TEST(StandingPermissionCardsItems, WhichItemsAreStandingPermissions) {
    struct Case {
        const char *name;
        ActionRequiredItem item;
        bool card;
    };
    ActionRequiredItem otherKind = permission("sp_0011aabb", "c_1");
    otherKind.config.approvalKind = QStringLiteral("publish");
    ActionRequiredItem noKind = permission("sp_0011aabb", "c_1");
    noKind.config.approvalKind.reset();
    const QList<Case> cases{
        {"a card id and the kind", permission("sp_0011aabb", "c_1"), true},
        {"an upper-case hex digit", permission("sp_0011AABB", "c_1"), false},
        {"seven hex digits", permission("sp_0011aab", "c_1"), false},
        {"forty-one hex digits", permission("sp_" + QString(41, 'a'), "c_1"), false},
        {"forty hex digits", permission("sp_" + QString(40, 'a'), "c_1"), true},
        {"another kind", otherKind, false},
        {"no kind", noKind, false},
        {"an ads card", permission("ads_0011aabb", "c_1"), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(StandingPermissionCards::isCard(c.item), c.card) << c.name;
}

TEST(StandingPermissionCardsItems, RecordOfAPendingItem) {
    const QVariantMap record = StandingPermissionCards::recordOf(permission("sp_0011aabb", " c_1 "));
    EXPECT_EQ(record, (QVariantMap{{"id", "sp_0011aabb"},
                                   {"eventId", "sp_0011aabb"},
                                   {"status", "pending"},
                                   {"question", "Post every morning?"},
                                   {"options", QStringList{"Allow", "Not now"}},
                                   {"reason", "You asked for a daily post"},
                                   {"conversationId", "c_1"},
                                   {"createdAt", "2026-03-01T08:00:00.000Z"},
                                   {"gate", "standing_permission"}}));

    // An empty body takes the description; three options, or no time, are left out.
    ActionRequiredItem other = permission(
        "sp_0011aabb", "c_1",
        {{"body", ""},
         {"description", " Posts on its own "},
         {"createdAt", QVariant()},
         {"widgetConfig", QVariantMap{{"approval_kind", "standing_permission"},
                                      {"options", QVariantList{QVariantMap{{"label", "a"}}, QVariantMap{{"label", "b"}},
                                                               QVariantMap{{"label", "c"}}}}}}});
    const QVariantMap bare = StandingPermissionCards::recordOf(other);
    EXPECT_EQ(bare.value("reason"), "Posts on its own");
    EXPECT_FALSE(bare.contains("options"));
    EXPECT_FALSE(bare.contains("createdAt"));
    EXPECT_EQ(bare.value("conversationId"), "");
}

TEST_F(StandingPermissionsTest, AThreadShowsItsPendingPermissionsThenThoseAnsweredElsewhere) {
    signIn("first@example.com");
    ActionRequiredItem answered = permission("sp_000000a2", "c_1");
    answered.status = QStringLiteral("approved");
    const QList<ActionRequiredItem> items{
        permission("sp_000000a1", "c_1"), permission("sp_000000b1", "c_2"), answered,
        permission("sp_000000a3", ""),    permission("sp_000000a4", "c_1"),
    };
    EXPECT_EQ(statusesOf(StandingPermissionCards::recordsOf(items, "c_2")), (QStringList{"sp_000000b1=pending"}));
    EXPECT_EQ(statusesOf(StandingPermissionCards::recordsOf(items, " c_1 ")),
              (QStringList{"sp_000000a1=pending", "sp_000000a4=pending"}));
    EXPECT_TRUE(StandingPermissionCards::recordsOf(items, "  ").isEmpty());

    // The first one leaves the pending list: it shows after the pending ones, in
    // every later call for its thread, and never in another thread.
    const QList<ActionRequiredItem> later{permission("sp_000000a4", "c_1"), permission("sp_000000a5", "c_1")};
    for (int call = 0; call < 2; ++call) {
        EXPECT_EQ(statusesOf(StandingPermissionCards::recordsOf(later, "c_1")),
                  (QStringList{"sp_000000a4=pending", "sp_000000a5=pending", "sp_000000a1=answered_elsewhere"}));
    }
    EXPECT_EQ(statusesOf(StandingPermissionCards::recordsOf({}, "c_2")),
              (QStringList{"sp_000000b1=answered_elsewhere"}));
    const QVariantMap elsewhere = StandingPermissionCards::recordsOf({}, "c_1").first().toMap();
    EXPECT_EQ(elsewhere.value("question"), "Post every morning?");
}

TEST_F(StandingPermissionsTest, AnAppChatIdMatchesItsStoredForm) {
    signIn("first@example.com");
    const QList<ActionRequiredItem> items{permission("sp_000000c1", "c_legacy_chat_17"),
                                          permission("sp_000000c2", "chat_17")};
    EXPECT_EQ(statusesOf(StandingPermissionCards::recordsOf(items, "chat_17")),
              (QStringList{"sp_000000c1=pending", "sp_000000c2=pending"}));
    EXPECT_EQ(statusesOf(StandingPermissionCards::recordsOf(items, "c_legacy_chat_17")),
              (QStringList{"sp_000000c1=pending", "sp_000000c2=pending"}));
}

TEST_F(StandingPermissionsTest, ThePreviousAccountsPermissionsNeverShowForTheNextAccount) {
    signIn("first@example.com");
    StandingPermissionCards::recordsOf({permission("sp_000000d1", "c_shared")}, "c_shared");
    ASSERT_EQ(statusesOf(StandingPermissionCards::recordsOf({}, "c_shared")),
              (QStringList{"sp_000000d1=answered_elsewhere"}));

    // Another person signs in on this computer and opens a thread of the same id.
    signOutIfSignedIn();
    signIn("second@example.com");
    EXPECT_TRUE(StandingPermissionCards::recordsOf({}, "c_shared").isEmpty());
    StandingPermissionCards::recordsOf({permission("sp_000000e1", "c_shared")}, "c_shared");
    EXPECT_EQ(statusesOf(StandingPermissionCards::recordsOf({}, "c_shared")),
              (QStringList{"sp_000000e1=answered_elsewhere"}));

    // The first person back: what they saw before signing out is gone too.
    signOutIfSignedIn();
    signIn("first@example.com");
    EXPECT_TRUE(StandingPermissionCards::recordsOf({}, "c_shared").isEmpty());
}

TEST_F(StandingPermissionsTest, WhatOneAccountSawIsKeptApartFromAnother) {
    // Switching accounts without the sign-out being noticed (the sign-in service
    // replaced under the list) still keeps each account's permissions to itself.
    signIn("first@example.com");
    StandingPermissionCards::recordsOf({permission("sp_000000f1", "c_shared")}, "c_shared");
    platform::Platform::instance().setAuth(nullptr);
    signIn("second@example.com");
    EXPECT_TRUE(StandingPermissionCards::recordsOf({}, "c_shared").isEmpty());
}

TEST_F(StandingPermissionsTest, NobodySignedInSeesOnlyThePendingOnes) {
    signOutIfSignedIn();
    EXPECT_EQ(statusesOf(StandingPermissionCards::recordsOf({permission("sp_000000f2", "c_1")}, "c_1")),
              (QStringList{"sp_000000f2=pending"}));
    EXPECT_TRUE(StandingPermissionCards::recordsOf({}, "c_1").isEmpty());
}

TEST_F(StandingPermissionsTest, WatchFollowsOneEventOfTheSignedInPerson) {
    const QString uid = signIn("first@example.com");
    auto &store = platform::Platform::instance().documents();
    const platform::DocumentReference ref("users/" + uid + "/action_required_events/sp_0000abcd");
    QList<std::optional<QVariantMap>> seen;
    platform::ListenerRegistration watching = StandingPermissionCards::watch(
        " sp_0000abcd ", [&seen](const std::optional<QVariantMap> &record) { seen.append(record); });
    ASSERT_TRUE(delivered([&] { return seen.size() == 1; }));
    EXPECT_EQ(seen.last(), std::nullopt); // not written yet

    run(store.set(ref, {{"status", "pending"}, {"title", "Post daily?"}}));
    ASSERT_TRUE(delivered([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen.last()->value("status"), "pending");
    EXPECT_EQ(seen.last()->value("question"), "Post daily?");
    run(store.set(ref, {{"status", "completed"}, {"widgetResponse", QVariantMap{{"value", "once"}}}}));
    ASSERT_TRUE(delivered([&] { return seen.size() == 3; }));
    EXPECT_EQ(seen.last()->value("status"), "approved");

    // Another person's event of the same id is not followed.
    watching.remove();
    signOutIfSignedIn();
    const QString other = signIn("second@example.com");
    QList<std::optional<QVariantMap>> second;
    platform::ListenerRegistration secondWatch = StandingPermissionCards::watch(
        "sp_0000abcd", [&second](const std::optional<QVariantMap> &record) { second.append(record); });
    ASSERT_TRUE(delivered([&] { return second.size() == 1; }));
    EXPECT_EQ(second.last(), std::nullopt);
    EXPECT_NE(other, uid);
}

TEST_F(StandingPermissionsTest, WatchGivesOneEmptyValueWithoutAPersonOrACardId) {
    struct Case {
        const char *name;
        bool signedIn;
        QString id;
    };
    const QList<Case> cases{{"nobody signed in", false, "sp_0000abcd"},
                            {"an upper-case id", true, "sp_0000ABCD"},
                            {"an ads card", true, "ads_0000abcd"}};
    for (const Case &c : cases) {
        if (c.signedIn)
            signIn("first@example.com");
        else
            signOutIfSignedIn();
        int calls = 0;
        std::optional<QVariantMap> last = QVariantMap{{"x", 1}};
        platform::ListenerRegistration r =
            StandingPermissionCards::watch(c.id, [&](const std::optional<QVariantMap> &v) {
                ++calls;
                last = v;
            });
        test::settle();
        EXPECT_EQ(calls, 1) << c.name;
        EXPECT_EQ(last, std::nullopt) << c.name;
        EXPECT_FALSE(r.isActive()) << c.name;
    }
}
