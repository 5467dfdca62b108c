// The person's location consent, the trail wipe and the sharing switch, on the
// embedded stores and a scripted backend.

#include "services/location/location_service.h"
#include "services/location/location_sharing.h"

#include "core/api_client.h"
#include "foundation/async.h"
#include "foundation/diagnostics.h"
#include "platform/documents/document_store.h"
#include "platform/kv/preferences_store.h"
#include "platform/kv/settings_box.h"
#include "platform/platform.h"
#include "services/life_track/life_track_service.h"
#include "support/fake_http_server.h"
#include "support/store_test.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

class LocationConsentTest : public test::StoreTest {
protected:
    void SetUp() override { uid = signIn(test::currentTestName().toLower() + "@example.com"); }
    void TearDown() override {
        ApiClient::setEmbeddedBaseUrl(QString());
        signOutIfSignedIn();
        StoreTest::TearDown();
    }
    platform::DocumentStore &store() { return platform::Platform::instance().documents(); }
    QVariantMap userDoc() { return run(store().get(platform::DocumentStore::doc("users/" + uid))).data; }
    QString uid;
    test::FakeHttpServer server;
};

TEST_F(LocationConsentTest, TheStoredModeReadsBackLeniently) {
    const QList<std::pair<QString, LocationConsent>> rows{{"  Precise ", LocationConsent::Precise},
                                                          {"OFF", LocationConsent::Off},
                                                          {"coarse", LocationConsent::Approximate},
                                                          {"", LocationConsent::Approximate}};
    for (const auto &[stored, consent] : rows) {
        platform::Platform::instance().preferences().setString(LocationService::kConsentKey, stored);
        EXPECT_EQ(run(LocationService::getConsent()), consent) << stored.toStdString();
    }
    EXPECT_EQ(LocationConsents::parse(std::nullopt), LocationConsent::Approximate);
}

TEST_F(LocationConsentTest, ConsentIsMirroredAndOffRemovesTheLastLocation) {
    run(store().set(platform::DocumentStore::doc("users/" + uid),
                    {{"last_location", QVariantMap{{"latitude", 52.5}, {"longitude", 13.4}}},
                     {"data_consent", QVariantMap{{"other", "kept"}}}}));
    run(LocationService::setConsent(LocationConsent::Precise));
    EXPECT_EQ(userDoc().value("data_consent").toMap(), (QVariantMap{{"other", "kept"}, {"location_mode", "precise"}}));
    EXPECT_TRUE(userDoc().contains("last_location"));
    run(LocationService::setConsent(LocationConsent::Off));
    EXPECT_EQ(userDoc().value("data_consent").toMap().value("location_mode"), "off");
    EXPECT_FALSE(userDoc().contains("last_location"));
    EXPECT_EQ(run(LocationService::getConsent()), LocationConsent::Off);

    run(platform::Platform::instance().auth().signOut());
    run(LocationService::setConsent(LocationConsent::Precise));
    EXPECT_EQ(platform::Platform::instance().preferences().getString(LocationService::kConsentKey), QString("precise"));
}

TEST_F(LocationConsentTest, WipingTheTrailDeletesEveryDayAndTheLastLocation) {
    run(store().set(platform::DocumentStore::doc("users/" + uid),
                    {{"last_location", QVariantMap{{"latitude", 1.0}, {"longitude", 2.0}}}}));
    for (const char *day : {"2026-03-08", "2026-03-09"})
        run(store().set(platform::DocumentStore::doc("users/" + uid + "/location_trail/" + day), {{"n", 1}}));
    EXPECT_EQ(run(LocationService::wipeTrail()), 2);
    EXPECT_TRUE(run(store().query(platform::DocumentStore::collection("users/" + uid + "/location_trail"))).empty());
    EXPECT_FALSE(userDoc().contains("last_location"));
    run(store().set(platform::DocumentStore::doc("users/" + uid), {{"last_location", QVariantMap{{"latitude", 1.0}}}}));
    EXPECT_EQ(run(LocationService::wipeTrail()), 0) << "an empty trail";
    EXPECT_FALSE(userDoc().contains("last_location"));
    run(platform::Platform::instance().auth().signOut());
    EXPECT_EQ(run(LocationService::wipeTrail()), 0);
}

TEST_F(LocationConsentTest, TheSharingSwitch) {
    server.route("POST", LocationSharing::kEnablePath).json(200, QVariantMap{});
    server.route("PUT", LocationSharing::kPrefsPath).json(500, QVariantMap{}).json(200, QVariantMap{});
    ApiClient::setEmbeddedBaseUrl(server.baseUrl());
    EXPECT_EQ(run(LocationSharing::turnOn()), LocationSharingResult::On);
    EXPECT_EQ(server.requestsTo(LocationSharing::kEnablePath).first().jsonMap().value("granularity"), "balanced");
    EXPECT_FALSE(run(LocationSharing::turnOff())) << "500";
    EXPECT_TRUE(run(LocationSharing::turnOff()));
    EXPECT_EQ(server.requestsTo(LocationSharing::kPrefsPath).last().jsonMap().value("granularity"), "off");
    EXPECT_FALSE(run(LocationSharing::openPhoneSettings()));
    run(platform::Platform::instance().auth().signOut());
    EXPECT_EQ(run(LocationSharing::turnOn()), LocationSharingResult::Failed);
    EXPECT_EQ(server.requestsTo(LocationSharing::kEnablePath).size(), 1) << "no request while signed out";
}

TEST_F(LocationConsentTest, RefusedSharingCallsAreLoggedEvenWhenTheAccountChangedMeanwhile) {
    QStringList printed;
    log::setPrintSink([&printed](const QString &line) {
        if (line.startsWith("[location-sharing]"))
            printed << line;
    });
    server.route("PUT", LocationSharing::kPrefsPath).json(500, QVariantMap{});
    // The person signs out while the enable request is under way, and the backend refuses it.
    server.route("POST", LocationSharing::kEnablePath).handle([](const test::RecordedRequest &) {
        spawn(platform::Platform::instance().auth().signOut());
        return test::Response::json(500, QVariantMap{});
    });
    ApiClient::setEmbeddedBaseUrl(server.baseUrl());
    EXPECT_FALSE(run(LocationSharing::turnOff()));
    EXPECT_EQ(run(LocationSharing::turnOn()), LocationSharingResult::Failed);
    log::setPrintSink({});
    EXPECT_EQ(printed,
              (QStringList{"[location-sharing] off refused: HTTP 500", "[location-sharing] enable refused: HTTP 500"}));
}

TEST_F(LocationConsentTest, TheLifeTrackNeverStartsHereButKeepsItsDeviceIdAndBuffer) {
    LifeTrackService &track = LifeTrackService::instance();
    run(track.start());
    EXPECT_FALSE(track.isStarted());
    EXPECT_EQ(LocationHealth::check(), LocationIssue::None);
    const QString id = track.deviceId();
    EXPECT_TRUE(id.startsWith("linux-"));
    EXPECT_EQ(track.deviceId(), id);
    EXPECT_EQ(platform::Platform::instance().preferences().getString(LifeTrackService::kDeviceIdKey), id);

    LifeTrackBuffer buffer;
    const QDateTime t0 = clock.now();
    for (int i = 0; i < LifeTrackBuffer::kMax + 3; ++i)
        buffer.add(TrackPoint{t0.addSecs(i), 1, 2, 5});
    EXPECT_EQ(buffer.size(), LifeTrackBuffer::kMax) << "the oldest are dropped";
    EXPECT_EQ(buffer.peekBatch().size(), LifeTrackBuffer::kBatch);
    EXPECT_EQ(buffer.peekBatch().first().t, t0.addSecs(3));
    buffer.commit(-1);
    EXPECT_EQ(buffer.size(), LifeTrackBuffer::kMax);
    buffer.commit(LifeTrackBuffer::kBatch);
    EXPECT_EQ(buffer.size(), LifeTrackBuffer::kMax - LifeTrackBuffer::kBatch);
    EXPECT_EQ(buffer.newest()->t, t0.addSecs(LifeTrackBuffer::kMax + 2));
    EXPECT_EQ(LifeTrackBuffer::newestOf({}), std::nullopt);
    EXPECT_EQ((TrackPoint{t0, 1.5, 2.5, 10, true}.toJson()),
              (QVariantMap{
                  {"t", "2026-01-01T00:00:00.000Z"}, {"lat", 1.5}, {"lng", 2.5}, {"acc_m", 10.0}, {"mocked", true}}));
    EXPECT_FALSE(TrackPoint{t0}.toJson().contains("mocked"));
}

} // namespace

TEST_F(LocationConsentTest, AStoredLocationIsFreshForFifteenMinutes) {
    const QDateTime taken(QDate(2026, 3, 4), QTime(9, 0), Qt::UTC);
    clock.setNow(taken);
    auto box = std::make_shared<platform::FileSettingsBox>(dir.path());
    platform::Platform::instance().setSettings(box);
    EXPECT_EQ(run(LocationService::freshLocation()), std::nullopt); // the box is not open yet
    run(box->open());
    EXPECT_EQ(run(LocationService::freshLocation()), std::nullopt); // nothing stored
    box->put("user_current_location", "52.52,13.40");
    EXPECT_EQ(run(LocationService::freshLocation()), std::nullopt); // no time taken
    box->put("user_current_location_at", "not a time");
    EXPECT_EQ(run(LocationService::freshLocation()), std::nullopt);
    box->put("user_current_location_at", taken.toString(Qt::ISODateWithMs));
    // The preferences store is not where this location is kept.
    platform::Platform::instance().preferences().setString("user_current_location", "1,2");
    const QList<std::pair<qint64, bool>> rows{{-60, true},          {0, true},       {14 * 60, true}, {15 * 60, true},
                                              {15 * 60 + 1, false}, {16 * 60, false}};
    for (const auto &[seconds, fresh] : rows) {
        clock.setNow(taken.addSecs(seconds));
        EXPECT_EQ(run(LocationService::freshLocation()), fresh ? std::optional<QString>("52.52,13.40") : std::nullopt)
            << seconds;
    }
    box->put("user_current_location", 52.5); // not text
    clock.setNow(taken);
    EXPECT_EQ(run(LocationService::freshLocation()), std::nullopt);
    box->put("user_current_location", "");
    EXPECT_EQ(run(LocationService::freshLocation()), std::nullopt);
}

TEST_F(LocationConsentTest, SignInBookkeepingStampsTheLastLoginOfAnExistingUserDocument) {
    // Without a user document nothing is created.
    run(LocationService::updateUserLocation());
    EXPECT_FALSE(run(store().get(platform::DocumentStore::doc("users/" + uid))).exists);
    EXPECT_FALSE(LocationService::updateInFlight);

    run(store().set(platform::DocumentStore::doc("users/" + uid), {{"name", "Ann"}}));
    run(LocationService::updateUserLocation());
    const QVariantMap doc = userDoc();
    EXPECT_EQ(doc.value("name"), "Ann");
    EXPECT_TRUE(doc.value("last_login").isValid()) << doc.keys().join(',').toStdString();
    EXPECT_FALSE(LocationService::updateInFlight);

    // Signed out: nothing is written.
    run(platform::Platform::instance().auth().signOut());
    run(store().set(platform::DocumentStore::doc("users/" + uid), {{"name", "Ann"}}));
    run(LocationService::updateUserLocation());
    EXPECT_FALSE(userDoc().contains("last_login"));
}
