#include "services/local/avatar_whatsapp.h"

#include "app/services/local/fake_local_service.h"
#include "services/local/computers/node_auto_join.h"
#include "services/local/local_service.h"
#include "support/store_test.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

const QVariantMap kOnline{{"state", "online"}, {"credential", QVariantMap{{"paired", true}, {"valid", true}}}};

QVariantMap account(const QString &id, bool linked, const QVariant &avatar = {}, QVariantMap more = {}) {
    more.insert("account", id);
    more.insert("linked", linked);
    if (avatar.isValid())
        more.insert("avatar", avatar);
    return more;
}

TEST(AvatarWhatsAppView, OneStatePerAvatar) {
    AvatarWhatsAppView::setMeshRepairCheck(&NodeAutoJoin::needsRepair);
    const QVariantMap accounts{
        {"accounts", QVariantList{account("personal", true, "a1", {{"connected", true}, {"number", " 919876543210 "}}),
                                  account("biz", true, {}, {{"label", "Shop"}}), account("old", false),
                                  account("gone", true, "a2", {{"loggedOut", true}}), account("half", false, "a3"),
                                  account("waiting", true, "a4"), account("blank", true, "  "), "junk"}}};
    const QVariantMap repair{{"state", "online"}, {"credential", QVariantMap{{"paired", false}}}};
    struct Case {
        QString avatar;
        std::optional<QVariantMap> link;
        std::optional<QVariantMap> whatsapp;
        WhatsAppRowState state;
        QString own;
        int unassigned;
        QString words;
    };
    const QList<Case> cases{
        {"a1", kOnline, std::nullopt, WhatsAppRowState::unknown, "", 0, "Couldn't check"},
        {"a1", kOnline, accounts, WhatsAppRowState::connected, "personal", 0, "+91 98765 43210"},
        {"a4", kOnline, accounts, WhatsAppRowState::connecting, "waiting", 0, "Waiting for WhatsApp"},
        {"a1", std::nullopt, accounts, WhatsAppRowState::computerOffline, "personal", 0,
         QString::fromUtf8("+91 98765 43210 · Not connected to Quillmere")},
        {"a1", QVariantMap{{"state", "idle"}}, accounts, WhatsAppRowState::computerOffline, "personal", 0, ""},
        {"a1", repair, accounts, WhatsAppRowState::computerOffline, "personal", 0, ""},
        {"a2", kOnline, accounts, WhatsAppRowState::loggedOut, "gone", 2, "Logged out on phone"},
        {"a3", kOnline, accounts, WhatsAppRowState::notConnected, "half", 2, "Not connected"},
        {"zz", kOnline, accounts, WhatsAppRowState::notConnected, "", 2, "Not connected"},
    };
    for (const Case &c : cases) {
        const AvatarWhatsAppView view = AvatarWhatsAppView::decide(c.avatar, c.link, c.whatsapp);
        const std::string name = c.avatar.toStdString() + " " + std::to_string(int(c.state));
        EXPECT_EQ(view.state, c.state) << name;
        EXPECT_EQ(view.account ? view.account->id : QString(), c.own) << name;
        EXPECT_EQ(view.unassignedAccounts.size(), c.unassigned) << name;
        if (!c.words.isEmpty()) {
            EXPECT_EQ(AvatarWhatsAppView::words(view), c.words) << name;
        }
    }
    // The unassigned accounts: linked, given to no avatar, in list order.
    const AvatarWhatsAppView none = AvatarWhatsAppView::decide("zz", kOnline, accounts);
    EXPECT_EQ(none.unassignedAccounts[0].id, "biz");
    EXPECT_EQ(none.unassignedAccounts[0].label, "Shop");
    EXPECT_EQ(none.unassignedAccounts[1].id, "blank");
    EXPECT_TRUE(AvatarWhatsAppView::decide("a1", kOnline, accounts).account->isPersonal());
}

TEST(AvatarWhatsAppView, PhoneNumbersForDisplay) {
    const QList<std::pair<std::optional<QString>, QString>> cases{
        {std::nullopt, ""},
        {" 12345 ", "12345"},
        {"919876543210", "+91 98765 43210"},
        {"+1 (415) 555-0123", "+1 415 555 0123"},
        {"4915123456", "+4915123456"},
        {"12345678", "+12345678"},
        {"4915123456789", "+491 51234 56789"},
        {"21234567890", "+2 12345 67890"},
    };
    for (const auto &[number, shown] : cases)
        EXPECT_EQ(AvatarWhatsAppView::formatPhone(number), shown) << number.value_or("(none)").toStdString();
}

TEST(AvatarWhatsApp, LinkErrorsInWordsForThePerson) {
    const QString noAnswer = "Your computer did not answer. Open Quillmere on it, then try again.";
    const QString later = "Could not get a code right now. Try again in a minute.";
    const QList<std::pair<QVariant, QString>> cases{
        {QVariant(), "Could not get a code. Is Quillmere open on your computer?"},
        {"   ", "Could not get a code. Is Quillmere open on your computer?"},
        {"LocalServiceException: Please enter the number with its country code.",
         "Please enter the number with its country code."},
        {"RpcError:   That number belongs to another avatar.", "That number belongs to another avatar."},
        {"That number belongs to another avatar (device tool).", later},
        {"That number belongs to another avatar. StateException", later},
        {"localserviceexception: Try again", later},
        {"The request timed out after 60 seconds.", noAnswer},
        {"No device connected", noAnswer},
        {"Something odd", later},
        {42, later},
    };
    for (const auto &[error, words] : cases)
        EXPECT_EQ(AvatarWhatsApp::linkErrorWords(error), words) << error.toString().toStdString();
}

// The calls against a fake local service and a fake main backend on loopback.
class AvatarWhatsAppTest : public test::StoreTest {
protected:
    void SetUp() override {
        awaitOptions.idleRealMs = 150;
        test::freshLocalServiceClient(dir.filePath("private"));
        qputenv("QUILLMERE_API_BASE_URL", backend.baseUrl().toUtf8());
        signIn("whatsapp@example.com");
        test::publishLocalService(service);
        service.route("POST", "/rpc").handle([this](const test::RecordedRequest &request) {
            const QString method = request.jsonMap().value("method").toString();
            calls << method;
            params << request.jsonMap().value("params").toMap();
            if (answers.contains(method))
                return test::Response::json(200, QVariantMap{{"ok", true}, {"result", answers.value(method)}});
            return test::Response::json(
                200, QVariantMap{{"ok", false},
                                 {"error", QVariantMap{{"code", "BAD_REQUEST"}, {"message", refusals.value(method)}}}});
        });
    }
    void TearDown() override {
        LocalService::instance().reset();
        qunsetenv("QUILLMERE_API_BASE_URL");
        StoreTest::TearDown();
    }

    test::FakeHttpServer service;
    test::FakeHttpServer backend;
    QMap<QString, QVariantMap> answers;
    QMap<QString, QString> refusals;
    QStringList calls;
    QList<QVariantMap> params;
};

TEST_F(AvatarWhatsAppTest, TheViewAsksBothStatusesAndAFailureCountsAsMissing) {
    answers["link.status"] = kOnline;
    answers["whatsapp.status"] = {{"accounts", QVariantList{account("personal", true, "a1", {{"connected", true}})}}};
    EXPECT_EQ(run(AvatarWhatsApp::view("a1")).state, WhatsAppRowState::connected);
    EXPECT_EQ(QSet<QString>(calls.begin(), calls.end()), (QSet<QString>{"whatsapp.status", "link.status"}));

    // Off the mesh: the credential must be paired again.
    answers["link.status"] = {{"state", "online"}, {"needsRepair", true}, {"credential", kOnline["credential"]}};
    EXPECT_EQ(run(AvatarWhatsApp::view("a1")).state, WhatsAppRowState::computerOffline);
    answers.remove("link.status");
    EXPECT_EQ(run(AvatarWhatsApp::view("a1")).state, WhatsAppRowState::computerOffline);
    answers["link.status"] = kOnline;
    answers.remove("whatsapp.status");
    EXPECT_EQ(run(AvatarWhatsApp::view("a1")).state, WhatsAppRowState::unknown);
}

TEST_F(AvatarWhatsAppTest, LinkingByPairingCode) {
    answers["whatsapp.link"] = {{"code", "ABCD-1234"}, {"expiresInSeconds", 160}, {"alreadyLinked", false}};
    const QVariantMap code = run(AvatarWhatsApp::link("a1", "Ada", "919876543210"));
    EXPECT_EQ(code, answers["whatsapp.link"]);
    EXPECT_EQ(params.last(), (QVariantMap{{"avatar", "a1"}, {"avatarName", "Ada"}, {"phone", "919876543210"}}));

    // Refused by the service in its answer: the other fields stay.
    answers["whatsapp.link"] = {{"_ok", false}, {"error", "Too many link attempts. Wait an hour."}, {"phone", "9"}};
    const QVariantMap refused = run(AvatarWhatsApp::link("a1", "Ada", "9"));
    EXPECT_EQ(refused.value("_error"), "Too many link attempts. Wait an hour.");
    EXPECT_EQ(refused.value("phone"), "9");

    // Refused as a failed call.
    answers.remove("whatsapp.link");
    refusals["whatsapp.link"] = "Please enter the number with its country code.";
    EXPECT_EQ(run(AvatarWhatsApp::link("a1", "Ada", "9")).value("_error"),
              "Please enter the number with its country code.");
    refusals["whatsapp.link"] = "Error: socket closed";
    EXPECT_EQ(run(AvatarWhatsApp::link("a1", "Ada", "9")).value("_error"),
              "Could not get a code right now. Try again in a minute.");
}

TEST_F(AvatarWhatsAppTest, AccountChangesGiveNoneOrTheServicesWords) {
    for (const char *method : {"whatsapp.assign", "whatsapp.unassign", "whatsapp.unlink", "whatsapp.settings"})
        answers[method] = {};
    EXPECT_EQ(run(AvatarWhatsApp::assign("biz", "a1", "Ada")), std::nullopt);
    EXPECT_EQ(run(AvatarWhatsApp::unassign("biz")), std::nullopt);
    EXPECT_EQ(run(AvatarWhatsApp::unlink("biz")), std::nullopt);
    EXPECT_EQ(run(AvatarWhatsApp::setAwareness("personal", true)), std::nullopt);
    EXPECT_EQ(calls, (QStringList{"whatsapp.assign", "whatsapp.unassign", "whatsapp.unlink", "whatsapp.settings"}));
    EXPECT_EQ(params[0], (QVariantMap{{"account", "biz"}, {"avatar", "a1"}, {"avatarName", "Ada"}}));
    EXPECT_EQ(params[3], (QVariantMap{{"account", "personal"}, {"awareness", true}}));

    answers.remove("whatsapp.assign");
    refusals["whatsapp.assign"] = "That avatar already has a WhatsApp account.";
    EXPECT_EQ(run(AvatarWhatsApp::assign("biz", "a1", "Ada")), "That avatar already has a WhatsApp account.");
}

TEST_F(AvatarWhatsAppTest, LearningStartsTheBackendTool) {
    const QString path = "/api/agent/tools/whatsapp_learn/execute";
    backend.route("POST", path)
        .json(200, QVariantMap{{"success", true}, {"result", QVariantMap{{"message", "Reading your chats."}}}})
        .json(200, QVariantMap{{"success", true}, {"result", QVariantMap{}}})
        .json(200, QVariantMap{{"success", false}, {"result", QVariantMap{{"error", "WhatsApp is not linked."}}}})
        .respond(500, "{}");
    EXPECT_EQ(run(AvatarWhatsApp::learn("a1")), "Reading your chats.");
    EXPECT_EQ(run(AvatarWhatsApp::learn("")), "Started.");
    EXPECT_EQ(run(AvatarWhatsApp::learn("a1")), "WhatsApp is not linked.");
    EXPECT_EQ(run(AvatarWhatsApp::learn("a1")), "Couldn't start that just now.");
    const auto requests = backend.requests();
    ASSERT_EQ(requests.size(), 4);
    EXPECT_EQ(requests[0].jsonMap(),
              (QVariantMap{{"arguments", QVariantMap{}}, {"origin", "user_ui"}, {"avatar_id", "a1"}}));
    EXPECT_FALSE(requests[1].jsonMap().contains("avatar_id"));
    EXPECT_TRUE(requests[0].header("Authorization").startsWith("Bearer "));
    EXPECT_EQ(run(AvatarWhatsApp::tool("a1")), std::nullopt);
}

} // namespace
