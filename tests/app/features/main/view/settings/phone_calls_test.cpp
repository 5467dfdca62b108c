// The phone calls page: the number pattern, the website's refusal words, a page whose
// call settings cannot be had, the consent saved with the words shown, a number of its
// own proved by a texted code on a second sign-in, and refused where no text reaches it.
#include "features/main/view/settings/standing/phone_calls_model.h"

#include "app/features/notifications/screen_fixture.h"
#include "core/screen_requests.h"
#include "foundation/values.h"
#include "platform/auth/embedded_auth.h"
#include "platform/named_auth.h"
#include "platform/platform.h"
#include "support/test_accounts.h"

using namespace qm;

namespace {

const QByteArray kCallsQml = R"(
import QtQuick
import Quillmere

PhoneCallsScreen { width: 480; height: 900 }
)";

TEST(PhoneCallsNumberTest, NumbersNeedTheCountryCodeAndEightToFifteenDigits) {
    const QList<QPair<QString, bool>> cases = {
        {"+91 98765 43210", true},  {"+1 (555) 123-4567", true},
        {"+12345678", true},        {"+123456789012345", true},
        {"+1234567", false},        {"+1234567890123456", false},
        {"9876543210", false},      {"+0123456789", false},
        {"+91 98765 4321a", false}, {"", false},
    };
    for (const auto &[typed, valid] : cases)
        EXPECT_EQ(PhoneCallsModel::isValidNumber(typed), valid) << typed.toStdString();
    EXPECT_EQ(PhoneCallsModel::e164("+91 98765-432 (10)"), "+919876543210");
}

TEST(PhoneCallsNumberTest, RefusalsSpeakInTheWebsitesWords) {
    EXPECT_EQ(PhoneCallsModel::detail(R"({"data": {"detail": "Number already used"}})"), "Number already used");
    EXPECT_EQ(PhoneCallsModel::detail(R"({"statusMessage": "", "message": "ignored"})"),
              "Something went wrong. Please try again.");
    EXPECT_EQ(PhoneCallsModel::detail(R"({"message": "Try later"})"), "Try later");
    EXPECT_EQ(PhoneCallsModel::detail("not json"), "Something went wrong. Please try again.");
}

class PhoneCallsScreenTest : public test::CompanionScreenTest {
protected:
    void SetUp() override {
        CompanionScreenTest::SetUp();
        qputenv(ServerAddresses::kWebsiteEnvVar, server.baseUrl().toUtf8());
        screens::installNotices(
            {[this](const QString &m) { toasts << m; }, [this](const QString &m) { toasts << m; }, nullptr});
    }
    void TearDown() override {
        screens::installNotices({});
        qunsetenv(ServerAddresses::kWebsiteEnvVar);
        CompanionScreenTest::TearDown();
    }
    PhoneCallsModel *model() const { return harness->rootObject()->property("model").value<PhoneCallsModel *>(); }
    static QVariantMap record(bool hasNumber) {
        return {{"has_number", hasNumber},
                {"phone_masked", "+91 ••••• ••210"},
                {"signin_phone_masked", ""},
                {"service", hasNumber},
                {"promo", false},
                {"texts", QVariantMap{{"service", "Check-in calls"},
                                      {"promo", "News calls"},
                                      {"notice", "You can stop anytime."},
                                      {"version", "v3"}}}};
    }
    QStringList toasts;
};

TEST_F(PhoneCallsScreenTest, CallSettingsThatCannotBeHadOfferATry) {
    server.route("GET", "/api/calls/me")
        .json(404, QVariantMap{{"error", "not served"}})
        .json(503, QVariantMap{{"error", "busy"}})
        .json(200, record(false));
    show(kCallsQml, QSize(480, 900));
    ASSERT_TRUE(until([&] { return visible("callsError"); }));
    EXPECT_EQ(text("callsError"), "Phone calls are not available on this computer: no call service answers here.");
    test::shootLightAndDark(*harness, "phone-calls-error", &clock);
    tap("callsRetry");
    ASSERT_TRUE(until([&] { return text("callsError").startsWith("Your call settings could not be loaded."); }))
        << text("callsError").toStdString();
    tap("callsRetry");
    ASSERT_TRUE(until([&] { return visible("callsSetupCard"); }));
    EXPECT_FALSE(visible("callsError"));
    expectNoWarnings();
}

TEST_F(PhoneCallsScreenTest, AnOwnNumberIsCheckedAndCannotBeProvedHere) {
    server.route("GET", "/api/calls/me").json(200, record(false));
    show(kCallsQml, QSize(480, 900));
    ASSERT_TRUE(until([&] { return visible("callsSetupCard"); }));
    PhoneCallsModel *calls = model();
    calls->setNumberInput("+91 98765 43210");
    calls->submitNumber();
    EXPECT_EQ(calls->status(), "Tick at least one box first.");
    calls->setPromoBox(true);
    calls->setNumberInput("98765 43210");
    calls->submitNumber();
    EXPECT_EQ(calls->status(), "Enter your number with the country code, like +91 98765 43210.");
    calls->setNumberInput("+91 98765 43210");
    calls->submitNumber();
    EXPECT_EQ(calls->status(), "We could not send the code. Please try again.");
    EXPECT_TRUE(server.requestsTo("/api/calls/consent").isEmpty());
    test::shootLightAndDark(*harness, "phone-calls-setup", &clock);
    expectNoWarnings();
}

// Where texts reach phones, another number is proved by its code on the second
// sign-in instance; the person's own sign-in stays as it was.
TEST_F(PhoneCallsScreenTest, AnotherNumberIsProvedByItsCodeOnASecondSignIn) {
    auto *own = dynamic_cast<platform::EmbeddedAuth *>(&platform::Platform::instance().auth());
    ASSERT_TRUE(own);
    platform::EmbeddedAuthOptions options;
    options.folder = own->folder();
    options.passwordIterations = test::kTestPasswordIterations;
    options.sessionName = PhoneCallsModel::kPhoneAuthName;
    options.deliversSms = true;
    auto phone = std::make_shared<platform::EmbeddedAuth>(options);
    platform::setNamedAuth(PhoneCallsModel::kPhoneAuthName, phone);
    struct Restore {
        ~Restore() { platform::setNamedAuth(PhoneCallsModel::kPhoneAuthName, nullptr); }
    } restore;

    server.route("GET", "/api/calls/me").json(200, record(false)).json(200, record(true));
    server.route("POST", "/api/calls/consent").json(200, QVariantMap{{"ok", true}});
    show(kCallsQml, QSize(480, 900));
    ASSERT_TRUE(until([&] { return visible("callsSendCode"); }));
    PhoneCallsModel *calls = model();
    calls->setServiceBox(true);
    calls->setNumberInput("+1 (555) 123-4567");
    run(calls->sendCodeTask());
    EXPECT_EQ(calls->status(), "We sent a code to +15551234567.");
    ASSERT_TRUE(calls->codeSent());
    EXPECT_TRUE(visible("callsCode"));
    EXPECT_EQ(harness->find("callsSendCode")->property("label").toString(), "Check code and save");
    EXPECT_FALSE(harness->find("callsNumber")->isEnabled()) << "the number is fixed once its code is sent";
    const auto texted = phone->lastMessageTo("+15551234567");
    ASSERT_TRUE(texted);
    test::shootLightAndDark(*harness, "phone-calls-code", &clock);

    calls->setCodeInput("12345");
    run(calls->checkCodeTask());
    EXPECT_EQ(calls->status(), "Enter the 6-digit code from the text.");
    calls->setCodeInput(texted->code == "000000" ? "111111" : "000000");
    run(calls->checkCodeTask());
    EXPECT_EQ(calls->status(), "That code is not right. Check the text and try again.");
    EXPECT_TRUE(server.requestsTo("/api/calls/consent").isEmpty());

    calls->setCodeInput(texted->code + "99");
    EXPECT_EQ(calls->codeInput(), texted->code) << "six characters at most";
    run(calls->checkCodeTask());
    const auto sent = server.requestsTo("/api/calls/consent");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_FALSE(sent[0].jsonMap().value("phone_token").toString().isEmpty());
    EXPECT_EQ(sent[0].jsonMap().value("texts_shown").toMap().keys(), QStringList({"service"}));
    EXPECT_FALSE(phone->currentUser()) << "the number's sign-in ends after the save";
    ASSERT_TRUE(platform::Platform::instance().auth().currentUser());
    EXPECT_EQ(platform::Platform::instance().auth().currentUser()->uid, uid);
    EXPECT_FALSE(calls->codeSent());
    EXPECT_EQ(toasts, QStringList({"Saved. You can change this anytime."}));
    ASSERT_TRUE(until([&] { return visible("callsNumberCard"); }));
    expectNoWarnings();
}

TEST_F(PhoneCallsScreenTest, TheConsentCarriesTheWordsShownForTheTickedScopes) {
    QVariantMap signIn = record(false);
    signIn.insert("signin_phone_masked", "+1 ••• •••4567");
    server.route("GET", "/api/calls/me").json(200, signIn).json(200, record(true));
    server.route("POST", "/api/calls/consent").json(200, QVariantMap{{"ok", true}});
    show(kCallsQml, QSize(480, 900));
    ASSERT_TRUE(until([&] { return visible("callsSave"); }));
    PhoneCallsModel *calls = model();
    calls->setPromoBox(true);
    run(calls->saveConsentTask(std::nullopt));
    const auto sent = server.requestsTo("/api/calls/consent");
    ASSERT_EQ(sent.size(), 1);
    const QVariantMap body = sent[0].jsonMap();
    EXPECT_EQ(body.value("service"), QVariant(false));
    EXPECT_EQ(body.value("promo"), QVariant(true));
    EXPECT_EQ(body.value("text_version"), "v3");
    EXPECT_EQ(body.value("texts_shown").toMap(), (QVariantMap{{"promo", "News calls You can stop anytime."}}));
    EXPECT_EQ(body.value("source"), "app_settings");
    EXPECT_FALSE(body.contains("phone_token"));
    EXPECT_EQ(toasts, QStringList({"Saved. You can change this anytime."}));
    ASSERT_TRUE(until([&] { return visible("callsNumberCard"); }));
    EXPECT_EQ(text("callsMasked"), "+91 ••••• ••210");
    expectNoWarnings();
}

TEST_F(PhoneCallsScreenTest, ASwitchFollowsTheWebsitesAnswer) {
    server.route("GET", "/api/calls/me").json(200, record(true));
    server.route("POST", "/api/calls/me").json(403, QVariantMap{{"statusMessage", "Not allowed now"}});
    show(kCallsQml, QSize(480, 900));
    ASSERT_TRUE(until([&] { return visible("callsNumberCard"); }));
    run(model()->postMeTask({{"action", "withdraw"}, {"scope", "service"}}));
    EXPECT_EQ(toasts, QStringList({"Not allowed now"}));
    EXPECT_TRUE(model()->service()) << "the record stays as the website keeps it";
    const auto sent = server.requestsTo("/api/calls/me");
    EXPECT_EQ(sent.last().jsonMap(), (QVariantMap{{"action", "withdraw"}, {"scope", "service"}}));
    test::shootLightAndDark(*harness, "phone-calls-number", &clock);
    expectNoWarnings();
}

} // namespace
