// An avatar's WhatsApp row and its two sheets against a fake local helper service on
// loopback: the words per state, linking a number by pairing code (its checks, its
// countdown, the phone linking it), giving a free account, relinking a logged-out
// one, and the manage sheet's switch, removal and unlinking.
#include "features/main/view/settings/whatsapp/whatsapp_avatar_row_controller.h"
#include "features/main/view/settings/whatsapp/whatsapp_connect_controller.h"

#include "app/features/notifications/screen_fixture.h"
#include "app/services/local/fake_local_service.h"
#include "services/local/local_service.h"
#include "widgets/toast/qm_toast.h"

#include <QClipboard>
#include <QGuiApplication>

using namespace qm;

namespace {

const QVariantMap kRowOnline{{"state", "online"}, {"credential", QVariantMap{{"paired", true}, {"valid", true}}}};

QVariantMap rowAccount(const QString &id, bool linked, const QVariant &avatar = {}, QVariantMap more = {}) {
    more.insert("account", id);
    more.insert("linked", linked);
    if (avatar.isValid())
        more.insert("avatar", avatar);
    return more;
}

class WhatsAppAvatarRowTest : public test::CompanionScreenTest {
protected:
    void SetUp() override {
        CompanionScreenTest::SetUp();
        test::freshLocalServiceClient(dir.filePath("private"));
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
        answers["link.status"] = kRowOnline;
        // What the row tells the person, as "<kind>: <text>" (a snack bar or a toast).
        QmToast::instance().attachOverlay(&toastSurface);
        QObject::connect(&QmToast::instance(), &QmToast::shown, &toastSurface,
                         [this](QQuickItem *, const QVariantMap &entry) {
                             notices << entry.value("family").toString() + ": " + entry.value("message").toString();
                         });
    }
    void TearDown() override {
        QmToast::instance().detachOverlay(&toastSurface);
        harness.reset();
        LocalService::instance().reset();
        CompanionScreenTest::TearDown();
    }
    void showRow(const QString &name) {
        show("import QtQuick\nimport Quillmere\nRectangle { width: 640; height: 820; color: "
             "AppTheme.scaffoldBackground\n"
             "WhatsAppAvatarRow { objectName: \"row\"; x: 20; y: 20; width: 600; avatarId: \"a1\"; avatarName: \"" +
                 name.toUtf8() + "\" } }",
             QSize(640, 820));
        row = harness->findObject("row")->property("controller").value<WhatsAppAvatarRowController *>();
        ASSERT_NE(row, nullptr);
    }
    WhatsAppConnectController *connectSheet() const {
        return harness->findObject("whatsAppConnectSheet")->property("controller").value<WhatsAppConnectController *>();
    }
    bool opened(const QString &name) const { return harness->findObject(name)->property("opened").toBool(); }

    test::FakeHttpServer service;
    QMap<QString, QVariantMap> answers;
    QMap<QString, QString> refusals;
    QStringList calls;
    QList<QVariantMap> params;
    QQuickItem toastSurface;
    QStringList notices;
    WhatsAppAvatarRowController *row = nullptr;
};

} // namespace

TEST_F(WhatsAppAvatarRowTest, ANumberIsLinkedByCodeAndTheRowTellsItIsConnected) {
    answers["whatsapp.status"] = {
        {"accounts", QVariantList{rowAccount("biz", true, {}, {{"label", "Shop"}}),
                                  rowAccount("work", true, {}, {{"number", "14155550123"}})}}};
    showRow("Nova");
    ASSERT_TRUE(until([&] { return row->state() == "notConnected"; }));
    EXPECT_EQ(text("avatarWhatsAppWords"), "Not connected");
    EXPECT_EQ(text("avatarWhatsAppAction"), "Connect");
    test::shootLightAndDark(*harness, "whatsapp-row-not-connected", &clock);

    tap("avatarWhatsAppAction");
    ASSERT_TRUE(until([&] { return opened("whatsAppConnectSheet"); }));
    WhatsAppConnectController *sheet = connectSheet();
    EXPECT_EQ(sheet->title(), "Connect WhatsApp to Nova");
    ASSERT_EQ(sheet->accounts().size(), 2);
    EXPECT_EQ(sheet->accounts().at(0).toMap().value("line").toString(), "Shop");
    EXPECT_EQ(sheet->accounts().at(1).toMap().value("line").toString(), "+1 415 555 0123 · work");
    EXPECT_EQ(sheet->accounts().at(1).toMap().value("button").toString(), "Use for Nova");
    test::shootLightAndDark(*harness, "whatsapp-connect-form", &clock);

    // 7 and 16 digits are refused; 15 are sent as digits only.
    for (const char *typed : {"+91 98765", "1234567890123456"}) {
        sheet->setPhone(typed);
        sheet->requestCode();
        EXPECT_EQ(sheet->error(), "Enter the WhatsApp number with its country code.") << typed;
    }
    EXPECT_FALSE(calls.contains("whatsapp.link"));
    answers["whatsapp.link"] = {{"code", "ABCD-1234"}, {"alreadyLinked", false}};
    sheet->setPhone("+91 98765-43210 123");
    sheet->requestCode();
    ASSERT_TRUE(until([&] { return sheet->view() == "code"; }));
    EXPECT_EQ(params.at(calls.lastIndexOf("whatsapp.link")).value("phone").toString(), "919876543210123");
    EXPECT_EQ(sheet->validText(), "Valid for 2:40 · waiting for WhatsApp...");
    clock.advance(1000);
    EXPECT_EQ(sheet->validText(), "Valid for 2:39 · waiting for WhatsApp...");
    EXPECT_EQ(sheet->copyCode(), "ABCD1234");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "ABCD1234");
    EXPECT_EQ(text("whatsAppCode"), "ABCD-1234");
    // The code can be selected, to copy it by hand too.
    EXPECT_TRUE(harness->findObject("whatsAppCode")->property("selectByMouse").toBool());
    EXPECT_TRUE(harness->findObject("whatsAppCode")->property("readOnly").toBool());
    test::shootLightAndDark(*harness, "whatsapp-connect-code", &clock);

    // The phone links it: within 3 seconds the sheet shows it; Done and the row refreshes.
    answers["whatsapp.status"] = {
        {"accounts", QVariantList{rowAccount("new", true, "a1", {{"connected", true}, {"number", "919876543210"}})}}};
    clock.advance(2000);
    ASSERT_TRUE(until([&] { return sheet->view() == "connected"; }));
    EXPECT_EQ(text("whatsAppDoneLine"),
              "Nova can now read your chats when you ask, and drafts messages you send with one tap.");
    tap("whatsAppDone");
    ASSERT_TRUE(until([&] { return row->lastMessage() == "Nova's WhatsApp is connected."; }));
    ASSERT_TRUE(until([&] {
        clock.runDue();
        return notices.contains("snackbar: Nova's WhatsApp is connected.");
    })) << notices.join("\n").toStdString();
    ASSERT_TRUE(until([&] { return text("avatarWhatsAppWords") == "+91 98765 43210"; }));
    EXPECT_FALSE(visible("avatarWhatsAppAction"));
    expectNoWarnings();
}

TEST_F(WhatsAppAvatarRowTest, ACodeRunsOutAndAFreeAccountIsGivenWithoutTheRpcPrefix) {
    answers["whatsapp.status"] = {{"accounts", QVariantList{rowAccount("biz", true, {}, {{"label", "Shop"}})}}};
    showRow("  ");
    ASSERT_TRUE(until([&] { return row->state() == "notConnected"; }));
    EXPECT_EQ(row->shownName(), "This avatar");
    row->act();
    ASSERT_TRUE(until([&] { return opened("whatsAppConnectSheet"); }));
    WhatsAppConnectController *sheet = connectSheet();
    EXPECT_EQ(sheet->title(), "Connect WhatsApp to This avatar");

    answers["whatsapp.link"] = {{"code", "WXYZ-0000"}, {"expiresInSeconds", 2.7}};
    sheet->setPhone("12345678");
    sheet->requestCode();
    ASSERT_TRUE(until([&] { return sheet->secondsLeft() == 2; }));
    clock.advance(2000);
    EXPECT_EQ(sheet->validText(), "This code expired.");
    ASSERT_TRUE(until([&] { return visible("whatsAppNewCode"); }));
    clock.advance(1000);
    EXPECT_EQ(sheet->secondsLeft(), 0);

    // A code request with neither a code nor an error, then an assign refused.
    answers["whatsapp.link"] = {};
    sheet->requestCode();
    ASSERT_TRUE(until([&] { return !sheet->error().isEmpty(); }));
    EXPECT_EQ(sheet->error(), "Could not get a code. Is Quillmere open on your computer?");
    refusals["whatsapp.assign"] = "RpcError:  That account is busy.";
    sheet->setup("a1", "This avatar", row->unassignedRows(), "", false);
    sheet->useAccount("biz");
    EXPECT_EQ(sheet->busy(), "use:biz");
    ASSERT_TRUE(until([&] { return sheet->busy().isEmpty(); }));
    EXPECT_EQ(sheet->error(), "That account is busy.");
    refusals.remove("whatsapp.assign");
    answers["whatsapp.assign"] = {{"ok", true}};
    sheet->useAccount("biz");
    ASSERT_TRUE(until([&] { return sheet->isDone(); }));
    EXPECT_EQ(params.last(), (QVariantMap{{"account", "biz"}, {"avatar", "a1"}, {"avatarName", "This avatar"}}));
}

TEST_F(WhatsAppAvatarRowTest, ALoggedOutAccountIsLinkedAgainAndTheManageSheetWorksTheLinkedOne) {
    answers["whatsapp.status"] = {
        {"accounts",
         QVariantList{rowAccount("personal", true, "a1", {{"loggedOut", true}, {"number", "919876543210"}})}}};
    showRow("Nova");
    ASSERT_TRUE(until([&] { return row->state() == "loggedOut"; }));
    EXPECT_EQ(text("avatarWhatsAppWords"), "+91 98765 43210 · Logged out on phone");
    EXPECT_EQ(text("avatarWhatsAppAction"), "Link again");
    tap("avatarWhatsAppAction");
    ASSERT_TRUE(until([&] { return opened("whatsAppConnectSheet"); }));
    EXPECT_EQ(connectSheet()->title(), "Link Nova's WhatsApp again");
    EXPECT_EQ(connectSheet()->phone(), "919876543210");
    QMetaObject::invokeMethod(harness->findObject("whatsAppConnectSheet"), "close");
    ASSERT_TRUE(until([&] { return !opened("whatsAppConnectSheet"); }));

    // Linked and connected: a tap on the row opens the manage sheet.
    answers["whatsapp.status"] = {
        {"accounts", QVariantList{rowAccount(
                         "personal", true, "a1",
                         {{"connected", true}, {"number", "919876543210"}, {"label", "Me"}, {"awareness", true}})}}};
    run(row->refresh());
    ASSERT_TRUE(until([&] { return text("avatarWhatsAppWords") == "+91 98765 43210"; }));
    tap("row");
    ASSERT_TRUE(until([&] { return opened("whatsAppManageSheet"); }));
    EXPECT_EQ(text("whatsAppManageTitle"), "Nova's WhatsApp");
    EXPECT_EQ(row->manageNumberLine(), "+91 98765 43210 · Me");
    EXPECT_EQ(text("whatsAppManageStatus"), "Connected. Nova can read your chats when you ask.");
    EXPECT_TRUE(visible("whatsAppLearn"));
    EXPECT_EQ(harness->findObject("whatsAppLearn")->property("glyph").toString(), QString(QChar(0xe2ca)))
        << "the learn button carries the wand with sparkles";
    EXPECT_TRUE(row->awareness());
    test::shootLightAndDark(*harness, "whatsapp-manage", &clock);

    // The switch goes back when the service refuses it.
    refusals["whatsapp.settings"] = "Reading is paused.";
    row->setAwareness(false);
    EXPECT_FALSE(row->awareness());
    ASSERT_TRUE(until([&] { return row->awareness(); }));
    EXPECT_EQ(row->lastMessage(), "Reading is paused.");
    ASSERT_TRUE(until([&] {
        clock.runDue();
        return notices.contains("snackbar: Reading is paused.");
    })) << notices.join("\n").toStdString();

    // Unlinking fails first (the sheet stays), then closes it.
    refusals["whatsapp.unlink"] = "Not now.";
    row->unlink();
    ASSERT_TRUE(until([&] { return row->lastMessage() == "Not now."; }));
    ASSERT_TRUE(until([&] {
        clock.runDue();
        return notices.contains("snackbar: Not now.");
    })) << notices.join("\n").toStdString();
    EXPECT_FALSE(notices.join("\n").contains("toast")) << "the row's messages are snack bars, never toasts";
    EXPECT_TRUE(opened("whatsAppManageSheet"));
    refusals.remove("whatsapp.unlink");
    answers["whatsapp.unlink"] = {{"ok", true}};
    row->unlink();
    ASSERT_TRUE(until([&] { return !opened("whatsAppManageSheet"); }));
    EXPECT_EQ(params.at(calls.lastIndexOf("whatsapp.unlink")).value("account").toString(), "personal");
    expectNoWarnings();
}
