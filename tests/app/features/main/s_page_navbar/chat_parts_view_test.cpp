// Parts of the chat screen as the person sees them: the app bar's title and actions,
// the avatar results of a message with their drawer, a story player line, and how a
// message's bubble lays out its quote, attachments and text.

#include "app/features/notifications/screen_fixture.h"
#include "features/main/view/s_page_navbar/Controller/schat_bot_controller.h"
#include "features/main/view/s_page_navbar/chat_components/chat_message_text.h"
#include "support/key_walk.h"
#include "support/png_bytes.h"
#include "support/reader_buttons.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QDir>
#include <QFile>

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

using namespace qm;

namespace {

class ChatPartsViewTest : public test::CompanionScreenTest {
protected:
    // One avatar found, in a window of the drawer's height.
    void showOneAvatarResult() {
        show(R"(import QtQuick
import Quillmere
Rectangle {
        width: 480; height: 800; color: AppTheme.scaffoldBackground
        AvatarResultsWidget {
            y: 20; width: parent.width
            header: "Found 1 avatar in sync"
            results: [ { id: "a1", name: "Ann", imageUrl: "", description: "", userId: "", hasScore: false,
                         canOpenProfile: false } ]
        }
})",
             QSize(480, 800));
    }
};

} // namespace

TEST_F(ChatPartsViewTest, TheAppBarNamesWhoIsTalking) {
    struct Case {
        const char *properties;
        QString name;
        QString speakingAs;
        bool picture;
        bool pill;
    };
    const QList<Case> cases{
        {R"(avatarMode: true; otherAvatar: ({ id: "b", name: "Bea", imageUrl: "https://img.example/b.png", userId: "ub" }); speakingAs: "You as Ada")",
         "Bea", "You as Ada", true, false},
        {R"(avatarMode: true; otherAvatar: ({}); speakingAs: "Avatar Chat")", "Loading...", "Avatar Chat", false,
         false},
        {R"(avatarMode: true; otherAvatar: ({ id: "b", name: "Bea", imageUrl: "" }))", "Bea", "Avatar Chat", false,
         false},
        // A loaded avatar without a name: its (empty) name and its picture, not "Loading...".
        {R"(avatarMode: true; otherAvatar: ({ id: "c", name: "", imageUrl: "https://img.example/c.png", userId: "uc" }))",
         "", "Avatar Chat", true, false},
        {R"(avatarMode: false; publicMode: false)", "", "", false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.properties);
        show(QByteArray("import QtQuick\nimport Quillmere\nChatAppBar { width: 480; ") + c.properties + " }",
             QSize(480, 56));
        if (!c.pill) {
            EXPECT_EQ(text("chatAppBarName"), c.name);
            EXPECT_EQ(text("chatAppBarSpeakingAs"), c.speakingAs);
        } else {
            EXPECT_EQ(text("chatModePillText"), "Private Mode");
        }
        EXPECT_EQ(visible("chatAppBarPicture"), c.picture);
        EXPECT_EQ(visible("chatHistoryIcon"), !c.picture);
    }
    expectNoWarnings("img.example");
}

// Avatar pictures are cut round inside their ring: in the app bar and in the round
// picture of the start prompt, the introduction and the avatar drawers.
TEST_F(ChatPartsViewTest, AvatarPicturesAreRound) {
    const QString path = dir.filePath("bea.png");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(test::solidPng(Qt::red, QSize(80, 80)));
    file.close();
    const QByteArray url = QUrl::fromLocalFile(path).toString().toUtf8();
    struct Case {
        QByteArray qml;
        QSize size;
        QString picture;
    };
    const QList<Case> cases{
        {"ChatAppBar { width: 480; avatarMode: true; otherAvatar: ({ id: \"b\", name: \"Bea\", userId: \"ub\", "
         "imageUrl: \"" +
             url + "\" }) }",
         QSize(480, 56), "chatAppBarPicture"},
        {"Item { width: 120; height: 120; ChatAvatarPicture { objectName: \"picture\"; x: 20; y: 20; size: 76; "
         "source: \"" +
             url + "\" } }",
         QSize(120, 120), "picture"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.picture.toStdString());
        show("import QtQuick\nimport Quillmere\n" + c.qml, c.size);
        QQuickItem *picture = harness->find(c.picture);
        ASSERT_TRUE(picture);
        const QRectF box = picture->mapRectToScene(QRectF(0, 0, picture->width(), picture->height()));
        QImage shot;
        auto pixel = [&](QPointF at) {
            const qreal dpr = shot.devicePixelRatio();
            return shot.pixelColor(int(at.x() * dpr), int(at.y() * dpr));
        };
        auto red = [](const QColor &colour) { return colour.red() > 180 && colour.green() < 60 && colour.blue() < 60; };
        ASSERT_TRUE(until([&] {
            harness->waitForRendering(100);
            shot = harness->grab();
            return red(pixel(box.center()));
        })) << "the picture shows";
        for (const QPointF corner : {box.topLeft() + QPointF(4, 4), box.topRight() + QPointF(-5, 4),
                                     box.bottomLeft() + QPointF(4, -5), box.bottomRight() + QPointF(-5, -5)})
            EXPECT_FALSE(red(pixel(corner)))
                << "the picture spills out of its circle at " << corner.x() << "," << corner.y();
        test::shootLightAndDark(*harness, "chat-round-" + c.picture, &clock);
        expectNoWarnings();
    }
}

// A round picture asked to fade in comes up from transparent once loaded.
TEST_F(ChatPartsViewTest, ARoundPictureFadesInWhenAsked) {
    const QString path = dir.filePath("mira.png");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(test::solidPng(Qt::blue, QSize(64, 64)));
    file.close();
    show("import QtQuick\nimport Quillmere\nItem { width: 120; height: 120; QmRoundImage { objectName: "
         "\"round\"; width: 100; height: 100; fadeMs: 180; sourceWidth: 320; source: \"" +
             QUrl::fromLocalFile(path).toString().toUtf8() + "\" } }",
         QSize(120, 120));
    QQuickItem *disc = harness->find("qmRoundImageDisc");
    ASSERT_TRUE(until([&] { return harness->property("round", "status").toInt() == 1; }));
    EXPECT_LT(disc->opacity(), 1.0) << "the fade has begun, not ended";
    EXPECT_TRUE(until([&] { return disc->opacity() == 1.0; }, 5000));
    expectNoWarnings();
}

// The chat's spinners turn in the accent: the one over "Preparing conversation..." and
// the one above the oldest message while an older page loads.
TEST_F(ChatPartsViewTest, TheChatsSpinnersAreInTheAccent) {
    show(R"(import QtQuick
import Quillmere
Column {
    width: 480
    ChatListRow { width: 480; row: ({ kind: "spinner" }) }
    SchatScreen { width: 480; height: 600; page: ({ arguments: {} }) }
})",
         QSize(480, 700));
    const QColor accent = AppThemeService::instance().accentColor();
    for (const char *name : {"chatPagingSpinnerRing", "chatPreparingSpinner"}) {
        SCOPED_TRACE(name);
        QObject *palette = harness->find(name)->property("palette").value<QObject *>();
        ASSERT_TRUE(palette);
        EXPECT_EQ(palette->property("dark").value<QColor>(), accent);
    }
    EXPECT_TRUE(visible("chatPagingSpinner"));
    expectNoWarnings();
}

// More avatar results than the row shows, between two other stops: Tab meets each
// card in order, named by its avatar, ringed and scrolled wholly into the row, and
// Shift+Tab meets the same cards in reverse.
TEST_F(ChatPartsViewTest, TabAndShiftTabMeetTheAvatarResultsInOrderEachInSight) {
    show(R"(import QtQuick
import Quillmere
Column {
    width: 480; height: 300
    QmTapArea { objectName: "before"; width: 80; height: 30; name: "Before" }
    AvatarResultsWidget {
        objectName: "results"
        width: parent.width
        header: "Found 6 avatars in sync"
        results: [
            { id: "a1", name: "Ann", imageUrl: "", description: "", userId: "", hasScore: false, canOpenProfile: false },
            { id: "a2", name: "Bo", imageUrl: "", description: "", userId: "", hasScore: false, canOpenProfile: false },
            { id: "a3", name: "Cy", imageUrl: "", description: "", userId: "", hasScore: false, canOpenProfile: false },
            { id: "a4", name: "Di", imageUrl: "", description: "", userId: "", hasScore: false, canOpenProfile: false },
            { id: "a5", name: "Ed", imageUrl: "", description: "", userId: "", hasScore: false, canOpenProfile: false },
            { id: "a6", name: "Fay", imageUrl: "", description: "", userId: "", hasScore: false, canOpenProfile: false }
        ]
    }
    QmTapArea { objectName: "after"; width: 80; height: 30; name: "After" }
})",
         QSize(480, 300));
    QQuickItem *row = harness->find("avatarResultsRow");
    ASSERT_NE(row, nullptr);
    const auto walk = [&](const char *from, Qt::KeyboardModifiers modifiers) {
        return test::walkRowStops(*harness, row, harness->find(QString::fromLatin1(from)), modifiers, 14);
    };
    const QStringList expected{"Ann", "Bo", "Cy", "Di", "Ed", "Fay"};
    EXPECT_EQ(walk("before", Qt::NoModifier), expected);
    QTest::keyClick(harness->window(), Qt::Key_Tab, Qt::ShiftModifier);
    ASSERT_EQ(test::accessibleNameOf(harness->window()->activeFocusItem()), "Fay");
    ASSERT_TRUE(harness->waitForRendering());
    harness->screenshot(qEnvironmentVariable("QM_SCREENSHOT_DIR", QDir::tempPath()) + "/avatar-results-keys.png");
    QStringList backward = walk("after", Qt::ShiftModifier);
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(backward, expected);
    expectNoWarnings();
}

TEST_F(ChatPartsViewTest, AvatarResultsOpenADrawerThatStartsAChat) {
    show(R"(import QtQuick
import Quillmere
Rectangle {
    width: 480; height: 800; color: AppTheme.scaffoldBackground
    property var started: null
    AvatarResultsWidget {
        objectName: "results"
        y: 20; width: parent.width
        header: "Found 2 avatars in sync"
        results: [
            { id: "a1", name: "Ann", imageUrl: "", description: "Paints at dawn", userId: "u1", hasScore: true,
              score: 80, scoreColor: "#E64CAF50", canOpenProfile: true },
            { id: "a2", name: "Bo", imageUrl: "", description: "", userId: "", hasScore: false, canOpenProfile: false }
        ]
        onOpen: result => parent.started = result
    }
})");
    const QList<QQuickItem *> cards = shown("avatarResultCard");
    ASSERT_EQ(cards.size(), 2);
    // Each card is frosted glass, and a tap spreads an ink over the card it lands on.
    auto inside = [](QQuickItem *card, const QString &name) {
        for (QQuickItem *item : card->findChildren<QQuickItem *>(name))
            if (test::QmlHarness::isEffectivelyVisible(item))
                return true;
        return false;
    };
    for (QQuickItem *card : cards)
        EXPECT_TRUE(inside(card, "glassCardSurface"));
    EXPECT_FALSE(inside(cards[1], "inkRippleSplash")) << "no ink before a tap";
    test::shootLightAndDark(*harness, "avatar-results-cards", &clock);
    tap(cards[1]);
    EXPECT_TRUE(inside(cards[1], "inkRippleSplash"));
    EXPECT_FALSE(inside(cards[0], "inkRippleSplash"));
    ASSERT_TRUE(until([&] { return visible("avatarResultDrawer") || visible("avatarResultStartChat"); }));
    EXPECT_EQ(text("avatarResultName"), "Bo");
    EXPECT_FALSE(visible("avatarResultViewProfile")) << "no owner: no profile";
    EXPECT_FALSE(visible("avatarResultScore"));
    tap("avatarResultStartChat");
    EXPECT_TRUE(until([&] { return harness->rootObject()->property("started").toMap().value("id") == "a2"; }));

    tap(cards[0]);
    ASSERT_TRUE(until([&] { return text("avatarResultName") == "Ann" && visible("avatarResultStartChat"); }));
    EXPECT_TRUE(visible("avatarResultViewProfile"));
    EXPECT_TRUE(visible("avatarResultScore"));
    // The sheet's top corners are round and its bottom ones square on the window's edge.
    harness->waitForRendering(100);
    const QImage shot = harness->grab();
    auto at = [&](int x, int y) {
        const qreal dpr = shot.devicePixelRatio();
        return shot.pixelColor(int(x * dpr), int(y * dpr));
    };
    QObject *sheet = harness->findObject("avatarResultSheet");
    ASSERT_TRUE(sheet);
    const QColor sheetColour = sheet->property("color").value<QColor>();
    auto isSheet = [&](const QColor &c) {
        return std::abs(c.red() - sheetColour.red()) < 6 && std::abs(c.green() - sheetColour.green()) < 6 &&
               std::abs(c.blue() - sheetColour.blue()) < 6;
    };
    const int height = harness->window()->height();
    const int top =
        height - int(height * harness->findObject("avatarResultDrawer")->property("heightFraction").toReal());
    EXPECT_TRUE(isSheet(at(1, height - 2))) << "a square bottom corner";
    EXPECT_FALSE(isSheet(at(1, top + 1))) << "a round top corner";
    test::shootLightAndDark(*harness, "avatar-results-drawer", &clock);
    expectNoWarnings();
}

// The drawer's handle drags it between 50 % and 95 % of the window; let go well
// below 50 %, it goes away.
TEST_F(ChatPartsViewTest, TheAvatarDrawerIsDraggedBetweenItsStopsOrAway) {
    showOneAvatarResult();
    QObject *drawer = harness->findObject("avatarResultDrawer");
    auto fraction = [&] { return drawer->property("heightFraction").toReal(); };
    struct Case {
        int down; // pixels the handle is pulled down from where the drawer opens
        bool open;
        double settled;
    };
    // The drawer opens at 85 % of 800 (680); the stops are at 400 (50 %) and 760 (95 %).
    const QList<Case> cases{
        {-200, true, 0.95}, // pulled up past the top stop
        {120, true, 0.70},  // within the stops: stays where it was let go
        {320, true, 0.50},  // a little under the lower stop: back to it
        {400, false, 0.0},  // far under it: away
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.down);
        tap(shown("avatarResultCard").first());
        ASSERT_TRUE(until([&] { return drawer->property("opened").toBool(); }));
        EXPECT_DOUBLE_EQ(fraction(), 0.85);
        const QPoint handle(240, 800 - 680 + 12);
        QTest::mousePress(harness->window(), Qt::LeftButton, Qt::NoModifier, handle);
        for (int step = 1; step <= 10; ++step)
            QTest::mouseMove(harness->window(), handle + QPoint(0, c.down * step / 10), 5);
        QTest::mouseRelease(harness->window(), Qt::LeftButton, Qt::NoModifier, handle + QPoint(0, c.down));
        if (c.open) {
            harness->waitForRendering(200);
            EXPECT_TRUE(drawer->property("visible").toBool());
            EXPECT_NEAR(fraction(), c.settled, 0.002);
            QMetaObject::invokeMethod(drawer, "close");
        }
        EXPECT_TRUE(until([&] { return !drawer->property("visible").toBool(); }));
    }
    expectNoWarnings();
}

// "Start Chat" stands on the sheet: a shadow under it, reaching further in dark mode.
TEST_F(ChatPartsViewTest, StartChatIsRaisedMoreInDarkMode) {
    showOneAvatarResult();
    tap(shown("avatarResultCard").first());
    ASSERT_TRUE(until([&] { return visible("avatarResultStartChat"); }));
    auto &theme = AppThemeService::instance();
    QQuickItem *button = harness->find("avatarResultStartChat");
    for (bool light : {true, false}) {
        SCOPED_TRACE(light ? "light" : "dark");
        test::await(theme.setBrightnessMode(light ? AppBrightnessMode::light : AppBrightnessMode::dark), &clock);
        ASSERT_TRUE(harness->waitForRendering());
        const QImage shot = harness->grab();
        const QRectF box = button->mapRectToScene(QRectF(0, 0, button->width(), button->height()));
        auto lightness = [&](qreal below) {
            const qreal dpr = shot.devicePixelRatio();
            return shot.pixelColor(int(box.center().x() * dpr), int((box.bottom() + below) * dpr)).lightness();
        };
        const int sheet = lightness(40);
        EXPECT_LT(lightness(0.5), sheet - 2) << "a shadow right under the button";
        if (light)
            EXPECT_NEAR(lightness(6), sheet, 1) << "a low shadow ends close under the button";
        else
            EXPECT_LT(lightness(6), sheet - 1) << "a high shadow reaches further down";
    }
    test::await(theme.setBrightnessMode(AppBrightnessMode::light), &clock);
    test::shootLightAndDark(*harness, "avatar-results-start-chat", &clock);
    expectNoWarnings();
}

TEST_F(ChatPartsViewTest, StoryPlayerLines) {
    show(R"(import QtQuick
import Quillmere
Rectangle {
    width: 420; height: 300; color: AppTheme.scaffoldBackground
    property int retries: 0
    Column {
        width: parent.width
        StoryPlayerLine { objectName: "failedLine"; width: parent.width
            message: ({ content: "I open the door.", status: "failed", chosenEnergy: "heart" })
            onRetry: parent.parent.retries += 1 }
        StoryPlayerLine { objectName: "sendingLine"; width: parent.width
            message: ({ content: "I wait.", status: "sending", moveEnergy: "mind" }) }
        StoryPlayerLine { objectName: "plainLine"; width: parent.width
            message: ({ content: "Hello.", status: "sent" }) }
    }
})");
    auto child = [&](const QString &line, const QString &name) -> QQuickItem * {
        for (QQuickItem *item : harness->findAll(name)) {
            for (QQuickItem *up = item; up; up = up->parentItem())
                if (up->objectName() == line)
                    return item;
        }
        return nullptr;
    };
    ASSERT_TRUE(child("failedLine", "storyPlayerRetry"));
    EXPECT_TRUE(test::QmlHarness::isEffectivelyVisible(child("failedLine", "storyPlayerRetry")));
    EXPECT_FALSE(test::QmlHarness::isEffectivelyVisible(child("failedLine", "storyPlayerEnergy")))
        << "a failed line shows no energy";
    tap(child("failedLine", "storyPlayerRetry"));
    EXPECT_TRUE(until([&] { return harness->rootObject()->property("retries").toInt() == 1; }));
    EXPECT_DOUBLE_EQ(child("sendingLine", "storyPlayerBubble")->opacity(), 0.7);
    EXPECT_TRUE(test::QmlHarness::isEffectivelyVisible(child("sendingLine", "storyPlayerEnergy")));
    // The energy under the line is the story's own tag: the move result's energy, read
    // out by its word.
    EXPECT_EQ(child("sendingLine", "storyPlayerEnergy")->property("energy").toString(), "mind");
    EXPECT_EQ(child("sendingLine", "storyPlayerEnergy")->property("word").toString(), "Perception");
    EXPECT_FALSE(test::QmlHarness::isEffectivelyVisible(child("plainLine", "storyPlayerEnergy")));
    EXPECT_FALSE(test::QmlHarness::isEffectivelyVisible(child("plainLine", "storyPlayerRetry")));
    // The bubble is lifted by one faint shadow in light mode, none in dark mode.
    QQuickItem *plainLift = child("plainLine", "storyPlayerLift");
    ASSERT_TRUE(plainLift);
    EXPECT_TRUE(test::QmlHarness::isEffectivelyVisible(plainLift));
    EXPECT_DOUBLE_EQ(plainLift->property("offsetY").toDouble(), 1.0);
    EXPECT_DOUBLE_EQ(plainLift->property("blur").toDouble(), 1.0);
    EXPECT_EQ(plainLift->property("color").value<QColor>().alpha(), 20);
    run(AppThemeService::instance().setBrightnessMode(AppBrightnessMode::dark));
    EXPECT_TRUE(until([&] { return !test::QmlHarness::isEffectivelyVisible(plainLift); }));
    run(AppThemeService::instance().setBrightnessMode(AppBrightnessMode::light));
    test::shootLightAndDark(*harness, "story-player-lines", &clock);
    expectNoWarnings();
}

TEST_F(ChatPartsViewTest, ThePaletteAndBackgroundFollowTheBrightness) {
    show(R"(import QtQuick
import Quillmere
Item {
    width: 360; height: 240
    property color mine: ChatPalette.mine
    property color theirs: ChatPalette.theirs
    property color tick: ChatPalette.readTick
    property bool lift: ChatPalette.hasLift
    ChatBackground { anchors.fill: parent }
})");
    auto colour = [&](const char *name) { return harness->rootObject()->property(name).value<QColor>().name(); };
    EXPECT_EQ(colour("mine"), "#d4e9fa");
    EXPECT_EQ(colour("theirs"), "#ffffff");
    EXPECT_EQ(colour("tick"), "#1b87c9");
    EXPECT_TRUE(harness->rootObject()->property("lift").toBool());
    EXPECT_FALSE(visible("chatBackgroundImage")) << "no picture in light mode";
    EXPECT_TRUE(visible("chatBackgroundField"));
    // The page gradient runs corner to corner through the colour theme's three colours.
    auto gradient = [&] {
        QStringList names;
        for (const QVariant &c : harness->findObject("chatBackgroundGradient")->property("colors").toList())
            names << c.value<QColor>().name();
        return names;
    };
    EXPECT_EQ(gradient(), QStringList({"#eef4fb", "#ddeaf7", "#eef4fb"}));
    run(AppThemeService::instance().setBrightnessMode(AppBrightnessMode::dark));
    EXPECT_TRUE(until([&] { return colour("mine") == "#2b5278"; }));
    EXPECT_EQ(colour("theirs"), "#1f2733");
    EXPECT_EQ(colour("tick"), "#53bdeb");
    EXPECT_FALSE(harness->rootObject()->property("lift").toBool()) << "no bubble shadow in dark mode";
    EXPECT_TRUE(visible("chatBackgroundImage"));
    EXPECT_EQ(gradient(), QStringList({"#08111d", "#0f1d2d", "#08111d"}));
    run(AppThemeService::instance().setBrightnessMode(AppBrightnessMode::light));
    expectNoWarnings();
}

// A message of avatar results with no avatar in it takes no room in the list, as an
// options message does; one with avatars is as tall as its cards.
TEST_F(ChatPartsViewTest, AnEmptyResultsMessageTakesNoRoom) {
    struct Case {
        const char *row;
        bool empty;
    };
    const QList<Case> cases{
        {R"(({ tile: "avatarResults", results: [], resultsHeader: "Found 0 avatars in sync" }))", true},
        {R"(({ tile: "none" }))", true},
        {R"(({ tile: "avatarResults", resultsHeader: "Found 1 avatar in sync",
              results: [ { id: "a1", name: "Ann", imageUrl: "", description: "", userId: "", hasScore: false,
                           canOpenProfile: false } ] }))",
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.row);
        show(QByteArray("import QtQuick\nimport Quillmere\nChatMessageTile { listWidth: 480; row: ") + c.row + " }",
             QSize(480, 300));
        const qreal height = harness->rootObject()->property("implicitHeight").toReal();
        if (c.empty)
            EXPECT_EQ(height, 0);
        else
            EXPECT_GT(height, 180);
    }
    expectNoWarnings();
}

// The reply bar holds two lines at most, each cut to one line: the replied message's
// own line breaks stay inside its one line, and without a preview only the first shows.
TEST_F(ChatPartsViewTest, TheReplyBarShowsEachLineOnOneLine) {
    struct Case {
        const char *preview;
        int lines; // lines the bar shows
    };
    const QList<Case> cases{
        {"See you at eight", 2},
        {"First line\\nsecond line\\nthird line", 2},
        {"", 1},
    };
    qreal oneLineBar = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.preview);
        show(QByteArray(R"(import QtQuick
import Quillmere
Rectangle {
    width: 480; height: 300; color: AppTheme.scaffoldBackground
    ChatInputArea {
        y: 20; width: 480; isAvatarChat: true
        replyingTo: ({ id: "m1", label: "Replying to Bea", preview: ")") +
                 c.preview + R"(" })
    }
})",
             QSize(480, 300));
        QQuickItem *label = harness->find("chatReplyLabel");
        QQuickItem *preview = harness->find("chatReplyPreview");
        QQuickItem *bar = harness->find("chatReplyBar");
        ASSERT_TRUE(label && preview && bar);
        EXPECT_TRUE(bar->isVisible());
        EXPECT_EQ(preview->isVisible(), c.lines == 2);
        if (c.lines == 1) {
            oneLineBar = bar->height();
            continue;
        }
        EXPECT_EQ(preview->property("lineCount").toInt(), 1);
        EXPECT_LE(preview->height(), label->height()) << "one line of the smaller type";
        if (QByteArray(c.preview).contains('\\')) {
            EXPECT_TRUE(preview->property("truncated").toBool()) << "the rest is cut off";
        }
        harness->screenshot(QDir::tempPath() + "/chat-reply-bar.png");
    }
    EXPECT_GT(oneLineBar, 0);
    EXPECT_LT(oneLineBar, harness->find("chatReplyLabel")->height() * 2.5);
    expectNoWarnings();
}

// In an avatar chat a message follows a drag to the right over a reply arrow; let go
// past 22 % of the tile's width it asks for a reply, and either way it springs back.
TEST_F(ChatPartsViewTest, ASwipeToTheRightRepliesAndTheMessageSpringsBack) {
    show(R"(import QtQuick
import Quillmere
Rectangle {
    width: 480; height: 200; color: AppTheme.scaffoldBackground
    property var replies: []
    ChatMessageTile {
        objectName: "tile"
        listWidth: 480
        row: ({ tile: "bubble", id: "m7", mine: false, isAvatarChat: true, canReply: true, isFirstInRun: true,
                hasText: true, hasMeta: false, segments: [ { text: "See you at nine", italic: false } ],
                attachments: [] })
        onReply: messageId => parent.replies = parent.replies.concat([messageId])
    }
})",
         QSize(480, 200));
    auto replies = [&] { return harness->rootObject()->property("replies").toStringList(); };
    QQuickItem *bubble = harness->find("chatBubble");
    ASSERT_TRUE(bubble);
    const qreal restX = bubble->mapToScene(QPointF(0, 0)).x();
    struct Case {
        int pull;
        bool replies;
    };
    const QList<Case> cases{{80, false}, {150, true}};
    int asked = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pull);
        const QPoint from = bubble->mapToScene(QPointF(20, bubble->height() / 2)).toPoint();
        QTest::mousePress(harness->window(), Qt::LeftButton, Qt::NoModifier, from);
        for (int step = 1; step <= 10; ++step)
            QTest::mouseMove(harness->window(), from + QPoint(c.pull * step / 10, 0), 5);
        EXPECT_NEAR(bubble->mapToScene(QPointF(0, 0)).x() - restX, c.pull, 12) << "the message follows the drag";
        EXPECT_TRUE(visible("chatReplyArrow"));
        EXPECT_EQ(replies().size(), asked) << "no reply before the message is let go";
        QTest::mouseRelease(harness->window(), Qt::LeftButton, Qt::NoModifier, from + QPoint(c.pull, 0));
        asked += c.replies ? 1 : 0;
        EXPECT_EQ(replies().size(), asked);
        EXPECT_TRUE(until([&] { return !visible("chatReplyArrow"); })) << "it springs back";
        EXPECT_NEAR(bubble->mapToScene(QPointF(0, 0)).x(), restX, 0.01);
    }
    EXPECT_EQ(replies(), QStringList{"m7"});
    expectNoWarnings();
}

// The app bar's back chevron and its history and settings icons answer a tap with an ink.
TEST_F(ChatPartsViewTest, TheAppBarsButtonsSpreadAnInk) {
    show(R"(import QtQuick
import Quillmere
ChatAppBar { width: 480; avatarMode: false; publicMode: true; property int backs: 0; onBackTapped: backs++ })",
         QSize(480, 56));
    auto inked = [&](const QString &name) {
        for (QQuickItem *item : harness->find(name)->findChildren<QQuickItem *>("inkRippleSplash"))
            if (test::QmlHarness::isEffectivelyVisible(item))
                return true;
        return false;
    };
    for (const QString name : {"chatAppBarBack", "chatHistoryIcon", "chatSettingsIcon"}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(inked(name));
        tap(name);
        EXPECT_TRUE(inked(name));
    }
    EXPECT_EQ(harness->rootObject()->property("backs").toInt(), 1);
    expectNoWarnings();
}

namespace {

// One message as the chat screen's list draws it, from the row the screen works out.
class ChatTileLayoutTest : public ChatPartsViewTest {
protected:
    QVariantMap rowOf(bool avatarChat, bool mine, const QString &content, const QList<MessageAttachment> &attachments,
                      bool quoted = false) {
        Message m;
        m.id = QString("m1");
        m.content = content;
        m.role = mine ? "user" : "assistant";
        m.senderId = mine ? uid : QString("u-bea");
        m.time = clock.now().toString(Qt::ISODate);
        m.attachments = attachments;
        if (quoted) {
            m.replyToMessageId = QString("m0");
            m.replyPreview = QString("Ok");
        }
        ChatTileInput input;
        input.message = m;
        input.isAvatarChat = avatarChat;
        input.signedInUid = uid;
        return chatTileRow(input, clock.now());
    }
    void showTile(const QVariantMap &row) {
        show(R"(import QtQuick
import Quillmere
Rectangle {
    width: 480; height: 420; color: AppTheme.scaffoldBackground
    ChatMessageTile { objectName: "tile"; listWidth: 480 }
})",
             QSize(480, 420));
        harness->findObject("tile")->setProperty("row", row);
        ASSERT_TRUE(harness->waitForRendering());
    }
    QQuickItem *item(const QString &name) const { return harness->find(name); }
    // Where an item's left and right edges and its top and bottom lie in the bubble.
    static QRectF inBubble(QQuickItem *thing, QQuickItem *bubble) {
        return QRectF(thing->mapToItem(bubble, QPointF(0, 0)), QSizeF(thing->width(), thing->height()));
    }
};

} // namespace

// Under a picture wider than the text, an own message keeps its quote and its short text
// at the right edge, beside the picture's right edge; the other side's keep to the left.
TEST_F(ChatTileLayoutTest, ABubblesContentKeepsToItsOwnSide) {
    const QString picture = dir.filePath("wide.png");
    {
        QFile file(picture);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(test::solidPng(QColor("#4a7fc1"), QSize(400, 240)));
    }
    MessageAttachment image;
    image.url = QUrl::fromLocalFile(picture).toString();
    image.name = "wide.png";
    image.kind = "image";
    struct Case {
        bool avatarChat;
        bool mine;
    };
    const QList<Case> cases{{false, true}, {true, true}, {false, false}, {true, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "avatar chat " << c.avatarChat << ", own " << c.mine);
        showTile(rowOf(c.avatarChat, c.mine, "Hi", {image}, true));
        QQuickItem *preview = item("chatImageAttachment");
        ASSERT_TRUE(until([&] { return preview->property("status").toInt() == 1; })) << "the picture loads";
        ASSERT_TRUE(harness->waitForRendering());
        QQuickItem *bubble = item("chatBubble");
        QQuickItem *body = item("chatBubbleText");
        const qreal pad = 3;
        const QRectF pictureAt = inBubble(preview, bubble);
        const QRectF textAt = inBubble(body, bubble);
        const QRectF quoteAt = inBubble(item("chatQuote"), bubble);
        EXPECT_NEAR(pictureAt.width(), 220, 0.5);
        EXPECT_NEAR(bubble->width(), 220 + 2 * pad, 0.5) << "the picture sets the bubble's width";
        ASSERT_LT(body->width(), 60) << "a short text";
        ASSERT_LT(quoteAt.width(), 120) << "a short quote";
        // In an avatar chat the text's last line ends with the room the time lies in.
        const qreal textEnd = c.avatarChat
                                  ? textAt.left() + body->property("lastLineWidth").toReal() + (c.mine ? 128 : 96)
                                  : textAt.right();
        if (c.mine) {
            EXPECT_NEAR(textEnd, bubble->width() - pad, 0.5) << "the text ends at the right edge";
            EXPECT_NEAR(quoteAt.right(), bubble->width() - pad, 0.5);
            EXPECT_NEAR(pictureAt.right(), bubble->width() - pad, 0.5);
        } else {
            EXPECT_NEAR(textAt.left(), pad, 0.5) << "the text starts at the left edge";
            EXPECT_NEAR(quoteAt.left(), pad, 0.5);
            EXPECT_NEAR(pictureAt.left(), pad, 0.5);
        }
        if (c.mine && !c.avatarChat)
            test::shootLightAndDark(*harness, "chat-tile-own-picture", &clock);
        if (c.mine && c.avatarChat)
            test::shootLightAndDark(*harness, "chat-tile-own-picture-avatar", &clock);
    }
    expectNoWarnings();
}

// Each attachment has 4 below it; with the time's line (an avatar chat) only when text
// follows, so an attachment alone sits right on the 14-high strip that holds the time.
TEST_F(ChatTileLayoutTest, TheGapBelowAnAttachment) {
    MessageAttachment document;
    document.url = "https://files.example.com/notes.pdf";
    document.name = "notes.pdf";
    document.kind = "document";
    struct Case {
        bool avatarChat;
        const char *content;
        qreal gap;
    };
    const QList<Case> cases{{false, "Here you are", 4}, {false, "", 4}, {true, "Here you are", 4}, {true, "", 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "avatar chat " << c.avatarChat << ", text '" << c.content << "'");
        showTile(rowOf(c.avatarChat, true, c.content, {document}));
        QQuickItem *bubble = item("chatBubble");
        const QRectF rowAt = inBubble(item("chatAttachmentRow"), bubble);
        const bool hasText = QString(c.content).size() > 0;
        EXPECT_EQ(visible("chatBubbleText"), hasText);
        EXPECT_EQ(visible("chatMetaLine"), c.avatarChat);
        qreal next = 0;
        if (hasText)
            next = inBubble(item("chatBubbleText"), bubble).top();
        else if (c.avatarChat)
            next = inBubble(item("chatMetaRoom"), bubble).top();
        else
            next = bubble->height() - 3;
        EXPECT_NEAR(next - rowAt.bottom(), c.gap, 0.01);
        if (!hasText) {
            EXPECT_NEAR(bubble->height(), 3 + 44 + c.gap + (c.avatarChat ? 14 : 0) + 3, 0.01);
            test::shootLightAndDark(*harness, c.avatarChat ? "chat-tile-attachment-avatar" : "chat-tile-attachment",
                                    &clock);
        }
    }
    expectNoWarnings();
}

// Every control of the chat screen's bar and input is a button a screen reader names and
// presses, and the keyboard reaches: Tab stops on it and Space runs it.
TEST_F(ChatPartsViewTest, TheChatBarAndInputControlsAreNamedButtonsTheKeysReach) {
    SchatBotController controller;
    controller.setMessageText("See you");
    struct Case {
        QByteArray qml;
        QString button;
        const char *counter;
    };
    const QByteArray bar = R"(import QtQuick
import Quillmere
Item {
    width: 480; height: 300
    property int backs: 0; property int modes: 0; property int histories: 0; property int settings: 0
    property int profiles: 0; property int cancels: 0; property int sends: 0
    property var controller: null
    ChatAppBar {
        width: 480; avatarMode: %1; publicMode: true
        otherAvatar: ({ id: "b", name: "Bea", imageUrl: "https://img.example/b.png", userId: "ub" })
        onBackTapped: backs++; onModeTapped: modes++; onHistoryTapped: histories++
        onSettingsTapped: settings++; onProfileTapped: profiles++
    }
    ChatInputArea {
        y: 120; width: 480; isAvatarChat: true; controller: parent.controller
        replyingTo: ({ id: "m1", label: "Replying to Bea", preview: "Hi" })
        onCancelReply: cancels++; onSend: sends++
    }
})";
    const QList<Case> cases{
        {QByteArray(bar).replace("%1", "false"), "Back", "backs"},
        {QByteArray(bar).replace("%1", "false"), "Public Mode", "modes"},
        {QByteArray(bar).replace("%1", "false"), "Messages", "histories"},
        {QByteArray(bar).replace("%1", "false"), "Settings", "settings"},
        {QByteArray(bar).replace("%1", "true"), "View profile", "profiles"},
        {QByteArray(bar).replace("%1", "true"), "Cancel reply", "cancels"},
        {QByteArray(bar).replace("%1", "true"), "Send", "sends"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.button.toStdString());
        show(c.qml, QSize(480, 300));
        harness->rootObject()->setProperty("controller", QVariant::fromValue(&controller));
        controller.setMessageText("See you");
        harness->waitForRendering(200);
        const QHash<QString, QAccessibleInterface *> buttons = qm::test::readerButtons(harness->window());
        ASSERT_TRUE(buttons.contains(c.button)) << QStringList(buttons.keys()).join(", ").toStdString();
        QAccessibleInterface *button = buttons.value(c.button);
        EXPECT_TRUE(button->state().focusable);
        ASSERT_TRUE(button->actionInterface());
        button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        EXPECT_TRUE(until([&] { return harness->rootObject()->property(c.counter).toInt() == 1; }))
            << "the reader's press runs it";
        auto *item = qobject_cast<QQuickItem *>(button->object());
        ASSERT_TRUE(item);
        controller.setMessageText("See you"); // the send took the text
        EXPECT_TRUE(item->activeFocusOnTab());
        item->forceActiveFocus();
        harness->pressKey(Qt::Key_Space);
        EXPECT_TRUE(until([&] { return harness->rootObject()->property(c.counter).toInt() == 2; }))
            << "Space runs it once the keys are on it";
    }
    // Tab leaves the message field for the controls after it (a chat message holds no tab).
    controller.setMessageText("See you");
    QQuickItem *field = harness->find("chatInputField");
    field->forceActiveFocus();
    ASSERT_TRUE(field->hasActiveFocus());
    harness->pressKey(Qt::Key_Tab);
    EXPECT_FALSE(field->hasActiveFocus());
    EXPECT_EQ(controller.messageText(), "See you");
    expectNoWarnings("Host img.example not found"); // the picture's address leads nowhere
}

// The chat's other controls as a screen reader and the keys meet them: a quote that goes
// to its message, an attachment row that opens it, a failed story line sent again, and an
// avatar result that opens its drawer and starts a chat from it.
TEST_F(ChatTileLayoutTest, TheChatsOtherControlsAreNamedButtonsTheKeysReach) {
    MessageAttachment document;
    document.url = "https://files.example.com/notes.pdf";
    document.name = "notes.pdf";
    document.kind = "document";
    std::unique_ptr<QSignalSpy> spy;
    auto spyOn = [&](const QString &name, const char *signal) {
        spy = std::make_unique<QSignalSpy>(harness->findObject(name), signal);
    };
    struct Case {
        QString name;
        std::function<void()> show;
        QStringList presses; // the buttons pressed in turn; the last one counts
        bool keys;           // Space on the last button runs it once more
    };
    const QList<Case> cases{
        {"quote",
         [&] {
             showTile(rowOf(true, false, "Sure", {}, true));
             spyOn("tile", SIGNAL(jump(QString)));
         },
         {"Go to the quoted message"},
         true},
        {"attachment",
         [&] {
             showTile(rowOf(true, false, "Notes", {document}));
             spyOn("tile", SIGNAL(openAttachment(QString)));
         },
         {"Open notes.pdf"},
         true},
        {"story line",
         [&] {
             show(R"(import QtQuick
import Quillmere
StoryPlayerLine { objectName: "line"; width: 480
    message: ({ content: "I open the door.", status: "failed" }) })",
                  QSize(480, 200));
             spyOn("line", SIGNAL(retry()));
         },
         {"Send again"},
         true},
        {"avatar result",
         [&] {
             showOneAvatarResult();
             spyOn("avatarResultsWidget", SIGNAL(open(QVariant)));
         },
         {"Ann", "Start Chat"},
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        c.show();
        QAccessibleInterface *button = nullptr;
        for (const QString &name : c.presses) {
            harness->waitForRendering(200);
            const QHash<QString, QAccessibleInterface *> buttons = qm::test::readerButtons(harness->window());
            ASSERT_TRUE(buttons.contains(name)) << QStringList(buttons.keys()).join(", ").toStdString();
            button = buttons.value(name);
            EXPECT_TRUE(button->state().focusable) << name.toStdString();
            ASSERT_TRUE(button->actionInterface());
            button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        }
        EXPECT_TRUE(until([&] { return spy->size() == 1; })) << "the reader's press runs it";
        if (!c.keys)
            continue;
        auto *item = qobject_cast<QQuickItem *>(button->object());
        ASSERT_TRUE(item);
        EXPECT_TRUE(item->activeFocusOnTab());
        item->forceActiveFocus();
        harness->pressKey(Qt::Key_Space);
        EXPECT_TRUE(until([&] { return spy->size() == 2; })) << "Space runs it once the keys are on it";
    }
    expectNoWarnings();
}
