// The earnings page: its amounts in one currency, the readers of the stats answer, the
// breakdown's order, the sale rows, paging the sales, and a page whose figures cannot
// be had showing its error rather than zero earnings.
#include "features/main/view/settings/standing/earnings_model.h"

#include "app/features/notifications/screen_fixture.h"
#include "core/screen_requests.h"
#include "features/main/controller/home_controller.h"
#include "foundation/services.h"
#include "foundation/values.h"
#include "platform/documents/document_store.h"

#include <QClipboard>
#include <QGuiApplication>

using namespace qm;

namespace {

const QByteArray kReferralQml = R"(
import QtQuick
import Quillmere

ReferralScreen { width: 480; height: 1400 }
)";

TEST(EarningsFormatTest, AmountsAreWholeOrTwoDecimalsAndLakhsFromAHundredThousand) {
    const QList<std::tuple<QString, double, QString>> cases = {
        {"\u20B9", 99999.5, "\u20B999999.50"},
        {"\u20B9", 100000, "\u20B91.0L"},
        {"\u20B9", 1234567, "\u20B912.3L"},
        {"\u20B9", 1200, "\u20B91200"},
        {"$", 12.5, "$12.50"},
        {"$", 0, "$0"},
        {"$", 250000, "$2.5L"},
    };
    for (const auto &[symbol, amount, text] : cases)
        EXPECT_EQ(EarningsModel::formatAmount(symbol, amount), text) << amount;
}

TEST(EarningsFormatTest, NumbersAreReadFromWhateverTheyCameAs) {
    EXPECT_EQ(EarningsModel::safeInt(QVariant(3)), 3);
    EXPECT_EQ(EarningsModel::safeInt(QVariant(2.9)), 2);
    EXPECT_EQ(EarningsModel::safeInt(QVariant(-2.9)), -2);
    EXPECT_EQ(EarningsModel::safeInt(QVariant("3")), 3);
    EXPECT_EQ(EarningsModel::safeInt(QVariant("three")), 0);
    EXPECT_EQ(EarningsModel::safeInt(QVariant()), 0);
    EXPECT_EQ(EarningsModel::safeInt(QVariant(true)), 0);
    EXPECT_DOUBLE_EQ(EarningsModel::safeDouble(QVariant(7)), 7.0);
    EXPECT_DOUBLE_EQ(EarningsModel::safeDouble(QVariant("12.5")), 12.5);
    EXPECT_DOUBLE_EQ(EarningsModel::safeDouble(QVariant("x")), 0.0);
    EXPECT_DOUBLE_EQ(EarningsModel::safeDouble(QVariant::fromValue(nullptr)), 0.0);
}

TEST(EarningsFormatTest, RupeesFollowTheLocalesCountry) {
    EXPECT_TRUE(EarningsModel::detectIsIndian(QLocale(QLocale::Hindi, QLocale::India)));
    EXPECT_TRUE(EarningsModel::detectIsIndian(QLocale(QLocale::English, QLocale::India)));
    EXPECT_FALSE(EarningsModel::detectIsIndian(QLocale(QLocale::English, QLocale::UnitedStates)));
    EXPECT_FALSE(EarningsModel::detectIsIndian(QLocale(QLocale::German, QLocale::Germany)));
}

TEST(EarningsFormatTest, RolesSourcesAndDatesReadAsThePersonSeesThem) {
    EXPECT_EQ(EarningsModel::configForRole("creator").value("label"), "Course Sale");
    EXPECT_EQ(EarningsModel::configForRole("reseller").value("color"), "#FBBF24");
    EXPECT_EQ(EarningsModel::configForRole("affiliate_partner").value("label"), "affiliate partner");
    EXPECT_EQ(EarningsModel::configForRole("affiliate_partner").value("color"), "#9CA3AF");
    EXPECT_EQ(EarningsModel::configForRole("").value("label"), "Sale");
    EXPECT_EQ(EarningsModel::saleRole({{"role", " creator "}}), "creator");
    EXPECT_EQ(EarningsModel::saleRole({{"role", "  "}}), "referral");
    EXPECT_EQ(EarningsModel::saleRole({}), "referral");
    EXPECT_EQ(EarningsModel::sourceLabel("course:abc"), "Course purchase");
    EXPECT_EQ(EarningsModel::sourceLabel("course_bundle_commission:x"), "App subscription bundle");
    EXPECT_EQ(EarningsModel::sourceLabel("course_reseller:y"), "Resold course");
    EXPECT_EQ(EarningsModel::sourceLabel("gift"), "gift");
    EXPECT_EQ(EarningsModel::sourceLabel(QVariant()), "");
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    EXPECT_EQ(EarningsModel::saleDate("2025-03-07T10:00:00Z"), "7 Mar 2025");
    EXPECT_EQ(EarningsModel::saleDate("not-a-date-at-all"), "not-a-date");
    EXPECT_EQ(EarningsModel::saleDate("abc"), "");
    EXPECT_EQ(EarningsModel::breakdownOrder({"reseller", "partner", "creator"}),
              (QStringList{"creator", "reseller", "partner"}));
}

TEST(EarningsStatsTest, TheStatsAnswerFillsThePageInOneCurrency) {
    EarningsModel model;
    model.setIndian(false);
    model.applyStats({{"fx_rate_usd_inr", 0}, {"total_earnings_inr", 850}, {"total_commission_usd", 0}});
    EXPECT_EQ(model.totalText(), "$10") << "a rate of 0 keeps 85 rupees to the dollar";

    EarningsModel rupees;
    rupees.setIndian(true);
    const QByteArray body = R"({"total_earnings_inr": null, "total_commission_inr": 500, "total_commission_usd": 2,
        "fx_rate_usd_inr": 80, "current_month_sales": 4, "total_sales": "9",
        "earnings_by_role": {"reseller": {"count": 1, "commission_inr": 10}, "partner": {"count": "3"},
                             "creator": {"count": 2.9, "commission_usd": 1}},
        "recent_sales": [{"commission_inr": 40, "commission_rate": 0.2, "source": "course:x",
                          "timestamp": "2025-03-07T10:00:00Z", "amount_inr": 200}]})";
    rupees.applyStats(json::decodeMap(body).value(), body);
    EXPECT_EQ(rupees.totalText(), "\u20B9660");
    EXPECT_EQ(rupees.totalSales(), 9);
    QStringList roles, counts;
    for (const QVariant &row : rupees.breakdown()) {
        roles << row.toMap().value("role").toString();
        counts << row.toMap().value("countText").toString();
    }
    EXPECT_EQ(roles, (QStringList{"creator", "reseller", "partner"}));
    EXPECT_EQ(counts, (QStringList{"2 sales", "1 sale", "3 sales"}));
    const QVariantMap sale = rupees.sales().value(0).toMap();
    EXPECT_EQ(sale.value("label"), "Referral") << "a sale without a role is a referral";
    EXPECT_EQ(sale.value("badge"), "20%");
    EXPECT_EQ(sale.value("amountText"), "+\u20B940");
    EXPECT_EQ(sale.value("ofText"), "of \u20B9200");
}

TEST(EarningsStatsTest, SalesArePagedTenAtATime) {
    EarningsModel model;
    model.setIndian(true);
    QVariantList sales;
    for (int i = 0; i < 23; ++i)
        sales << QVariantMap{{"role", "creator"}, {"commission_inr", i}};
    model.applyStats({{"recent_sales", sales}});
    EXPECT_EQ(model.sales().size(), 10);
    EXPECT_EQ(model.salesHidden(), 13);
    model.showMore();
    EXPECT_EQ(model.sales().size(), 20);
    EXPECT_EQ(model.salesHidden(), 3);
    model.showMore();
    EXPECT_EQ(model.sales().size(), 23);
    EXPECT_EQ(model.salesHidden(), 0);
}

class EarningsScreenTest : public test::CompanionScreenTest {
protected:
    // The current avatar's id in the user document.
    virtual QString avatarId() const { return QStringLiteral("av-1"); }
    void SetUp() override {
        CompanionScreenTest::SetUp();
        run(platform::Platform::instance().documents().set(
            platform::DocumentStore::doc("users/" + uid),
            {{"currentAvatar", QVariantMap{{"id", avatarId()}, {"name", "Nova"}}}}));
        home = Services::instance().put(std::make_shared<HomeController>());
        ASSERT_TRUE(until([&] {
            clock.advance(50);
            return home->hasCurrentAvatar();
        }));
    }
    void TearDown() override {
        Services::instance().remove<HomeController>({}, true);
        home.reset();
        CompanionScreenTest::TearDown();
    }
    std::shared_ptr<HomeController> home;
};

TEST_F(EarningsScreenTest, EarningsThatCannotBeLoadedShowTheErrorNotZero) {
    server.route("POST", "/api/v2/referral/generate-link").json(404, QVariantMap{{"error", "not served"}});
    server.routePrefix("GET", "/api/v2/referral/stats/").json(404, QVariantMap{{"error", "not served"}});
    server.route("GET", "/api/v2/referral/payout-profile").json(404, QVariantMap{{"error", "not served"}});
    show(kReferralQml, QSize(480, 900));
    ASSERT_TRUE(until([&] { return visible("referralError"); }));
    EXPECT_EQ(text("referralErrorText"), "Earnings and sales are not available on this computer: they are kept by the "
                                         "Quillmere website, which it does not reach.");
    EXPECT_FALSE(visible("referralContent"));
    EXPECT_EQ(server.requestsTo("/api/v2/referral/stats/av-1").size(), 1);
    test::shootLightAndDark(*harness, "earnings-error", &clock);
    expectNoWarnings();
}

TEST_F(EarningsScreenTest, TheFiguresOfTheCurrentAvatarAreShown) {
    server.route("POST", "/api/v2/referral/generate-link")
        .json(200, QVariantMap{{"referral_url", "https://quillmere.app/r/nova"}});
    server.routePrefix("GET", "/api/v2/referral/stats/")
        .json(200, QVariantMap{{"total_earnings_inr", 1200},
                               {"current_month_earnings_inr", 400},
                               {"total_sales", 3},
                               {"current_month_sales", 1},
                               {"next_payout_date", "2026-04-01"},
                               {"days_to_next_payout", 12},
                               {"earnings_by_role",
                                QVariantMap{{"creator", QVariantMap{{"count", 3}, {"commission_inr", 1200}}}}},
                               {"recent_sales", QVariantList{QVariantMap{{"role", "creator"},
                                                                         {"commission_inr", 400},
                                                                         {"source", "course:c1"},
                                                                         {"timestamp", "2026-03-19T10:00:00Z"}}}}});
    server.route("GET", "/api/v2/referral/payout-profile").json(200, QVariantMap{});
    show(kReferralQml, QSize(480, 1400));
    auto *model = harness->rootObject()->property("model").value<EarningsModel *>();
    model->setIndian(true);
    ASSERT_TRUE(until([&] { return visible("referralContent"); }));
    EXPECT_EQ(text("referralTotal"), "\u20B91200");
    EXPECT_EQ(text("referralLink"), "https://quillmere.app/r/nova");
    EXPECT_EQ(text("referralTransactions"), "1 transactions");
    // The page lies over the theme's own background, held still.
    QQuickItem *ground = harness->find("themedBackground");
    ASSERT_NE(ground, nullptr);
    ASSERT_NE(ground->parentItem(), nullptr);
    EXPECT_GT(ground->width(), 0);
    EXPECT_EQ(ground->size(), ground->parentItem()->size()) << "over the whole page";
    EXPECT_FALSE(ground->property("animate").toBool());
    const auto link = server.requestsTo("/api/v2/referral/generate-link");
    ASSERT_EQ(link.size(), 1);
    EXPECT_EQ(link[0].jsonMap().value("avatar_id"), "av-1");
    // Copy puts the link on the clipboard; Share, without a share sheet here, the invitation with it.
    QList<int> shown;
    screens::NoticeHandlers notices;
    notices.timedSnackbar = [&shown](const QString &, const QString &, const QColor &, int ms) { shown << ms; };
    screens::installNotices(std::move(notices));
    tap("referralCopy");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "https://quillmere.app/r/nova");
    tap("referralShare");
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QString::fromUtf8("Join Quillmere — Create music, videos & art with AI\n\nhttps://quillmere.app/r/nova"));
    EXPECT_EQ(shown, (QList<int>{2000, 2000})); // for 2 s
    screens::installNotices({});
    test::shootLightAndDark(*harness, "earnings", &clock);
    expectNoWarnings();
}

TEST_F(EarningsScreenTest, TheKeysLoadMoreSalesAndRefreshThePage) {
    server.route("POST", "/api/v2/referral/generate-link").json(200, QVariantMap{{"referral_url", "https://q.app/r"}});
    QVariantList sales;
    for (int i = 0; i < 12; ++i)
        sales << QVariantMap{{"role", "referral"}, {"commission_usd", 1}};
    auto stats = server.routePrefix("GET", "/api/v2/referral/stats/");
    stats.json(200, QVariantMap{{"recent_sales", sales}});
    server.route("GET", "/api/v2/referral/payout-profile").json(200, QVariantMap{});
    show(kReferralQml, QSize(480, 1400));
    auto *model = harness->rootObject()->property("model").value<EarningsModel *>();
    ASSERT_TRUE(until([&] { return visible("referralContent") && model->salesHeld() == 12; }));
    EXPECT_EQ(harness->find("referralBackTap")->property("name").toString(), "Back");
    EXPECT_EQ(harness->find("referralLoadMoreTap")->property("name").toString(), "Load more (2 remaining)");
    harness->pressKey("referralLoadMoreTap", Qt::Key_Return);
    EXPECT_EQ(model->salesHidden(), 0);
    EXPECT_EQ(harness->findAll("referralSale").size(), 12);
    EXPECT_EQ(harness->find("referralRefreshTap")->property("name").toString(), "Refresh earnings");
    EXPECT_EQ(stats.hits(), 1);
    harness->find("referralRefreshTap")->forceActiveFocus(Qt::TabFocusReason);
    test::shootLightAndDark(*harness, "earnings-keys", &clock);
    harness->pressKey("referralRefreshTap", Qt::Key_Space);
    ASSERT_TRUE(until([&] { return stats.hits() == 2 && !model->refreshing(); }));
    EXPECT_EQ(model->salesHidden(), 2) << "a refresh lists ten again";
    expectNoWarnings();
}

TEST_F(EarningsScreenTest, TheBankDetailsAreSavedTrimmedAndTheCardFollowsTheBackend) {
    QStringList snacks;
    QList<int> timed;
    screens::NoticeHandlers recording;
    recording.snackbar = [&snacks](const QString &message, const QString &, const QColor &) { snacks << message; };
    recording.timedSnackbar = [&](const QString &message, const QString &, const QColor &, int durationMs) {
        snacks << message;
        timed << durationMs;
    };
    screens::installNotices(std::move(recording));
    server.route("POST", "/api/v2/referral/generate-link").json(200, QVariantMap{{"referral_url", "https://q.app/r"}});
    server.routePrefix("GET", "/api/v2/referral/stats/")
        .json(200, QVariantMap{{"total_sales", 0}})
        .json(200, QVariantMap{{"payout_profile_completed", true}});
    server.route("GET", "/api/v2/referral/payout-profile")
        .json(200, QVariantMap{})
        .json(200, QVariantMap{{"verification_status", "pending_review"},
                               {"masked_bank_account_number", "XXXX1234"},
                               {"ifsc_code", "HDFC0001234"},
                               {"account_holder_name", ""},
                               {"bank_name", ""}});
    server.route("PUT", "/api/v2/referral/payout-profile")
        .json(400, QVariantMap{{"detail", "Invalid IFSC"}})
        .json(422, QVariantMap{{"detail", QVariantList{QVariantMap{{"msg", "Too short"}}}}})
        .json(200, QVariantMap{{"ok", true}});
    show(kReferralQml, QSize(480, 1600));
    auto *model = harness->rootObject()->property("model").value<EarningsModel *>();
    ASSERT_TRUE(until([&] { return visible("payoutCard"); }));
    EXPECT_EQ(text("payoutChip"), "Profile incomplete");
    EXPECT_EQ(text("payoutNext"), "Next payout date will appear after profile setup");
    EXPECT_EQ(harness->find("payoutOpen")->property("icon").toString(), QString::fromUtf8("\uf19c")); // a bank

    const QVariantMap typed{{"account_holder_name", "  Ada Lovelace "}, {"ifsc_code", " hdfc0001234"}};
    run(model->savePayoutTask(typed));
    EXPECT_EQ(snacks, QStringList({"Payout profile error: Invalid IFSC"}));
    EXPECT_EQ(text("payoutChip"), "Profile incomplete");
    // A "detail" that is not a text still says what it holds.
    snacks.clear();
    run(model->savePayoutTask(typed));
    EXPECT_EQ(snacks, QStringList({R"(Payout profile error: [{"msg":"Too short"}])"}));

    snacks.clear();
    run(model->savePayoutTask(typed));
    const auto puts = server.requestsTo("/api/v2/referral/payout-profile");
    QVariantMap sent;
    for (const auto &request : puts)
        if (request.method == "PUT")
            sent = request.jsonMap();
    EXPECT_EQ(sent.size(), 8);
    EXPECT_EQ(sent.value("account_holder_name"), "Ada Lovelace");
    EXPECT_EQ(sent.value("ifsc_code"), "hdfc0001234");
    EXPECT_EQ(sent.value("upi_id"), "");
    EXPECT_EQ(snacks, QStringList({"Payout profile saved. Verification is pending."}));
    EXPECT_EQ(timed, QList<int>({4000})); // for 4 s
    EXPECT_EQ(text("payoutChip"), "Profile: pending review");
    EXPECT_EQ(text("payoutAccount"), "Beneficiary \u00b7 XXXX1234 \u00b7 HDFC0001234");
    // A 200 whose body is no JSON object leaves the card as it was.
    for (const QByteArray &body : {QByteArray("<html>busy</html>"), QByteArray("[1, 2]")}) {
        auto odd = server.route("GET", "/api/v2/referral/payout-profile");
        odd.respond(200, body);
        run(model->refreshPerformanceTask());
        EXPECT_GE(odd.hits(), 1);
        EXPECT_EQ(text("payoutChip"), "Profile: pending review") << body.toStdString();
        EXPECT_EQ(text("payoutAccount"), "Beneficiary \u00b7 XXXX1234 \u00b7 HDFC0001234") << body.toStdString();
    }
    tap("payoutOpen");
    ASSERT_TRUE(visible("payoutSheet"));
    test::shootLightAndDark(*harness, "earnings-payout-sheet", &clock);
    // On a short window the sheet scrolls, so "Save Payout Profile" can still be had.
    auto *screen = qobject_cast<QQuickItem *>(harness->rootObject());
    screen->setHeight(600);
    ASSERT_TRUE(harness->waitForRendering());
    QQuickItem *body = harness->find("payoutSheet")->findChild<QQuickItem *>("sheetBody");
    QQuickItem *scroll = harness->find("payoutSheet")->findChild<QQuickItem *>("sheetScroll");
    ASSERT_TRUE(body && scroll);
    EXPECT_LE(body->height(), 600 * 0.95);
    ASSERT_TRUE(scroll->property("interactive").toBool());
    scroll->setProperty("contentY", scroll->property("contentHeight").toReal() - scroll->height());
    ASSERT_TRUE(harness->waitForRendering());
    QQuickItem *save = harness->find("payoutSave");
    const QPointF saveEnd = save->mapToItem(body, QPointF(0, save->height()));
    EXPECT_GT(save->mapToItem(body, QPointF(0, 0)).y(), 0);
    EXPECT_LE(saveEnd.y(), body->height()) << "the button lies within the sheet once scrolled";
    test::shootLightAndDark(*harness, "earnings-payout-sheet-short", &clock);
    screens::installNotices({});
    expectNoWarnings();
}

} // namespace

namespace {

// The current avatar has no id (blanks only): nothing of the avatar can be asked for.
class EarningsBlankAvatarTest : public EarningsScreenTest {
protected:
    QString avatarId() const override { return QStringLiteral("  "); }
    int avatarRequests() const {
        int n = 0;
        for (const auto &request : server.requests())
            n += request.path.startsWith("/api/v2/referral/stats") || request.path == "/api/v2/referral/generate-link";
        return n;
    }
};

TEST_F(EarningsBlankAvatarTest, AnAvatarWithoutAnIdShowsThePageWithItsPayoutProfile) {
    server.route("POST", "/api/v2/referral/generate-link").json(200, QVariantMap{{"referral_url", "https://q.app/r"}});
    server.routePrefix("GET", "/api/v2/referral/stats/").json(200, QVariantMap{{"total_sales", 9}});
    auto profile = server.route("GET", "/api/v2/referral/payout-profile");
    profile.json(200, QVariantMap{{"verification_status", "verified"},
                                  {"masked_bank_account_number", "XXXX1234"},
                                  {"ifsc_code", "HDFC0001234"},
                                  {"account_holder_name", "Ada"}});
    show(kReferralQml, QSize(480, 1400));
    ASSERT_TRUE(until([&] { return !visible("referralLoading"); }));
    EXPECT_FALSE(visible("referralError")) << text("referralErrorText").toStdString();
    ASSERT_TRUE(visible("referralContent"));
    EXPECT_EQ(text("payoutAccount"), "Ada \u00b7 XXXX1234 \u00b7 HDFC0001234");
    EXPECT_EQ(text("referralLink"), "");
    EXPECT_EQ(profile.hits(), 1);
    EXPECT_EQ(avatarRequests(), 0);
    // A refresh reads the account's payout profile again, still asking nothing of the avatar.
    auto *model = harness->rootObject()->property("model").value<EarningsModel *>();
    ASSERT_NE(model, nullptr);
    run(model->refreshPerformanceTask());
    EXPECT_EQ(profile.hits(), 2);
    EXPECT_EQ(avatarRequests(), 0);
    EXPECT_FALSE(model->refreshing());
    test::shootLightAndDark(*harness, "earnings-blank-avatar", &clock);
    expectNoWarnings();
}

} // namespace
