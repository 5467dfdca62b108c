#include "core/qml_module.h"
#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "routes/app_navigator.h"
#include "services/avatar/current_avatar_watch.h"
#include "services/avatar/user_doc_stream.h"
#include "support/await.h"
#include "support/qml_harness.h"
#include "support/store_test.h"
#include "widgets/avatar_switcher/avatar_switcher_controller.h"
#include "widgets/menu/navigation_requests.h"
#include "widgets/toast/qm_toast.h"

#include <QDir>
#include <QFont>
#include <QQuickItem>

#include <gtest/gtest.h>

namespace {

using qm::platform::Platform;

struct SwitcherHarness : qm::test::QmlHarness {
    SwitcherHarness() { addImportPath(qm::kQmlImportPath); }
};

QString signIn() {
    static int people = 0;
    const QString email = QStringLiteral("person%1@example.com").arg(++people);
    return qm::test::await(Platform::instance().auth().createUserWithEmailAndPassword(email, "secret-pass")).user.uid;
}

void put(const QString &path, const QVariantMap &data) {
    qm::test::await(Platform::instance().documents().set(qm::platform::DocumentReference(path), data));
}

// The person with avatars of these names (ids a0, a1, ...), each stored as the program
// stores it (the person's copy and the public one naming its owner), and the first
// one current.
QString personWith(const QStringList &names, const QVariant &current = {}) {
    const QString uid = signIn();
    for (int i = 0; i < names.size(); ++i) {
        put(QStringLiteral("users/%1/avatars/a%2").arg(uid).arg(i),
            {{"name", names[i]}, {"description", i == 0 ? "the first one" : ""}});
        put(QStringLiteral("avatars/a%1").arg(i), {{"name", names[i]}, {"userId", uid}});
    }
    QVariant pointer = current;
    if (!pointer.isValid() && !names.isEmpty())
        pointer = QVariantMap{{"id", "a0"}, {"name", names[0]}, {"imageUrl", ""}, {"description", ""}};
    put("users/" + uid, {{"currentAvatar", pointer}});
    return uid;
}

const QByteArray kTile = "import QtQuick\nimport Quillmere\n"
                         "Item { width: 420; height: 640\n"
                         "  Rectangle { anchors.fill: parent; color: AppTheme.scaffoldBackground }\n"
                         "  ToastHost { anchors.fill: parent\n"
                         "    Column { width: 380; x: 20; y: 20\n"
                         "      AvatarSwitcherTile { id: tile; width: parent.width\n"
                         "        property int switches: 0\n"
                         "        onSwitched: switches++ }\n"
                         "      Text { objectName: 'below'; text: 'below' } } } }";

bool sheetOpen(const qm::test::QmlHarness &h) {
    QObject *sheet = h.findObject("avatarPickerSheet");
    return sheet && sheet->property("opened").toBool();
}

QString switcherShotDir() { return qEnvironmentVariable("QM_SCREENSHOT_DIR", QDir::tempPath()); }

} // namespace

class AvatarSwitcherTileTest : public qm::test::PlatformResetTest {};

class AvatarPickerTest : public qm::test::PlatformResetTest {};

TEST(AvatarPickerFilterTest, KeepsNamesHoldingTheTrimmedLowerCasedQueryInOrder) {
    const QList<qm::AvatarOption> all{{"1", "Ana", "", ""}, {"2", "Bob", "", ""}, {"3", "DIANA", "", ""}};
    struct Case {
        QString query;
        QStringList ids;
    };
    for (const Case &c : {Case{"", {"1", "2", "3"}}, Case{"  ", {"1", "2", "3"}}, Case{" AN ", {"1", "3"}},
                          Case{"b", {"2"}}, Case{"zz", {}}}) {
        QStringList ids;
        for (const auto &o : qm::filterAvatarOptions(all, c.query))
            ids << o.id;
        EXPECT_EQ(ids, c.ids) << c.query.toStdString();
    }
    EXPECT_EQ(qm::avatarPickerEmptyText(0, "x"), "No profiles yet.");
    EXPECT_EQ(qm::avatarPickerEmptyText(3, "  zz top "), "Nothing matches \"zz top\".");
}

TEST_F(AvatarSwitcherTileTest, TwoAvatarsShowTheCurrentRowWithTheOthersCount) {
    personWith({"Nova", "Atlas"});
    SwitcherHarness h;
    h.loadInline(kTile);
    ASSERT_TRUE(h.waitUntil([&] { return h.text("currentAvatarName") == "Nova" && h.isVisible("avatarSwitcherRow"); }));
    EXPECT_EQ(h.text("currentAvatarCaption"), "Current profile");
    EXPECT_EQ(h.text("currentAvatarOthers"), "+1");
    EXPECT_EQ(h.text("avatarFaceLetter"), "N");
    // The initial stands at 0.42 of the face's side (32 for the current profile), not rounded to whole pixels.
    EXPECT_DOUBLE_EQ(h.property("avatarFaceLetter", "font").value<QFont>().pointSizeF(),
                     h.property("currentAvatarFace", "size").toDouble() * 0.42 * 72 / 96);
    EXPECT_GT(h.property("avatarSwitcherTile", "height").toDouble(), 30);
    h.screenshot(switcherShotDir() + "/avatar_switcher_tile.png");
}

TEST_F(AvatarSwitcherTileTest, NoTileForOneAvatarAPlainIdPointerOrASignedOutPerson) {
    struct Case {
        const char *name;
        QStringList avatars;
        QVariant pointer;
        bool signedIn;
    };
    const QList<Case> cases{
        {"one avatar", {"Nova"}, {}, true},
        {"plain id pointer", {"Nova", "Atlas"}, QString("a0"), true},
        {"signed out", {}, {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.signedIn)
            personWith(c.avatars, c.pointer);
        SwitcherHarness h;
        h.loadInline(kTile);
        auto *tile = h.find("avatarSwitcherTile");
        auto *controller = tile->property("controller").value<qm::AvatarSwitcherController *>();
        ASSERT_TRUE(h.waitUntil([&] { return controller->avatarCount() == c.avatars.size(); }));
        QCoreApplication::processEvents();
        EXPECT_FALSE(h.isVisible("avatarSwitcherTile"));
        EXPECT_DOUBLE_EQ(tile->height(), 0.0);
        if (c.signedIn)
            qm::test::await(Platform::instance().auth().signOut());
        qm::UserDocStream::forget();
    }
}

TEST_F(AvatarSwitcherTileTest, HoldsAnInvisiblePlaceUntilTheCurrentAvatarArrives) {
    personWith({"Nova", "Atlas"});
    {
        // An earlier list leaves the count behind, as an earlier run would.
        auto watch = qm::CurrentAvatarService::watchAvatars();
        bool got = false;
        QObject::connect(watch.get(), &qm::AvatarListWatch::avatars, [&](const auto &) { got = true; });
        ASSERT_TRUE(qm::test::waitUntil([&] { return got; }));
    }
    qm::UserDocStream::forget();
    qm::AvatarSwitcherController controller;
    controller.setActive(true);
    EXPECT_TRUE(controller.shown());
    EXPECT_TRUE(controller.holding());
    EXPECT_EQ(controller.current().value("name").toString(), " ");
    EXPECT_EQ(controller.otherCount(), 1);
    ASSERT_TRUE(qm::test::waitUntil([&] { return !controller.holding(); }));
    EXPECT_TRUE(controller.shown());
    EXPECT_EQ(controller.current().value("name").toString(), "Nova");
}

TEST_F(AvatarSwitcherTileTest, AKnownCurrentAvatarWithoutAnIdHoldsThePlaceUntilTheFirstSnapshot) {
    personWith({"Nova", "Atlas"}, QVariantMap{{"id", ""}, {"name", "Nova"}});
    {
        // The user document and the list have been read once already, as by another screen.
        auto list = qm::CurrentAvatarService::watchAvatars();
        auto doc = qm::UserDocStream::watch();
        bool listed = false;
        bool read = false;
        QObject::connect(list.get(), &qm::AvatarListWatch::avatars, [&](const auto &) { listed = true; });
        QObject::connect(doc.get(), &qm::UserDocWatch::snapshot, [&](const QVariantMap &) { read = true; });
        ASSERT_TRUE(qm::test::waitUntil([&] { return listed && read; }));
    }
    ASSERT_TRUE(qm::CurrentProfileFeed::knownSelected().has_value());
    qm::AvatarSwitcherController controller;
    controller.setActive(true);
    EXPECT_TRUE(controller.holding()) << "an invisible row while the stream has not answered";
    EXPECT_TRUE(controller.shown());
    // Its first snapshot names no avatar either: then the tile takes no space.
    ASSERT_TRUE(qm::test::waitUntil([&] { return !controller.shown(); }));
    EXPECT_FALSE(controller.holding());
}

TEST_F(AvatarPickerTest, SevenAvatarsGetASearchFieldThatFilters) {
    personWith({"Nova", "Atlas", "Ember", "Iris", "Juno", "Orion", "Sage"});
    SwitcherHarness h;
    h.loadInline(kTile);
    ASSERT_TRUE(h.waitUntil([&] { return h.isVisible("avatarSwitcherRow") && h.text("currentAvatarOthers") == "+6"; }));
    h.click("currentAvatarRowTap");
    ASSERT_TRUE(h.waitUntil([&] { return sheetOpen(h) && h.findAll("avatarPickerRow").size() == 7; }));
    EXPECT_EQ(h.text("avatarPickerTotal"), "7");
    EXPECT_TRUE(h.isVisible("avatarPickerSearch"));
    h.screenshot(switcherShotDir() + "/avatar_picker.png");

    h.typeText("avatarPickerSearch", "R");
    ASSERT_TRUE(h.waitUntil([&] { return h.findAll("avatarPickerRow").size() == 3; })); // Iris, Orion, Ember
    h.typeText("avatarPickerSearch", "zz ");
    ASSERT_TRUE(h.waitUntil([&] { return h.isVisible("avatarPickerEmpty"); }));
    EXPECT_EQ(h.text("avatarPickerEmpty"), "Nothing matches \"Rzz\".");
}

TEST_F(AvatarPickerTest, SixAvatarsHaveNoSearchField) {
    personWith({"Nova", "Atlas", "Ember", "Iris", "Juno", "Orion"});
    SwitcherHarness h;
    h.loadInline(kTile);
    // The count comes with the list, the row once the current avatar is known too.
    ASSERT_TRUE(
        h.waitUntil([&] { return h.text("currentAvatarOthers") == "+5" && h.isVisible("currentAvatarRowTap"); }));
    h.click("currentAvatarRowTap");
    ASSERT_TRUE(h.waitUntil([&] { return h.findAll("avatarPickerRow").size() == 6; }));
    EXPECT_FALSE(h.isVisible("avatarPickerSearch"));
}

TEST_F(AvatarPickerTest, PickingAnotherAvatarSwitchesAndClosesTheSheet) {
    const QString uid = personWith({"Nova", "Atlas"});
    SwitcherHarness h;
    h.loadInline(kTile);
    ASSERT_TRUE(h.waitUntil([&] { return h.isVisible("avatarSwitcherRow"); }));
    h.click("currentAvatarRowTap");
    ASSERT_TRUE(h.waitUntil([&] { return h.findAll("avatarPickerRow").size() == 2; }));
    // Rows are sorted by name: Atlas, then the current Nova with its check mark.
    QList<QQuickItem *> rows = h.findAll("avatarPickerRow");
    ASSERT_TRUE(h.waitUntil([&] { return rows[1]->property("current").toBool(); }));
    EXPECT_FALSE(rows[0]->property("current").toBool());

    // Tapping the current avatar does nothing.
    h.click(rows[1]);
    QCoreApplication::processEvents();
    EXPECT_TRUE(sheetOpen(h));

    h.click(rows[0]);
    ASSERT_TRUE(h.waitUntil([&] { return !sheetOpen(h); }));
    EXPECT_EQ(h.rootObject()->findChild<QObject *>("avatarSwitcherTile")->property("switches").toInt(), 1);
    const auto doc =
        qm::test::await(Platform::instance().documents().get(qm::platform::DocumentReference("users/" + uid)));
    EXPECT_EQ(doc.data.value("currentAvatar").toMap().value("id").toString(), "a1");
    ASSERT_TRUE(h.waitUntil([&] { return h.text("currentAvatarName") == "Atlas"; }));
}

TEST_F(AvatarPickerTest, AFailedSwitchKeepsTheSheetOpenAndSaysSo) {
    personWith({"Nova", "Atlas"});
    SwitcherHarness h;
    h.loadInline(kTile);
    ASSERT_TRUE(h.waitUntil([&] { return h.isVisible("avatarSwitcherRow"); }));
    h.click("currentAvatarRowTap");
    ASSERT_TRUE(h.waitUntil([&] { return h.findAll("avatarPickerRow").size() == 2; }));
    QVariantMap snack;
    // The listener ends with the test, so a later test's toast never writes into it.
    QObject listening;
    QObject::connect(&qm::QmToast::instance(), &qm::QmToast::shown, &listening,
                     [&](QQuickItem *, const QVariantMap &entry) { snack = entry; });
    // The store goes away: the write fails.
    qm::test::await(Platform::instance().documents().terminate());
    h.click(h.findAll("avatarPickerRow")[0]);
    ASSERT_TRUE(h.waitUntil([&] { return !snack.isEmpty(); }));
    EXPECT_EQ(snack.value("message").toString(), "Could not switch avatar");
    EXPECT_EQ(snack.value("durationMs").toInt(), 4000);
    EXPECT_TRUE(sheetOpen(h));
    EXPECT_FALSE(h.findAll("avatarPickerRow")[0]->property("switching").toBool());
}

TEST_F(AvatarPickerTest, ManageProfilesClosesTheSheetThenAsksForTheAvatarList) {
    personWith({"Nova", "Atlas"});
    SwitcherHarness h;
    h.loadInline(kTile);
    ASSERT_TRUE(h.waitUntil([&] { return h.isVisible("avatarSwitcherRow"); }));
    h.click("currentAvatarRowTap");
    ASSERT_TRUE(h.waitUntil([&] { return h.isVisible("avatarPickerManage"); }));
    QStringList routes;
    bool sheetOpenAtRequest = true;
    // Disconnected when the test ends: what it writes to is gone then.
    QObject listening;
    QObject::connect(&qm::NavigationRequests::instance(), &qm::NavigationRequests::requested, &listening,
                     [&](const QString &r) {
                         routes << r;
                         sheetOpenAtRequest = sheetOpen(h);
                     });
    qm::AppNavigator::instance().setRoot("Home", "HomeScreen");
    h.click("avatarPickerManage");
    EXPECT_EQ(routes, QStringList({"avatars"}));
    EXPECT_FALSE(sheetOpenAtRequest);
    ASSERT_TRUE(h.waitUntil([&] { return !sheetOpen(h); }));
    EXPECT_EQ(h.rootObject()->findChild<QObject *>("avatarSwitcherTile")->property("switches").toInt(), 0);
    // The request opens "My Avatars" on top.
    EXPECT_EQ(qm::AppNavigator::instance().depth(), 2);
    EXPECT_EQ(qm::AppNavigator::instance().currentPage().value("screen"), "AvatarsView");
}

TEST_F(AvatarPickerTest, TheKeysOpenThePickerAndPickAProfile) {
    const QString uid = personWith({"Nova", "Atlas"});
    SwitcherHarness h;
    h.loadInline(kTile);
    ASSERT_TRUE(h.waitUntil([&] { return h.isVisible("avatarSwitcherRow") && h.text("currentAvatarName") == "Nova"; }));
    QQuickItem *row = h.find("currentAvatarRowTap");
    EXPECT_EQ(row->property("name").toString(), "Switch profile, current: Nova");
    EXPECT_EQ(row->property("description").toString(), "1 other profile");
    h.pressKey("currentAvatarRowTap", Qt::Key_Return);
    ASSERT_TRUE(h.waitUntil([&] { return sheetOpen(h) && h.findAll("avatarPickerRowTap").size() == 2; }));
    EXPECT_EQ(h.find("avatarPickerManageTap")->property("name").toString(), "Manage profiles");
    // Tab walks the sheet's rows, each named by its profile, the current one checked.
    QQuickItem *focused = nullptr;
    for (int i = 0; i < 6; ++i) {
        h.pressKey(Qt::Key_Tab);
        focused = h.window()->activeFocusItem();
        if (focused && focused->objectName() == "avatarPickerRowTap" && focused->property("name").toString() == "Atlas")
            break;
    }
    ASSERT_NE(focused, nullptr);
    ASSERT_EQ(focused->property("name").toString(), "Atlas");
    EXPECT_FALSE(focused->property("checked").toBool());
    EXPECT_TRUE(h.findAll("avatarPickerRowTap")[1]->property("checked").toBool()) << "Nova is the current one";
    h.screenshot(switcherShotDir() + "/avatar_picker_keys.png");
    h.pressKey(Qt::Key_Space);
    ASSERT_TRUE(h.waitUntil([&] { return !sheetOpen(h); }));
    EXPECT_EQ(h.rootObject()->findChild<QObject *>("avatarSwitcherTile")->property("switches").toInt(), 1);
    const auto doc =
        qm::test::await(Platform::instance().documents().get(qm::platform::DocumentReference("users/" + uid)));
    EXPECT_EQ(doc.data.value("currentAvatar").toMap().value("id").toString(), "a1");
}
