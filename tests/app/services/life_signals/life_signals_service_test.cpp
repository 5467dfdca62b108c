// The life signals on this desktop: no source, no health data, activity recognition
// off; and the rules of the usage window and of the contacts digest.

#include "services/life_signals/life_signals_service.h"

#include "foundation/method_channel.h"
#include "foundation/services.h"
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
    const QList<ContactEntry> entries = ContactsDigest::normalise(raw);
    ASSERT_EQ(entries.size(), 3) << "Ann's birthday has a one-digit month";
    EXPECT_EQ(entries[0].fields, (QVariantMap{{"name", "Bea"}, {"anniversary", "--05-17"}}));
    EXPECT_EQ(entries[1].fields, (QVariantMap{{"name", "Sam"}, {"birthday", "1990-05-17"}, {"starred", true}}));
    EXPECT_EQ(entries[1].keys, QStringList({"name", "birthday", "starred"}));
    EXPECT_EQ(entries[2].fields.value("name").toString(), longName.left(40));

    QVariantList many;
    for (int i = 0; i < 800; ++i)
        many.append(QVariantMap{{"name", QStringLiteral("c%1").arg(i, 3, 10, QLatin1Char('0'))}, {"starred", true}});
    const QList<ContactEntry> capped = ContactsDigest::normalise(many);
    ASSERT_EQ(capped.size(), 500);
    EXPECT_EQ(capped.last().fields.value("name"), "c499");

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
    ContactEntry zoe;
    zoe.set("name", "Zoë");
    zoe.set("birthday", "--01-02");
    zoe.set("starred", true);
    EXPECT_EQ(ContactsDigest::fingerprint({zoe}),
              fnv(QString("[{\"name\":\"Zoë\",\"birthday\":\"--01-02\",\"starred\":true}]").toUtf8()));
}

// Each entry's keys go into the digest in the order the contacts first set them: the
// same fields set in another order digest differently.
TEST_F(LifeSignalsTest, TheFingerprintKeepsTheOrderTheKeysWereFirstSet) {
    auto fnv = [](const QByteArray &bytes) {
        quint32 h = 0x811c9dc5u;
        for (const char c : bytes) {
            h ^= static_cast<unsigned char>(c);
            h *= 16777619u;
        }
        return QString::number(h, 16);
    };
    struct Case {
        const char *what;
        QVariantList raw;
        QStringList keys;
        QByteArray json;
    };
    const QList<Case> cases{
        {"starred first, the birthday later",
         {QVariantMap{{"name", "Sam"}, {"starred", true}}, QVariantMap{{"name", "Sam"}, {"birthday", "1990-05-17"}}},
         {"name", "starred", "birthday"},
         R"([{"name":"Sam","starred":true,"birthday":"1990-05-17"}])"},
        {"the birthday first, starred later",
         {QVariantMap{{"name", "Sam"}, {"birthday", "1990-05-17"}}, QVariantMap{{"name", "Sam"}, {"starred", true}}},
         {"name", "birthday", "starred"},
         R"([{"name":"Sam","birthday":"1990-05-17","starred":true}])"},
        {"an anniversary, then a birthday replaced later",
         {QVariantMap{{"name", "Bea"}, {"anniversary", "--06-01"}},
          QVariantMap{{"name", "Bea"}, {"birthday", "1980-01-01"}},
          QVariantMap{{"name", "Bea"}, {"birthday", "1981-02-02"}, {"starred", true}}},
         {"name", "anniversary", "birthday", "starred"},
         R"([{"name":"Bea","anniversary":"--06-01","birthday":"1981-02-02","starred":true}])"},
    };
    QStringList prints;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QList<ContactEntry> entries = ContactsDigest::normalise(c.raw);
        ASSERT_EQ(entries.size(), 1);
        EXPECT_EQ(entries[0].keys, c.keys);
        EXPECT_EQ(ContactsDigest::fingerprint(entries), fnv(c.json));
        prints << ContactsDigest::fingerprint(entries);
    }
    EXPECT_NE(prints[0], prints[1]) << "the same fields, set in another order";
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

namespace {

// A platform with sources: the given ones, a channel handler that answers from the
// test's lists, and the events the service would post.
class LifeSignalsSourcesTest : public test::StoreTest {
protected:
    // 10 March 2026, 09:00 in Berlin.
    LifeSignalsSourcesTest() : StoreTest(QDateTime(QDate(2026, 3, 10), QTime(8, 0), Qt::UTC)) {}
    void SetUp() override {
        // What earlier tests of this process left in the preferences.
        for (const QString &key : prefs().keys())
            if (key.startsWith("ls_") || key == "ctx_ar_enabled")
                prefs().remove(key);
        messenger.setHandler(LifeSignalsService::kChannel, [this](const MethodCall &call) {
            calls << call.method;
            arguments << call.argument;
            if (call.method == "contactsStatus")
                return MethodResult::success(contactsStatus);
            if (call.method == "readContacts")
                return MethodResult::success(contacts);
            if (call.method == "appUsage")
                return MethodResult::success(appUsage);
            if (call.method == "screenEvents")
                return MethodResult::success(screenEvents);
            return MethodResult::notImplemented();
        });
        service().setMessenger(&messenger);
        service().setPoster([this](QVariantMap event) -> QCoro::Task<void> {
            posted << event;
            co_return;
        });
    }
    LifeSignalsService &service() { return LifeSignalsService::instance(); }
    platform::PreferencesStore &prefs() { return platform::Platform::instance().preferences(); }
    qsizetype callsOf(const QString &method) const { return calls.count(method); }
    test::ScopedTimeZone zone{"Europe/Berlin"};
    ScopedService<LifeSignalsService> scoped;
    Messenger messenger;
    QStringList calls;
    QVariantList arguments;
    QList<QVariantMap> posted;
    QString contactsStatus = "granted";
    QVariantList contacts{QVariantMap{{"name", "Sam"}, {"birthday", "1990-05-17"}}};
    QVariantList appUsage;
    QVariantList screenEvents;
};

TEST_F(LifeSignalsSourcesTest, WithoutASourceAResumeReadsAndSendsNothing) {
    prefs().setBool("ls_on_contacts", true);
    prefs().setBool("ls_on_usage", true);
    run(service().onResume());
    run(service().maybeSendContacts());
    run(service().maybeSendDaily());
    EXPECT_TRUE(calls.isEmpty()) << calls.join(", ").toStdString();
    EXPECT_TRUE(posted.isEmpty());
}

TEST_F(LifeSignalsSourcesTest, TheContactsDigestIsReadOnceADayAndSentWhenChangedAtMostWeekly) {
    service().setSources({LifeSource::Contacts});
    run(service().maybeSendContacts());
    EXPECT_EQ(callsOf("readContacts"), 0) << "not switched on";
    prefs().setBool("ls_on_contacts", true);
    contactsStatus = "denied";
    run(service().maybeSendContacts());
    EXPECT_EQ(callsOf("readContacts"), 0) << "no access";

    contactsStatus = "granted";
    run(service().onResume());
    test::settle();
    ASSERT_EQ(posted.size(), 1);
    EXPECT_EQ(posted[0].value("type"), "contacts");
    EXPECT_EQ(posted[0].value("occurred_at"), "2026-03-10T09:00:00+01:00");
    EXPECT_EQ(posted[0].value("contacts").toList(),
              (QVariantList{QVariantMap{{"name", "Sam"}, {"birthday", "1990-05-17"}}}));
    const qint64 sentAt = clock.now().toMSecsSinceEpoch();
    EXPECT_EQ(prefs().getInt("ls_contacts_sent_at"), sentAt);
    EXPECT_EQ(prefs().getString("ls_contacts_fp"), ContactsDigest::fingerprint(ContactsDigest::normalise(contacts)));

    struct Step {
        qint64 advanceMs;
        qsizetype reads;
        qsizetype sent;
        const char *why;
    };
    const qint64 day = LifeSignalsService::kDayMs;
    const Step steps[] = {
        {3600'000, 1, 1, "changed, but the week since the send is not over: not even read"},
        {6 * day, 1, 1, "6 days and an hour"},
        {day, 2, 2, "7 days and an hour: read, changed, sent"},
        {8 * day, 3, 2, "unchanged: read but never sent again"},
        {day / 2, 3, 2, "read at most once a day"},
        {day / 2, 4, 2, "a day after the last read"},
    };
    contacts.append(QVariantMap{{"name", "Kim"}, {"starred", true}});
    for (const Step &step : steps) {
        clock.advance(step.advanceMs);
        run(service().maybeSendContacts());
        EXPECT_EQ(callsOf("readContacts"), step.reads) << step.why;
        EXPECT_EQ(posted.size(), step.sent) << step.why;
    }
    EXPECT_EQ(posted.last().value("contacts").toList().size(), 2);
}

TEST_F(LifeSignalsSourcesTest, AnEmptyFirstDigestIsNeverSentButTheDaysLookCounts) {
    service().setSources({LifeSource::Contacts});
    prefs().setBool("ls_on_contacts", true);
    contacts = {QVariantMap{{"name", "No day to remember"}}};
    run(service().maybeSendContacts());
    EXPECT_EQ(callsOf("readContacts"), 1);
    EXPECT_TRUE(posted.isEmpty());
    EXPECT_EQ(prefs().getInt("ls_contacts_checked_at"), clock.now().toMSecsSinceEpoch());
    EXPECT_FALSE(prefs().containsKey("ls_contacts_sent_at"));
    run(service().maybeSendContacts());
    EXPECT_EQ(callsOf("readContacts"), 2) << "before the first send there is no daily limit";
}

TEST_F(LifeSignalsSourcesTest, TheDailySummaryReportsTheLastCompleteDayOnce) {
    service().setSources({LifeSource::Usage});
    prefs().setBool("ls_on_usage", true);
    const QDateTime start(QDate(2026, 3, 9), QTime(4, 0), Qt::LocalTime);
    appUsage = {QVariantMap{{"label", "Editor"}, {"ms", 600'000}}, QVariantMap{{"ms", 5}}, "skipped",
                QVariantMap{{"label", 7}, {"ms", 120'000.9}}};
    screenEvents = {QVariantList{start.addSecs(3600).toMSecsSinceEpoch(), 1},
                    QVariantList{start.addSecs(3600 + 1800).toMSecsSinceEpoch(), 0}, QVariantList{1}, "skipped"};
    run(service().maybeSendDaily());
    ASSERT_EQ(posted.size(), 1);
    const QVariantMap event = posted.first();
    EXPECT_EQ(event.value("type"), "usage");
    EXPECT_EQ(event.value("date"), "2026-03-09");
    EXPECT_EQ(event.value("screen_min").toLongLong(), 30);
    EXPECT_EQ(event.value("first_use"), "05:00");
    EXPECT_EQ(event.value("top").toList().size(), 2) << "Editor and the app labelled 7";
    EXPECT_EQ(prefs().getString("ls_usage_last_date"), QString("2026-03-09"));
    const QVariantMap window = arguments.at(calls.indexOf("appUsage")).toMap();
    EXPECT_EQ(window.value("startMs").toLongLong(), start.toMSecsSinceEpoch());
    EXPECT_EQ(window.value("endMs").toLongLong(), start.addDays(1).toMSecsSinceEpoch());

    run(service().maybeSendDaily());
    EXPECT_EQ(posted.size(), 1);
    EXPECT_EQ(callsOf("appUsage"), 1) << "the day was reported";
    clock.advance(20 * 3600'000); // 05:00 on the 11th
    appUsage = {QVariantMap{{"label", "Mail"}, {"ms", 30'000}}};
    screenEvents = {};
    run(service().maybeSendDaily());
    EXPECT_EQ(posted.size(), 1) << "less than a minute: no event";
    EXPECT_EQ(prefs().getString("ls_usage_last_date"), QString("2026-03-10")) << "the day counts as done";
}

TEST_F(LifeSignalsSourcesTest, OneAccessAnswerSettlesEverySourceWaitingForIt) {
    service().setSources({LifeSource::Contacts, LifeSource::Usage});
    prefs().setBool("ls_on_contacts", true);
    prefs().setBool("ls_on_usage", true);
    EXPECT_FALSE(run(service().settleAccess())) << "nothing waits";
    contactsStatus = "denied";
    service().addPendingAccess(LifeSource::Contacts);
    service().addPendingAccess(LifeSource::Usage);
    EXPECT_FALSE(run(service().settleAccess()));
    EXPECT_EQ(prefs().getBool("ls_on_contacts"), false);
    EXPECT_EQ(prefs().getBool("ls_on_usage"), false);
    EXPECT_EQ(callsOf("contactsStatus"), 1) << "only the first pending source is asked";
    EXPECT_FALSE(run(service().settleAccess())) << "the list was emptied";

    contactsStatus = "granted";
    prefs().setBool("ls_on_usage", true);
    appUsage = {QVariantMap{{"label", "Editor"}, {"ms", 600'000}}};
    service().addPendingAccess(LifeSource::Contacts);
    EXPECT_TRUE(run(service().settleAccess()));
    test::settle();
    EXPECT_EQ(callsOf("appUsage"), 1) << "granted: the daily summary starts";
}

TEST_F(LifeSignalsSourcesTest, AFailingChannelMeansNoAccessAndASecondDigestWaitsForTheFirst) {
    service().setSources({LifeSource::Contacts, LifeSource::Travel});
    prefs().setBool("ls_on_contacts", true);
    prefs().setBool("ls_on_travel", true);
    prefs().setBool("ctx_ar_enabled", true);
    EXPECT_FALSE(run(service().isOn(LifeSource::Travel))) << "activity recognition is off here";
    messenger.removeHandler(LifeSignalsService::kChannel);
    EXPECT_FALSE(run(service().hasAccess(LifeSource::Contacts)));
    EXPECT_TRUE(run(service().hasAccess(LifeSource::Sleep)));

    messenger.setHandler(LifeSignalsService::kChannel, [this](const MethodCall &call) {
        calls << call.method;
        return call.method == "contactsStatus" ? MethodResult::success("granted") : MethodResult::success(contacts);
    });
    service().setPoster([this](QVariantMap event) -> QCoro::Task<void> {
        co_await qm::delay(1000);
        posted << event;
    });
    QCoro::Task<void> first = service().maybeSendContacts();
    run(service().maybeSendContacts());
    run(std::move(first));
    EXPECT_EQ(callsOf("readContacts"), 1);
    EXPECT_EQ(posted.size(), 1);
}

} // namespace
