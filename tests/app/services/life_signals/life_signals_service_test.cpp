// The life signals on this desktop: no source, no health data, activity recognition
// off; and the rules of the usage window and of the contacts digest.

#include "services/life_signals/life_signals_service.h"

#include "platform/kv/preferences_store.h"
#include "platform/platform.h"
#include "services/health/health_service.h"
#include "services/life_signals/context_signals_service.h"
#include "support/scoped_time_zone.h"
#include "support/store_test.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace qm;

namespace {

class LifeSignalsTest : public test::StoreTest {
protected:
    test::ScopedTimeZone zone{"Europe/Berlin"};
};

TEST_F(LifeSignalsTest, TheDesktopOffersNoSourceNoHealthDataAndNoActivityRecognition) {
    EXPECT_TRUE(LifeSignalsService::instance().sources().isEmpty());
    EXPECT_FALSE(run(LifeSignalsService::instance().isOn(LifeSource::Contacts)));
    platform::Platform::instance().preferences().setBool("ctx_ar_enabled", true);
    EXPECT_FALSE(ContextSignalsService::isActivityRecognitionEnabled());
    EXPECT_FALSE(HealthService::isAvailable());
    EXPECT_EQ(run(HealthService::refresh(true)), std::nullopt);
    EXPECT_EQ(HealthService::cached(), std::nullopt);
    EXPECT_EQ(run(HealthService::requestAuthorization()), HealthPermission::Unavailable);
    EXPECT_FALSE(run(HealthBackground::start()));

    EXPECT_FALSE(run(ContextSignalsService::requestHealth()));
    EXPECT_EQ(platform::Platform::instance().preferences().getBool("ctx_health_auto_asked"), true)
        << "the question counts as handled";
}

TEST_F(LifeSignalsTest, TheContactsDigestKeepsWhatIsWorthRemembering) {
    const QString longName = QString(60, QLatin1Char('n'));
    const QVariantList raw{
        QVariantMap{{"name", "Sam"}, {"birthday", "1990-05-17"}},
        QVariantMap{{"name", "Sam "}, {"starred", true}},
        QVariantMap{{"name", "Ann"}, {"birthday", "1990-5-17"}},
        QVariantMap{{"name", "Bea"}, {"anniversary", "--05-17"}},
        QVariantMap{{"name", longName}, {"starred", true}},
        QVariantMap{{"name", "  "}, {"starred", true}},
        "not a contact",
    };
    const QList<QVariantMap> entries = ContactsDigest::normalise(raw);
    ASSERT_EQ(entries.size(), 3) << "Ann's birthday has a one-digit month";
    EXPECT_EQ(entries[0], (QVariantMap{{"name", "Bea"}, {"anniversary", "--05-17"}}));
    EXPECT_EQ(entries[1], (QVariantMap{{"name", "Sam"}, {"birthday", "1990-05-17"}, {"starred", true}}));
    EXPECT_EQ(entries[2].value("name").toString(), longName.left(40));

    QVariantList many;
    for (int i = 0; i < 800; ++i)
        many.append(QVariantMap{{"name", QStringLiteral("c%1").arg(i, 3, 10, QLatin1Char('0'))}, {"starred", true}});
    const QList<QVariantMap> capped = ContactsDigest::normalise(many);
    ASSERT_EQ(capped.size(), 500);
    EXPECT_EQ(capped.last().value("name"), "c499");

    const QString fp = ContactsDigest::fingerprint(entries);
    EXPECT_NE(fp, ContactsDigest::fingerprint(entries.mid(1)));
    const qint64 now = 10 * ContactsDigest::kWeekMs;
    EXPECT_TRUE(ContactsDigest::shouldSend(fp, std::nullopt, std::nullopt, now)) << "never sent";
    EXPECT_FALSE(ContactsDigest::shouldSend(fp, fp, now - 2 * ContactsDigest::kWeekMs, now)) << "unchanged";
    EXPECT_FALSE(ContactsDigest::shouldSend(fp, QString("other"), now - 1000, now)) << "within the week";
    EXPECT_TRUE(ContactsDigest::shouldSend(fp, QString("other"), now - ContactsDigest::kWeekMs, now));

    const QVariantMap event =
        ContactsDigest::event(entries, QDateTime(QDate(2026, 3, 10), QTime(9, 5, 7), Qt::LocalTime));
    EXPECT_EQ(event.value("type"), "contacts");
    EXPECT_EQ(event.value("occurred_at"), "2026-03-10T09:05:07+01:00");
    EXPECT_EQ(event.value("contacts").toList().size(), 3);
}

TEST_F(LifeSignalsTest, TheFingerprintIsFnv1aOfTheCompactJson) {
    // FNV-1a of "[]" and of one entry, computed by hand from the algorithm.
    auto fnv = [](const QByteArray &bytes) {
        quint32 h = 0x811c9dc5u;
        for (const char c : bytes) {
            h ^= static_cast<unsigned char>(c);
            h *= 16777619u;
        }
        return QString::number(h, 16);
    };
    EXPECT_EQ(ContactsDigest::fingerprint({}), fnv("[]"));
    EXPECT_EQ(ContactsDigest::fingerprint({QVariantMap{{"starred", true},
                                                       {"name", "Zoë"},
                                                       {"birthday", "-"
                                                                    "-01-02"}}}),
              fnv(QString("[{\"name\":\"Zoë\",\"birthday\":\"--01-02\",\"starred\":true}]").toUtf8()));
}

TEST_F(LifeSignalsTest, TheHealthQuestionIsMarkedAtStartOnlyAfterTheFirstRun) {
    auto &prefs = platform::Platform::instance().preferences();
    prefs.remove("ctx_health_auto_asked");
    ContextSignalsService::started = false;
    run(ContextSignalsService::init());
    EXPECT_FALSE(prefs.containsKey("ctx_health_auto_asked")) << "never asked before the first run is done";
    prefs.setBool("onboardingComplete", true);
    ContextSignalsService::started = false;
    run(ContextSignalsService::init());
    EXPECT_EQ(prefs.getBool("ctx_health_auto_asked"), true);
    ContextSignalsService::started = false;
}

} // namespace
