// The block of a card caught for the person: what it shows for each card, a verb
// saved on a fake main backend over the wire (saved, refused, one at a time, finished
// after the block went away), its actions opened, and the block on screen.

#include "features/requests/activity_ask.h"

#include "core/qml_module.h"
#include "platform/kv/settings_box.h"
#include "platform/platform.h"
#include "services/theme/app_theme_service.h"
#include "services/theme/bundled_fonts.h"
#include "support/fake_http_server.h"
#include "support/qml_harness.h"
#include "support/store_test.h"
#include "widgets/toast/qm_toast.h"

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QFont>
#include <QQuickItem>

#include <gtest/gtest.h>

using namespace qm;

namespace {

QVariantMap activityAskCard(const QVariantMap &fields, const QString &origin = QStringLiteral("ask")) {
    QVariantMap data{{"id", "lp_0123456789abcdef0123456789abcdef"},
                     {"text", "Send Dana the invoice"},
                     {"origin", origin},
                     {"state", "committed"},
                     {"source", QVariantMap{{"kind", "chat"}}},
                     {"trigger", QVariantMap{{"type", "evening"}}}};
    for (auto it = fields.cbegin(); it != fields.cend(); ++it)
        data.insert(it.key(), it.value());
    return data;
}

QVariantMap activityAskActions(const QVariantList &actions) { return {{"ask", QVariantMap{{"actions", actions}}}}; }

const QVariantList kActivityAskThreeActions{
    QVariantMap{{"type", "call"}, {"url", "tel:5551234"}, {"label", "Call Dana"}},
    QVariantMap{{"type", "pay"}, {"url", "https://pay.example.com/"}},
    QVariantMap{{"type", "open_email"}, {"url", "https://mail.google.com/mail/u/0/#inbox/1"}},
};

} // namespace

TEST(ActivityAsk, TheVerbsPathKeepsTheCardIdOneSegment) {
    struct Case {
        QString id;
        QString verb;
        QString path;
    };
    const QList<Case> cases{
        {"lp_abc", "done", "/api/v1/asks/lp_abc/done?m=card"},
        {"lp_a/b c", "not-useful", "/api/v1/asks/lp_a%2Fb%20c/not-useful?m=card"},
        {"lp_?x#y", "later", "/api/v1/asks/lp_%3Fx%23y/later?m=card"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ActivityAsk::pathFor(c.id, c.verb), c.path);
}

TEST(ActivityAsk, WhatTheBlockShowsForEachCard) {
    struct Case {
        const char *name;
        QVariantMap card;
        bool shown;
        bool closed;
        bool when;
        int actions;
        QString verdict;
    };
    const QVariantMap notUseful{{"ask", QVariantMap{{"verdict", QVariantMap{{"value", "not_useful"}}}}}};
    QVariantMap dropped = activityAskCard(notUseful);
    dropped.insert("state", "dropped");
    QVariantMap done = activityAskCard(activityAskActions(kActivityAskThreeActions));
    done.insert("state", "done");
    const QList<Case> cases{
        {"another origin", activityAskCard(activityAskActions(kActivityAskThreeActions), "manual"), false, false, false,
         0, ""},
        {"open with three actions", activityAskCard(activityAskActions(kActivityAskThreeActions)), true, false, true, 2,
         ""},
        {"dropped as not useful", dropped, true, true, false, 0, "Marked not useful. I'll catch fewer like this."},
        {"done", done, true, true, false, 0, ""},
    };
    for (const Case &c : cases) {
        ActivityAsk ask;
        ask.setCardData(c.card);
        EXPECT_EQ(ask.shown(), c.shown) << c.name;
        EXPECT_EQ(ask.closed(), c.closed) << c.name;
        EXPECT_EQ(!ask.whenLine().isEmpty(), c.when) << c.name;
        EXPECT_EQ(ask.actionRows().size(), c.actions) << c.name;
        EXPECT_EQ(ask.verdictLine(), c.verdict) << c.name;
        EXPECT_EQ(ask.fromLine().isEmpty(), !c.shown) << c.name;
    }
    ActivityAsk ask;
    ask.setCardData(activityAskCard(activityAskActions(kActivityAskThreeActions)));
    EXPECT_EQ(ask.actionRows().at(0).toMap().value("label"), QStringLiteral("Call Dana"));
    EXPECT_EQ(ask.actionRows().at(1).toMap().value("label"), QStringLiteral("Pay"));
}

TEST(ActivityAsk, AnActionOpensItsAddressOrSaysItCouldNot) {
    QList<QUrl> opened;
    bool works = true;
    ActivityAsk::setOpener([&](const QUrl &url) {
        opened << url;
        return works;
    });
    ActivityAsk ask;
    ask.setCardData(activityAskCard(activityAskActions(kActivityAskThreeActions)));
    EXPECT_TRUE(ask.openAction(0));
    works = false;
    EXPECT_FALSE(ask.openAction(1));
    // The third action is not shown, so it cannot be opened.
    EXPECT_FALSE(ask.openAction(2));
    EXPECT_FALSE(ask.openAction(-1));
    ActivityAsk::setOpener({});
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened.at(0).scheme(), QStringLiteral("tel"));
    EXPECT_EQ(opened.at(1).host(), QStringLiteral("pay.example.com"));
}

class ActivityAskSaveTest : public test::StoreTest {
protected:
    void SetUp() override {
        awaitOptions.idleRealMs = 200;
        qputenv("QUILLMERE_API_BASE_URL", backend.baseUrl().toUtf8());
        signIn("asks@example.com");
    }
    void TearDown() override {
        qunsetenv("QUILLMERE_API_BASE_URL");
        StoreTest::TearDown();
    }
    void waitFor(ActivityAsk &ask) {
        auto waiting = [](ActivityAsk *a) -> QCoro::Task<void> {
            for (int i = 0; i < 2000 && a->busy(); ++i)
                co_await qm::delay(10);
        };
        run(waiting(&ask));
    }
    static QString path(const char *verb) {
        return QStringLiteral("/api/v1/asks/lp_0123456789abcdef0123456789abcdef/") + QString::fromLatin1(verb);
    }
    test::FakeHttpServer backend;
};

// The snack bar of an address that cannot be opened: on the card colour, in the
// primary text colour, for 3 seconds.
TEST_F(ActivityAskSaveTest, AnAddressThatCannotBeOpenedSaysSoOnTheCardColour) {
    QQuickItem overlay;
    QmToast::instance().attachOverlay(&overlay);
    QList<QVariantMap> shown;
    QObject::connect(&QmToast::instance(), &QmToast::shown, &overlay,
                     [&](QQuickItem *, const QVariantMap &entry) { shown << entry; });
    ActivityAsk::setOpener([](const QUrl &) -> bool { throw std::runtime_error("no opener"); });
    ActivityAsk ask;
    ask.setCardData(activityAskCard(activityAskActions(kActivityAskThreeActions)));
    EXPECT_FALSE(ask.openAction(0));
    ActivityAsk::setOpener({});
    clock.runDue();
    ASSERT_EQ(shown.size(), 1);
    const AppThemeService &theme = AppThemeService::instance();
    EXPECT_EQ(shown.first().value("message"), "Couldn't open that link.");
    EXPECT_EQ(shown.first().value("background").value<QColor>(), theme.cardColor());
    EXPECT_EQ(shown.first().value("messageColor").value<QColor>(), theme.textPrimary());
    EXPECT_EQ(shown.first().value("durationMs"), 3000);
    QmToast::instance().hideSnackbars();
    QmToast::instance().detachOverlay(&overlay);
}

TEST_F(ActivityAskSaveTest, EachVerbIsSavedAndSaysWhatHappened) {
    struct Case {
        const char *verb;
        int status;
        QString message;
    };
    const QList<Case> cases{
        {"later", 200, "Okay. I'll bring it up next time."},
        {"done", 204, ""},
        {"not-useful", 201, ""},
        {"later", 500, "Could not save this change. Please try again."},
        {"done", 404, "Could not save this change. Please try again."},
    };
    for (const Case &c : cases) {
        backend.route("POST", path(c.verb)).json(c.status, QVariantMap{});
        ActivityAsk ask;
        ask.setCardData(activityAskCard({}));
        ask.save(QString::fromLatin1(c.verb));
        EXPECT_TRUE(ask.busy()) << c.verb;
        waitFor(ask);
        EXPECT_FALSE(ask.busy()) << c.verb;
        EXPECT_EQ(ask.message(), c.message) << c.verb << " " << c.status;
        const auto requests = backend.requestsTo(path(c.verb));
        ASSERT_FALSE(requests.isEmpty());
        EXPECT_EQ(requests.last().queryValue("m"), "card");
        EXPECT_EQ(requests.last().jsonMap(), QVariantMap{});
    }
    // The card itself is not changed by a save.
    ActivityAsk ask;
    ask.setCardData(activityAskCard({}));
    backend.route("POST", path("done")).json(200, QVariantMap{});
    ask.save(QStringLiteral("done"));
    waitFor(ask);
    EXPECT_FALSE(ask.closed());
}

TEST_F(ActivityAskSaveTest, OneSaveAtATimeAndALateAnswerChangesNothing) {
    backend.route("POST", path("later")).json(200, QVariantMap{}).delayed(300);
    {
        ActivityAsk ask;
        ask.setCardData(activityAskCard({}));
        ask.save(QStringLiteral("later"));
        ask.save(QStringLiteral("done"));
        ask.save(QStringLiteral("not-useful"));
        waitFor(ask);
        EXPECT_EQ(backend.requestsTo(path("later")).size(), 1);
        EXPECT_TRUE(backend.requestsTo(path("done")).isEmpty());
        EXPECT_TRUE(backend.requestsTo(path("not-useful")).isEmpty());
        // A message stays until the next verb is pressed.
        EXPECT_EQ(ask.message(), QStringLiteral("Okay. I'll bring it up next time."));
        backend.route("POST", path("done")).json(200, QVariantMap{}).delayed(100);
        ask.save(QStringLiteral("done"));
        EXPECT_EQ(ask.message(), QString());
        waitFor(ask);
    }
    test::RouteBuilder route = backend.route("POST", path("later")).json(200, QVariantMap{}).delayed(300);
    auto gone = std::make_unique<ActivityAsk>();
    gone->setCardData(activityAskCard({}));
    gone->save(QStringLiteral("later"));
    gone.reset();
    // The answer arrives after the block went away and touches nothing.
    EXPECT_FALSE(test::waitUntil([] { return false; }, 800));
    EXPECT_EQ(route.hits(), 1);
    // An unknown verb, or a card of another origin, saves nothing.
    ActivityAsk other;
    other.setCardData(activityAskCard({}, QStringLiteral("manual")));
    other.save(QStringLiteral("done"));
    EXPECT_FALSE(other.busy());
    ActivityAsk unknown;
    unknown.setCardData(activityAskCard({}));
    unknown.save(QStringLiteral("archive"));
    EXPECT_FALSE(unknown.busy());
}

class ActivityAskViewTest : public ActivityAskSaveTest {
protected:
    void SetUp() override {
        ActivityAskSaveTest::SetUp();
        run(platform::Platform::instance().settings().open());
        loadBundledFonts(QDir(QCoreApplication::applicationDirPath()).filePath("data"));
        harness.addImportPath(kQmlImportPath);
    }
    void load(const QVariantMap &card) {
        harness.setContextProperty("askCard", card);
        harness.loadInline(R"(
import QtQuick
import Quillmere

Rectangle {
    width: 360; height: 300
    color: AppTheme.scaffoldBackground
    Column {
        x: 16; y: 16; width: 328
        Text { objectName: "title"; text: "Send Dana the invoice" }
        ActivityAsk { objectName: "block"; width: parent.width; card: askCard }
        Text { objectName: "below"; text: "below" }
    }
}
)");
        ASSERT_TRUE(harness.waitForRendering());
    }
    test::QmlHarness harness;
};

TEST_F(ActivityAskViewTest, AnOpenCaughtCardShowsItsLinesActionsAndVerbs) {
    load(activityAskCard(activityAskActions(kActivityAskThreeActions)));
    EXPECT_EQ(harness.text("activityAskFrom"), QStringLiteral("You said this in chat"));
    EXPECT_EQ(harness.text("activityAskWhen"), QStringLiteral("This evening"));
    // 12.5 px lines, set in points at 96 dpi since pixel sizes are whole.
    EXPECT_DOUBLE_EQ(harness.property("activityAskFrom", "font").value<QFont>().pointSizeF(), 12.5 * 72 / 96);
    EXPECT_TRUE(harness.isVisible("activityAskAction_0"));
    EXPECT_TRUE(harness.isVisible("activityAskAction_1"));
    EXPECT_TRUE(harness.findAll("activityAskAction_2").isEmpty());
    // The two actions stand 8 apart (their outlines), in lines 6 apart.
    QQuickItem *first = harness.find("activityAskAction_0");
    QQuickItem *second = harness.find("activityAskAction_1");
    const QRectF firstBox = first->mapRectToScene(QRectF(0, 0, first->width() - 2, first->height()));
    if (second->y() == first->y())
        EXPECT_EQ(second->mapToScene(QPointF()).x() - firstBox.right(), 8);
    else
        EXPECT_EQ(second->y() - (first->y() + first->height()), 6);
    EXPECT_EQ(first->property("rightInset").toDouble(), 2);
    EXPECT_TRUE(harness.isVisible("activityAskDone"));
    EXPECT_TRUE(harness.isVisible("activityAskLater"));
    EXPECT_TRUE(harness.isVisible("activityAskNotUseful"));
    EXPECT_FALSE(harness.isVisible("activityAskMessage"));

    backend.route("POST", path("later")).json(200, QVariantMap{}).delayed(200);
    harness.click("activityAskLater");
    EXPECT_FALSE(harness.find("activityAskDone")->isEnabled());
    EXPECT_TRUE(harness.waitUntil([&] { return harness.find("activityAskDone")->isEnabled(); }));
    EXPECT_EQ(harness.text("activityAskMessage"), QStringLiteral("Okay. I'll bring it up next time."));
    EXPECT_TRUE(harness.isVisible("activityAskMessage"));
    EXPECT_TRUE(harness.isVisible("activityAskLater"));
}

TEST_F(ActivityAskViewTest, AClosedCardShowsItsVerdictOnlyAndAnotherCardNothing) {
    QVariantMap dropped = activityAskCard({{"ask", QVariantMap{{"verdict", QVariantMap{{"value", "not_useful"}}}}}});
    dropped.insert("state", "dropped");
    load(dropped);
    EXPECT_TRUE(harness.isVisible("activityAskFrom"));
    EXPECT_FALSE(harness.isVisible("activityAskWhen"));
    EXPECT_FALSE(harness.isVisible("activityAskVerbs"));
    EXPECT_FALSE(harness.isVisible("activityAskActions"));
    EXPECT_EQ(harness.text("activityAskVerdict"), QStringLiteral("Marked not useful. I'll catch fewer like this."));
    EXPECT_TRUE(harness.isVisible("activityAskVerdict"));
}

TEST_F(ActivityAskViewTest, ACardOfAnotherOriginTakesNoRoom) {
    load(activityAskCard(activityAskActions(kActivityAskThreeActions), QStringLiteral("manual")));
    QQuickItem *block = harness.find("block");
    EXPECT_EQ(block->height(), 0);
    EXPECT_FALSE(harness.isVisible("block"));
    EXPECT_EQ(harness.find("below")->y(), harness.find("title")->height());
}
