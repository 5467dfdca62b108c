// The action buttons under a moment or a reply: when they show, which actions get a
// button, which addresses may open, the confirmations, and an action sent to a fake
// main backend over the wire, its confirmation remembered for the reopened chat.

#include "features/main/view/search_agent/thread/moment_actions.h"

#include "platform/kv/settings_box.h"
#include "platform/platform.h"
#include "services/notification/notification_service.h"
#include "support/fake_http_server.h"
#include "support/store_test.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace qm;

namespace {

const QDateTime kNow = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);

QVariantMap act(const QString &label, const QString &a) {
    return {{"label", label}, {"submit_endpoint", QStringLiteral("/api/v1/day/act?m=mo_1&ref=lp_abcdef&a=") + a}};
}

} // namespace

TEST(MomentActions, WhenTheActionsShow) {
    const QVariantMap moment{{"moment", "mo_1"}, {"ref", "lp_abcdef"}, {"actions", QVariantList{act("Done", "done")}}};
    const QVariantMap reply{
        {"actions", QVariantList{QVariantMap{{"label", "Open"}, {"url", "https://example.com/x"}}}}};
    struct Case {
        std::optional<QVariantMap> metadata;
        qint64 ageHours;
        bool shows;
    };
    QVariantMap mirror = moment;
    mirror.insert("moment", "mirror:today");
    QVariantMap noRef = moment;
    noRef.remove("ref");
    const Case cases[] = {
        {std::nullopt, 1, false}, {moment, 1, true},  {moment, 25, false}, {reply, 1, true},
        {reply, 100, true},       {mirror, 1, false}, {noRef, 1, false},   {QVariantMap{}, 1, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MomentActions::applies(c.metadata, kNow.addSecs(-c.ageHours * 3600), kNow), c.shows)
            << c.ageHours << " " << (c.metadata ? c.metadata->value("moment").toString().toStdString() : "none");
    EXPECT_TRUE(MomentActions::isReply(reply));
    EXPECT_FALSE(MomentActions::isReply(moment));
}

TEST(MomentActions, ButtonsLinksAndCards) {
    // Only web addresses open; a file or another program's address never does.
    EXPECT_EQ(MomentActions::linkOf({{"url", "https://example.com/a?b=1"}}),
              QStringLiteral("https://example.com/a?b=1"));
    EXPECT_FALSE(MomentActions::linkOf({{"url", "file:///etc/passwd"}}));
    EXPECT_FALSE(MomentActions::linkOf({{"url", "javascript:alert(1)"}}));
    EXPECT_FALSE(MomentActions::linkOf({{"url", "https://"}}));
    // The notification actions' link rule: no plain http, no user part, a dotted host.
    EXPECT_FALSE(MomentActions::linkOf({{"url", "http://example.com/a"}}));
    EXPECT_FALSE(MomentActions::linkOf({{"url", "https://user:pw@example.com/a"}}));
    EXPECT_FALSE(MomentActions::linkOf({{"url", "https://intranet/a"}}));
    EXPECT_EQ(MomentActions::linkOf({{"url", "mailto:ada@example.com"}}), QStringLiteral("mailto:ada@example.com"));
    EXPECT_FALSE(MomentActions::linkOf({{"url", 5}})) << "a url that is not text is no link";
    EXPECT_FALSE(MomentActions::cardOf({{"route", "open_card"}, {"card_id", "lp_abc12"}}));
    EXPECT_FALSE(MomentActions::cardOf({{"route", "open_card"}, {"card_id", "lp_-abc123"}}));
    EXPECT_EQ(MomentActions::cardOf({{"route", "open_card"}, {"card_id", "lp_abc123"}}), QStringLiteral("lp_abc123"));
    EXPECT_FALSE(MomentActions::cardOf({{"route", "open_card"}, {"card_id", "lp_ab"}}));
    EXPECT_FALSE(MomentActions::cardOf({{"route", "other"}, {"card_id", "lp_abc123"}}));
    EXPECT_TRUE(MomentActions::drawable(act("Done", "done")));
    EXPECT_FALSE(MomentActions::drawable({{"label", "Elsewhere"}, {"submit_endpoint", "/api/v2/other"}}));

    const QVariantMap metadata{
        {"actions", QVariantList{QVariantMap{{"type", "input"}, {"label", "Type"}}, act("Done", "done"),
                                 act("Later", "later"), act("Tomorrow", "tomorrow"), act("Drop", "drop")}}};
    QStringList labels;
    for (const QVariant &a : MomentActions::shownActions(metadata))
        labels.append(a.toMap().value("label").toString());
    EXPECT_EQ(labels, (QStringList{"Done", "Later", "Tomorrow"}));
}

TEST(MomentActions, ACardActionOpensItsCardThroughTheNotificationServicesOpener) {
    QStringList opened;
    NotificationService::cardOpener = [&opened](const QString &card) { opened << card; };
    MomentActionsModel row;
    row.setMetadata(
        {{"moment", "m1"},
         {"ref", "lp_abc123"},
         {"actions", QVariantList{QVariantMap{{"label", "See"}, {"route", "open_card"}, {"card_id", "lp_abc123"}},
                                  QVariantMap{{"label", "Type"}, {"type", "input"}, {"url", "https://example.com"}}}}});
    ASSERT_EQ(row.actions().size(), 1) << "an input action never gets a button, even with a link";
    row.tap(0);
    EXPECT_EQ(opened, QStringList{"lp_abc123"});
    EXPECT_FALSE(row.busy());
    NotificationService::cardOpener = {};
}

TEST(MomentActions, Confirmations) {
    const std::pair<const char *, const char *> cases[] = {
        {"done", "Marked done."},       {"tomorrow", "Moved to tomorrow."},
        {"snooze", "Okay, in 1 hour."}, {"not_useful", "Thanks, noted."},
        {"fold_no", "Okay."},           {"whatever", "Done."}};
    for (const auto &[a, words] : cases)
        EXPECT_EQ(MomentActions::confirmationFor(QStringLiteral("/api/v1/day/act?a=") + a), QString::fromUtf8(words))
            << a;
    EXPECT_EQ(MomentActions::confirmationFor("/api/v1/day/act"), "Done.");
    EXPECT_EQ(MomentActions::notUsefulPath("mo 1&x", "lp_abcdef"),
              "/api/v1/day/act?m=mo%201%26x&ref=lp_abcdef&a=not_useful");
}

class MomentActionsRowTest : public test::StoreTest {
protected:
    void SetUp() override {
        awaitOptions.idleRealMs = 200;
        qputenv("QUILLMERE_API_BASE_URL", backend.baseUrl().toUtf8());
        signIn("moments@example.com");
        // The answers are remembered in the settings box.
        run(platform::Platform::instance().settings().open());
    }
    void TearDown() override {
        qunsetenv("QUILLMERE_API_BASE_URL");
        StoreTest::TearDown();
    }
    void waitFor(MomentActionsModel &row) {
        auto waiting = [](MomentActionsModel *r) -> QCoro::Task<void> {
            for (int i = 0; i < 2000 && r->busy(); ++i)
                co_await qm::delay(10);
        };
        run(waiting(&row));
    }
    test::FakeHttpServer backend;
};

TEST_F(MomentActionsRowTest, AnActionIsSentAndItsConfirmationRemembered) {
    const QVariantMap metadata{{"moment", "mo_1"},
                               {"ref", "lp_abcdef"},
                               {"actions", QVariantList{act("Done", "done"), act("Later", "later")}}};
    backend.route("POST", "/api/v1/day/act")
        .json(409, QVariantMap{{"detail", "That moment has passed."}})
        .json(200, QVariantMap{{"ok", true}});
    {
        MomentActionsModel row;
        row.setMetadata(metadata);
        row.setMessageId("m_7");
        EXPECT_EQ(row.actions().size(), 2);
        // Refused: the buttons stay.
        row.tap(0);
        EXPECT_TRUE(row.busy());
        waitFor(row);
        EXPECT_EQ(row.said(), QString());
        row.tap(0);
        waitFor(row);
        EXPECT_EQ(row.said(), QStringLiteral("Marked done."));
        const auto requests = backend.requestsTo("/api/v1/day/act");
        ASSERT_EQ(requests.size(), 2);
        EXPECT_EQ(requests.last().queryValue("a"), "done");
        EXPECT_EQ(requests.last().jsonMap(), (QVariantMap{{"moment", "mo_1"}, {"ref", "lp_abcdef"}}));
    }
    // The reopened chat shows the answer instead of the buttons.
    MomentActionsModel again;
    again.setMetadata(metadata);
    again.setMessageId("m_7");
    EXPECT_EQ(again.said(), QStringLiteral("Marked done."));
    // "Not useful" names the moment and what it refers to.
    MomentActionsModel other;
    other.setMetadata(metadata);
    other.setMessageId("m_8");
    backend.route("POST", "/api/v1/day/act").json(200, QVariantMap{});
    other.notUseful();
    waitFor(other);
    EXPECT_EQ(other.said(), QStringLiteral("Thanks, noted."));
    EXPECT_EQ(backend.requestsTo("/api/v1/day/act").last().queryValue("a"), "not_useful");
}
