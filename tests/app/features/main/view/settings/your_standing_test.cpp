// The standing page: its readers of the backend's answers, a computer whose backend
// does not know the standing (the error view and its retry), a full standing with a
// restriction and an allowance, a moderation that cannot be had, and location
// sharing turned on and off through the life-track switch.
#include "features/main/view/settings/standing/your_standing_model.h"

#include "app/features/notifications/screen_fixture.h"
#include "foundation/diagnostics.h"
#include "services/location/location_sharing.h"

#include <QCoreApplication>
#include <QDir>
#include <QFont>
#include <QJsonDocument>
#include <QRawFont>
#include <QSignalSpy>

using namespace qm;
using namespace qm::standing;

namespace {

const QByteArray kStandingQml = R"(
import QtQuick
import Quillmere

YourStandingScreen { width: 480; height: 1400 }
)";

QVariantMap parse(const char *json) { return QJsonDocument::fromJson(json).object().toVariantMap(); }

TEST(YourStandingReadTest, AnEmptyStandingReadsAsNothingKnownYet) {
    const Standing standing = Standing::fromJson({});
    EXPECT_EQ(standing.realPersonStatus, "not_yet");
    EXPECT_FALSE(standing.locationSharingOn);
    EXPECT_TRUE(standing.phones.isEmpty());
    EXPECT_TRUE(standing.avatars.isEmpty());
    EXPECT_TRUE(standing.markers.isEmpty());
    EXPECT_EQ(realPersonLook(standing.realPersonStatus).value("label"), "Not yet");
}

TEST(YourStandingReadTest, LocationSharingIsOffOnlyWhenTheBackendSaysOff) {
    const QList<QPair<const char *, bool>> cases = {
        {R"({"real_person": {"location_sharing": "off"}})", false},
        {R"({"real_person": {"location_sharing": "balanced"}})", true},
        {R"({"real_person": {"location_sharing": "on"}})", true},
        {R"({"real_person": {"location_sharing": ""}})", true},
        {R"({"real_person": {"location_sharing": 1}})", false},
        {R"({"real_person": {}})", false},
        {R"({"real_person": "confirmed"})", false},
    };
    for (const auto &[json, on] : cases)
        EXPECT_EQ(Standing::fromJson(parse(json)).locationSharingOn, on) << json;
}

TEST(YourStandingReadTest, PhonesAvatarsAndMarkersKeepOnlyObjectsInTheirOrder) {
    const Standing standing = Standing::fromJson(parse(R"({
        "real_person": {"status": "building", "location_sharing": "balanced"},
        "phones": [{"platform": "ios", "status": "confirmed", "lived_days_30": 12.9,
                    "markers": {"home": true, "walk": false, "sim": "yes", "x": 3, "n": null}},
                   "not a phone",
                   {"lived_days_30": "7"}],
        "avatars": [{"avatar_id": "a1", "journal_days_30": 4, "level": " Trusted ", "limited": "true"},
                    {"avatar_id": "a2", "level": "legend", "limited": true}, 7],
        "markers": [{"id": "home", "label": "A home", "detail": "Nights in one place"}, {"id": 9, "label": 2}, []]
    })"));
    EXPECT_EQ(standing.realPersonStatus, "building");
    ASSERT_EQ(standing.phones.size(), 2);
    const Phone &phone = standing.phones[0];
    EXPECT_EQ(phone.livedDays30, 12) << "cut, not rounded";
    EXPECT_EQ(phone.markers.value("home"), std::optional<bool>(true));
    EXPECT_EQ(phone.markers.value("walk"), std::optional<bool>(false));
    for (const char *other : {"sim", "x", "n"})
        EXPECT_EQ(phone.markers.value(other), std::nullopt) << other;
    EXPECT_EQ(standing.phones[1].status, "not_yet");
    EXPECT_EQ(standing.phones[1].livedDays30, 0) << "numeric text is not a number";
    ASSERT_EQ(standing.avatars.size(), 2);
    EXPECT_EQ(standing.avatars[0].level, "trusted");
    EXPECT_FALSE(standing.avatars[0].limited) << "only true itself limits";
    EXPECT_EQ(standing.avatars[1].level, "new");
    EXPECT_EQ(standing.avatars[1].journalDays30, 0);
    ASSERT_EQ(standing.markers.size(), 2);
    EXPECT_EQ(standing.markers[1].id, "9");
    EXPECT_EQ(standing.markers[1].label, "2");
    EXPECT_EQ(standing.markers[1].detail, "");
}

TEST(YourStandingReadTest, LooksOfStatusesBadgesAndMarks) {
    struct Case {
        QVariantMap look;
        QString label;
        QString tone;
    };
    const QList<Case> cases = {
        {realPersonLook("confirmed"), "Confirmed", "success"},
        {realPersonLook("building"), "Building — keep your phone with you", "warning"},
        {realPersonLook("simulated"), "Not yet", "muted"},
        {phoneStatusLook("confirmed"), "Confirmed", "success"},
        {phoneStatusLook("building"), "Building", "warning"},
        {phoneStatusLook("simulated"), "Simulated location detected", "danger"},
        {phoneStatusLook("lost"), "Not yet", "muted"},
        {badgeLook({"a", 0, "trusted", true}), "Limited — people reported recent posts as spam", "danger"},
        {badgeLook({"a", 0, "trusted", false}), "Trusted", "success"},
        {badgeLook({"a", 0, "verified", false}), "Verified", "accent"},
        {badgeLook({"a", 0, "new", false}), "New", "muted"},
        {markLook(true), "✓", "success"},
        {markLook(false), "✗", "danger"},
        {markLook(std::nullopt), "—", "neutral"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.look.value("label").toString(), c.label);
        EXPECT_EQ(c.look.value("tone").toString(), c.tone) << c.label.toStdString();
    }
    // Each "Real person" glyph is one the bundled icon font draws in the style the screen
    // shows it in (the muted line in the outline style).
    const QString fonts = QDir(QCoreApplication::applicationDirPath()).filePath("data/fonts");
    for (const QString status : {"confirmed", "building", "simulated"}) {
        const QVariantMap look = realPersonLook(status);
        const QString file = look.value("tone") == "muted" ? "fa-regular-400.ttf" : "fa-solid-900.ttf";
        const QRawFont font(QDir(fonts).filePath(file), 18);
        ASSERT_TRUE(font.isValid()) << file.toStdString();
        const QString glyph = look.value("glyph").toString();
        ASSERT_FALSE(glyph.isEmpty()) << status.toStdString();
        EXPECT_TRUE(font.supportsCharacter(glyph.at(0))) << status.toStdString();
    }
    EXPECT_EQ(phoneName("ios"), "iPhone");
    EXPECT_EQ(phoneName("android"), "Android phone");
    EXPECT_EQ(phoneName("IOS"), "Phone");
}

TEST(YourStandingReadTest, TheModerationsRestrictionWords) {
    struct Case {
        const char *json;
        bool restricted;
        QString text;
    };
    const QList<Case> cases = {
        {R"({})", false, ""},
        {R"({"state": "  Suspended ", "reason_text": " spam "})", true,
         "This account is suspended. Until it's lifted you can't post, comment or publish. (spam)"},
        {R"({"state": "suspended"})", true,
         "This account is suspended. Until it's lifted you can't post, comment or publish."},
        {R"({"state": "BANNED", "reason_text": "fraud"})", true, "This account can no longer publish. (fraud)"},
        {R"({"state": "suspended", "message": " Back on Friday. ", "reason_text": "spam"})", true, "Back on Friday."},
        {R"({"state": "limited"})", false, ""},
    };
    for (const Case &c : cases) {
        const Moderation moderation = Moderation::fromJson(parse(c.json));
        EXPECT_EQ(moderation.restricted(), c.restricted) << c.json;
        if (c.restricted) {
            EXPECT_EQ(moderation.restrictionText(), c.text) << c.json;
        }
    }
}

TEST(YourStandingReadTest, TheAllowanceCountsOnlyKindsWithALimit) {
    struct Case {
        const char *json;
        bool shown;
        QString line;
        QString note;
    };
    const QList<Case> cases = {
        {R"({"allowance": {"post": {"used": 2, "limit": 5}, "comment": {"used": 0, "limit": 1}, "story": {"used": 0}}})",
         true, "2 of 5 posts · 0 of 1 comment", "It grows once you're verified."},
        {R"({"level": "verified", "allowance": {"story": {"used": 1.7, "limit": 1}, "post": {"limit": 3}}})", true,
         "0 of 3 posts · 1 of 1 public story", "It grows again as you keep growing."},
        {R"({"level": "trusted", "allowance": {"story": {"used": 0, "limit": 4}}})", true, "0 of 4 public stories", ""},
        {R"({"level": "trusted", "limited": true, "allowance": {"post": {"limit": 1}}})", true, "0 of 1 post",
         "You're on the starting allowance while your reach is limited."},
        {R"({"allowance": {"post": {"used": 2}, "comment": {"limit": "5"}, "story": 3}})", false, "", ""},
        {R"({"allowance": [1, 2]})", false, "", ""},
    };
    for (const Case &c : cases) {
        const Moderation moderation = Moderation::fromJson(parse(c.json));
        EXPECT_EQ(moderation.hasAllowance(), c.shown) << c.json;
        if (c.shown) {
            EXPECT_EQ(moderation.allowanceLine(), c.line) << c.json;
            EXPECT_EQ(moderation.allowanceNote(), c.note) << c.json;
        }
    }
}

class YourStandingScreenTest : public test::CompanionScreenTest {
protected:
    void SetUp() override {
        CompanionScreenTest::SetUp();
        ApiClient::setEmbeddedBaseUrl(server.baseUrl());
        log::setPrintSink([this](const QString &line) { lines << line; });
    }
    void TearDown() override {
        log::setPrintSink({});
        CompanionScreenTest::TearDown();
    }
    // Turns the loop, with the timers due now on the virtual clock (the store's
    // listeners answer through them), until done or timeoutMs of real time.
    bool settled(const std::function<bool()> &done, int timeoutMs = 10000) {
        QElapsedTimer waited;
        waited.start();
        while (!done() && waited.elapsed() < timeoutMs) {
            clock.runDue();
            until(done, 20);
        }
        return done();
    }
    YourStandingModel *model() const { return harness->rootObject()->property("model").value<YourStandingModel *>(); }
    void putDoc(const QString &path, const QVariantMap &data) {
        run(platform::Platform::instance().documents().set(platform::DocumentStore::doc(path), data));
    }
    bool printedLine(const QString &line) const { return lines.contains(line); }
    QStringList texts(const QString &name) const {
        QStringList list;
        for (QQuickItem *item : shown(name))
            list << textOf(item);
        return list;
    }
    static QVariantMap standingAnswer(const QString &sharing) {
        return parse(QStringLiteral(R"({
            "real_person": {"status": "building", "location_sharing": "%1"},
            "markers": [{"id": "nights", "label": "Nights at home", "detail": "Where the phone sleeps"},
                        {"id": "moves", "label": "A day that moves", "detail": ""}],
            "phones": [{"platform": "android", "status": "simulated", "lived_days_30": 9,
                        "markers": {"nights": true, "moves": false}},
                       {"platform": "ios", "status": "confirmed", "lived_days_30": 21, "markers": {"nights": "x"}}],
            "avatars": [{"avatar_id": "a0", "journal_days_30": 14, "level": "verified"},
                        {"avatar_id": "ghost", "journal_days_30": 2, "level": "trusted", "limited": true}]
        })")
                         .arg(sharing)
                         .toUtf8()
                         .constData());
    }
    QStringList lines;
};

TEST_F(YourStandingScreenTest, ABackendThatDoesNotKnowTheStandingShowsTheErrorAndTryAgainLoadsIt) {
    // Nothing routed: every request answers 404, as a backend without the standing does.
    show(kStandingQml);
    ASSERT_TRUE(settled([&] { return visible("standingError"); }));
    // A refusal is not a connection problem: the words say what answered.
    EXPECT_EQ(text("standingErrorText"), "We couldn't load your standing. The server does not offer this.");
    EXPECT_FALSE(visible("standingContent"));
    EXPECT_TRUE(printedLine("[standing] could not load: HTTP 404"));

    // The embedded backend's "not served here" says it needs the online service.
    server.route("GET", YourStandingModel::kReachPath)
        .json(404, QVariantMap{{"error", QString(YourStandingModel::kReachPath) +
                                             " is not served by Quillmere on this computer"}});
    tap("standingRetry");
    ASSERT_TRUE(settled([&] {
        return text("standingErrorText") == "We couldn't load your standing. Quillmere on this computer does not "
                                            "offer this: it needs the online service.";
    })) << text("standingErrorText").toStdString();
    EXPECT_FALSE(text("standingErrorText").contains("Check your connection"));
    test::shootLightAndDark(*harness, "your-standing-error", &clock);
    server.clearRoutes();

    server.route("GET", YourStandingModel::kReachPath).json(200, QVariantMap{});
    tap("standingRetry");
    ASSERT_TRUE(settled([&] { return visible("standingContent"); }));
    EXPECT_EQ(text("standingRealPersonLabel"), "Not yet");
    // The headed cards in their order; without an allowance there is no allowance card.
    EXPECT_EQ(texts("standingCardHeading"), (QStringList{"Real person", "How we know", "Your avatars"}));
    const QFont heading = harness->find("standingCardHeading")->property("font").value<QFont>();
    EXPECT_EQ(heading.pixelSize(), 14);
    EXPECT_NEAR(heading.letterSpacing(), 1.2, 0.02); // Qt keeps it in 64ths of a pixel
    EXPECT_TRUE(visible("standingTurnOnCard"));
    EXPECT_FALSE(visible("standingSharingOnCard"));
    EXPECT_TRUE(visible("standingNoPhones"));
    EXPECT_TRUE(texts("standingMarkerLabel").isEmpty());
    EXPECT_TRUE(visible("standingNoAvatars"));
    EXPECT_FALSE(visible("standingRestriction")) << "the moderation answered 404";
    EXPECT_FALSE(visible("standingAllowance"));
    EXPECT_TRUE(printedLine("[standing] could not load moderation: HTTP 404"));
    expectNoWarnings();
}

TEST_F(YourStandingScreenTest, AFullStandingWithARestrictionAndAnAllowance) {
    putDoc("users/" + uid + "/avatars/a0", {{"name", "Ada"}});
    putDoc("users/" + uid, {{"currentAvatar", QVariantMap{{"id", "a0"}, {"name", "Ada"}}}});
    server.route("GET", YourStandingModel::kReachPath).json(200, standingAnswer("balanced"));
    server.route("GET", YourStandingModel::kModerationPath)
        .json(200, parse(R"({"state": " Suspended", "reason_text": "spam reports", "level": "new",
                            "allowance": {"post": {"used": 2, "limit": 5}, "comment": {"used": 0, "limit": 1},
                                          "story": {"used": 0}}})"));
    show(kStandingQml);
    ASSERT_TRUE(settled([&] { return visible("standingContent"); }));
    EXPECT_EQ(server.requestsTo(YourStandingModel::kModerationPath).first().queryValue("avatar_id"), "a0");
    EXPECT_EQ(text("standingRestrictionText"),
              "This account is suspended. Until it's lifted you can't post, comment or publish. (spam reports)");
    EXPECT_EQ(text("standingRealPersonLabel"), "Building — keep your phone with you");
    EXPECT_TRUE(visible("standingSharingOnCard"));
    EXPECT_FALSE(visible("standingTurnOnCard"));
    EXPECT_EQ(text("standingAllowanceLine"), "2 of 5 posts · 0 of 1 comment");
    EXPECT_EQ(text("standingAllowanceNote"), "It grows once you're verified.");
    EXPECT_EQ(texts("standingMarkerLabel"), QStringList({"Nights at home", "A day that moves"}));
    EXPECT_EQ(texts("standingPhoneName"), QStringList({"Android phone", "iPhone"}));
    EXPECT_EQ(texts("standingPhoneStatus"), QStringList({"Simulated location detected", "Confirmed"}));
    EXPECT_EQ(texts("standingTickMark"), QStringList({"✓", "✗", "—", "—"}));
    EXPECT_EQ(texts("standingPhoneLived"), QStringList({"Lived days this month: 9", "Lived days this month: 21"}));
    EXPECT_EQ(texts("standingAvatarName"), QStringList({"Ada", "ghost"})) << "an unknown avatar shows its id";
    EXPECT_EQ(texts("standingAvatarBadge"),
              QStringList({"Verified", "Limited — people reported recent posts as spam"}));
    // Each avatar's picture is cut to a circle.
    EXPECT_LT(harness->find("standingAvatarPicture")->property("radius").toReal(), 0);
    test::shootLightAndDark(*harness, "your-standing-full", &clock);

    // A reload that fails keeps what is shown.
    server.route("GET", YourStandingModel::kReachPath).json(503, QVariantMap{});
    run(model()->loadTask());
    EXPECT_TRUE(model()->error());
    EXPECT_TRUE(visible("standingContent"));
    EXPECT_FALSE(visible("standingError"));
    EXPECT_EQ(text("standingAllowanceLine"), "2 of 5 posts · 0 of 1 comment");
    expectNoWarnings();
}

TEST_F(YourStandingScreenTest, TurningSharingOnReloadsAndAFailureSaysSo) {
    server.route("GET", YourStandingModel::kReachPath)
        .json(200, standingAnswer("off"))
        .json(200, standingAnswer("balanced"));
    server.route("POST", LocationSharing::kEnablePath).json(500, QVariantMap{}).json(200, QVariantMap{});
    show(kStandingQml);
    ASSERT_TRUE(settled([&] { return visible("standingTurnOnCard"); }));
    QSignalSpy notices(model(), &YourStandingModel::noticed);

    tap("standingTurnOn");
    ASSERT_TRUE(settled([&] { return notices.size() == 1; }));
    EXPECT_EQ(notices[0], (QVariantList{"error", "Couldn't turn on location sharing. Please try again."}));
    ASSERT_TRUE(settled([&] { return !model()->busy(); }));
    EXPECT_TRUE(visible("standingTurnOnCard")) << "the card stays until a turn succeeds";
    EXPECT_EQ(server.requestsTo(YourStandingModel::kReachPath).size(), 1);

    tap("standingTurnOn");
    ASSERT_TRUE(settled([&] { return visible("standingSharingOnCard"); }));
    EXPECT_EQ(notices[1], (QVariantList{"success", "Location sharing is on."}));
    EXPECT_EQ(server.requestsTo(LocationSharing::kEnablePath).last().jsonMap().value("granularity"), "balanced");
    EXPECT_EQ(server.requestsTo(YourStandingModel::kReachPath).size(), 2);
    ASSERT_TRUE(settled([&] { return !model()->busy(); }));

    // A second turn while one runs starts nothing.
    server.route("PUT", LocationSharing::kPrefsPath).json(200, QVariantMap{}).delayed(300);
    model()->turnOffLocationSharing();
    // While the turn runs the card's "Turn off" has no action, so it is disabled.
    EXPECT_TRUE(model()->busy());
    EXPECT_DOUBLE_EQ(harness->find("standingTurnOff")->opacity(), 0.4);
    model()->turnOffLocationSharing();
    model()->turnOnLocationSharing();
    ASSERT_TRUE(settled([&] { return !model()->busy(); }));
    EXPECT_EQ(server.requestsTo(LocationSharing::kPrefsPath).size(), 1);
    EXPECT_EQ(server.requestsTo(LocationSharing::kEnablePath).size(), 2);
    expectNoWarnings();
}

TEST_F(YourStandingScreenTest, TurningSharingOffAsksFirst) {
    server.route("GET", YourStandingModel::kReachPath)
        .json(200, standingAnswer("balanced"))
        .json(200, standingAnswer("off"));
    server.route("PUT", LocationSharing::kPrefsPath).json(200, QVariantMap{});
    show(kStandingQml);
    ASSERT_TRUE(settled([&] { return visible("standingSharingOnCard"); }));
    QSignalSpy notices(model(), &YourStandingModel::noticed);

    tap("standingTurnOff");
    ASSERT_TRUE(settled([&] { return visible("standingKeepSharing"); }));
    test::shootLightAndDark(*harness, "your-standing-turn-off", &clock);
    tap("standingKeepSharing");
    ASSERT_TRUE(settled([&] { return !visible("standingKeepSharing"); }));
    EXPECT_TRUE(server.requestsTo(LocationSharing::kPrefsPath).isEmpty()) << "keep sharing asks nothing";

    tap("standingTurnOff");
    ASSERT_TRUE(settled([&] { return visible("standingConfirmTurnOff"); }));
    tap("standingConfirmTurnOff");
    ASSERT_TRUE(settled([&] { return visible("standingTurnOnCard"); }));
    EXPECT_EQ(server.requestsTo(LocationSharing::kPrefsPath).first().jsonMap().value("granularity"), "off");
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0], (QVariantList{"success", "Location sharing is off."}));
    expectNoWarnings();
}

} // namespace
