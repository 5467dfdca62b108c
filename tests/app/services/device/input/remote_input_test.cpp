// Input records of remote control: chords, typed text, wheel and buttons as records,
// batches of at most 400, the mapping of positions onto the desktop, the blocker cache,
// and real injection into an X server of the test's own through XTest.
#include "services/device/input/remote_input.h"

#include "support/await.h"
#include "support/private_x_server.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

using namespace qm;
using input::KeyEvent;

namespace {

class RecordingInjector final : public InputInjector {
public:
    std::uint32_t inject(const std::vector<unsigned char> &records, std::uint32_t count) override {
        batches.push_back(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            const unsigned char *r = records.data() + i * input::kRecordSize;
            if (input::recordType(r) == input::kTypeKeyboard)
                keys.push_back(input::readKey(r));
            else
                mice.push_back(input::readMouse(r));
        }
        return count;
    }
    bool available() override { return true; }
    std::vector<std::uint32_t> batches;
    std::vector<KeyEvent> keys;
    std::vector<input::MouseEvent> mice;
};

KeyEvent down(std::uint16_t c) { return {c, 0, 0}; }
KeyEvent up(std::uint16_t c) { return {c, 0, input::kKeyUp}; }

struct InjectorScope {
    RecordingInjector injector;
    InjectorScope() { RemoteInput::instance().setInjectorForTests(&injector); }
    ~InjectorScope() { RemoteInput::instance().setInjectorForTests(nullptr); }
};

} // namespace

TEST(RemoteInputTest, ChordsPressModifiersAroundTheKey) {
    const std::uint16_t ctrl = 29, shift = 42, v = 47;
    struct Case {
        QString combo;
        std::vector<KeyEvent> events;
    };
    const std::vector<Case> cases{
        {"ctrl+shift+v", {down(ctrl), down(shift), down(v), up(v), up(shift), up(ctrl)}},
        {"Ctrl+V", {down(ctrl), down(v), up(v), up(ctrl)}},
        {"ctrl+enter", {down(ctrl), up(ctrl)}}, // key names are case-sensitive
        {"ctrl+Return", {down(ctrl), down(28), up(28), up(ctrl)}},
        {"ctrl+a+zz", {down(ctrl), up(ctrl)}}, // the last key part wins, even naming nothing
        {"", {}},
        {"+", {}},
        {"ctrl++", {down(ctrl), up(ctrl)}},
        {"super+F12", {down(125), down(88), up(88), up(125)}},
        {"alt+F4", {down(56), down(62), up(62), up(56)}},
        {"shift+Insert", {down(shift), down(110), up(110), up(shift)}},
        {"ctrl+1", {down(ctrl), down(2), up(2), up(ctrl)}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RemoteInput::comboEvents(c.combo), c.events) << c.combo.toStdString();
}

TEST(RemoteInputTest, TypedTextIsCharactersWithReturnAndTabAsKeys) {
    const auto events = RemoteInput::textEvents(QStringLiteral("a\r\nb\rc\nd\te"));
    std::vector<KeyEvent> want;
    const auto ch = [&](char16_t u) {
        want.push_back({0, u, input::kKeyUnicode});
        want.push_back({0, u, input::kKeyUnicode | input::kKeyUp});
    };
    const auto tap = [&](std::uint16_t code) {
        want.push_back(down(code));
        want.push_back(up(code));
    };
    ch(u'a');
    tap(28);
    ch(u'b');
    tap(28);
    ch(u'c');
    tap(28);
    ch(u'd');
    tap(15);
    ch(u'e');
    EXPECT_EQ(events, want);
    EXPECT_EQ(RemoteInput::textEvents(QString::fromUtf8("\xF0\x9F\x98\x80")).size(), 4u)
        << "a character outside the basic plane is two halves, each pressed and released";
}

TEST(RemoteInputTest, LongTextGoesInBatchesOf400) {
    InjectorScope scope;
    RemoteInput::instance().typeText(QString(1000, QLatin1Char('x')));
    EXPECT_EQ(scope.injector.batches, (std::vector<std::uint32_t>{400, 400, 400, 400, 400}));
}

TEST(RemoteInputTest, WheelButtonsAndReleaseAllAsRecords) {
    InjectorScope scope;
    RemoteInput &in = RemoteInput::instance();
    in.wheel(0, 0, 0.5, 0.5);
    EXPECT_TRUE(scope.injector.mice.empty()) << "no wheel, not even a move";
    in.wheel(5, -5, 0.5, 0.5);
    ASSERT_EQ(scope.injector.mice.size(), 2u);
    EXPECT_EQ(scope.injector.mice[0].flags, input::kMouseWheel | input::kMousePositioned);
    EXPECT_EQ(std::int32_t(scope.injector.mice[0].data), -5);
    EXPECT_EQ(scope.injector.mice[1].flags, input::kMouseHWheel | input::kMousePositioned);
    EXPECT_EQ(scope.injector.batches.back(), 2u) << "both in one call";
    scope.injector.mice.clear();
    in.wheel(0, 20000, 0.5, 0.5);
    EXPECT_EQ(std::int32_t(scope.injector.mice[0].data), 12000);
    scope.injector.mice.clear();
    in.buttonDown(7, 0, 0);
    in.buttonUp(3, 0, 0);
    in.buttonDown(2, 0, 0);
    EXPECT_EQ(scope.injector.mice[0].flags, 0xC003u);
    EXPECT_EQ(scope.injector.mice[1].flags, input::kMouseRightUp | input::kMousePositioned);
    EXPECT_EQ(scope.injector.mice[2].flags, input::kMouseMiddleDown | input::kMousePositioned);
    scope.injector.mice.clear();
    scope.injector.keys.clear();
    in.releaseAll();
    ASSERT_EQ(scope.injector.mice.size(), 3u);
    EXPECT_EQ(scope.injector.mice[0].flags, input::kMouseLeftUp);
    EXPECT_EQ(scope.injector.mice[1].flags, input::kMouseMiddleUp);
    EXPECT_EQ(scope.injector.mice[2].flags, input::kMouseRightUp);
    EXPECT_EQ(scope.injector.keys, (std::vector<KeyEvent>{up(29), up(56), up(42), up(125), up(126)}));
    scope.injector.keys.clear();
    in.holdMods({"ctrl", "bogus", "shift"});
    in.releaseMods({"ctrl", "bogus", "shift"});
    EXPECT_EQ(scope.injector.keys, (std::vector<KeyEvent>{down(29), down(42), up(42), up(29)}));
}

TEST(RemoteInputTest, PositionsMapOntoTheDesktopOfTheXServer) {
    qm::test::PrivateXServer x(1920, 1080);
    ASSERT_TRUE(x.ok());
    DesktopDisplays::setDisplayName(x.display());
    RemoteInput &in = RemoteInput::instance();
    in.configure(0, 0, 0, 0);
    EXPECT_EQ(in.toAbsolute(0.5, 0.5), std::make_pair(32785, 32798));
    EXPECT_EQ(in.toAbsolute(1.0, 2.0).first, 65535);
    EXPECT_EQ(in.toAbsolute(-1, -1), std::make_pair(0, 0));
    EXPECT_EQ(in.debugPixelFor(), QPoint(960, 540));
    in.configure(960, 0, 960, 540);
    EXPECT_EQ(in.debugPixelFor(), QPoint(1440, 270));
    const QList<DesktopDisplay> displays = DesktopDisplays::enumerate();
    ASSERT_EQ(displays.size(), 1);
    EXPECT_TRUE(displays[0].primary);
    EXPECT_EQ(displays[0].width, 1920);
    EXPECT_EQ(DesktopDisplays::resolve(0, QStringLiteral("5"))->index, 0) << "no display 5: the one at the ordinal";
    EXPECT_EQ(DesktopDisplays::resolve(3, QStringLiteral("x")), std::nullopt);
    DesktopDisplays::setDisplayName({});
}

TEST(RemoteInputTest, XTestMovesThePointerAndPressesKeys) {
    qm::test::PrivateXServer x(800, 600);
    ASSERT_TRUE(x.ok());
    DesktopDisplays::setDisplayName(x.display());
    RemoteInput &in = RemoteInput::instance();
    in.configure(0, 0, 0, 0);
    in.moveTo(0.25, 0.75);
    ASSERT_TRUE(qm::test::waitUntil([] { return DesktopDisplays::cursorPos() == QPoint(200, 450); }, 3000))
        << DesktopDisplays::cursorPos().value_or(QPoint(-1, -1)).x();
    in.configure(400, 300, 400, 300);
    in.moveTo(0.5, 0.5);
    ASSERT_TRUE(qm::test::waitUntil([] { return DesktopDisplays::cursorPos() == QPoint(600, 450); }, 3000));
    // Keys and typed characters reach the server without breaking the connection.
    in.typeText(QStringLiteral("h\u00e9\u20ac"));
    in.pressCombo(QStringLiteral("ctrl+shift+v"));
    in.moveTo(0, 0);
    ASSERT_TRUE(qm::test::waitUntil([] { return DesktopDisplays::cursorPos() == QPoint(400, 300); }, 3000));
    DesktopDisplays::setDisplayName({});
}

TEST(RemoteInputTest, TheBlockerIsCheckedAtMostEveryTwoSeconds) {
    qm::test::VirtualClock clock;
    qm::ScopedClock scoped(&clock);
    int checks = 0;
    std::optional<QString> answer = QStringLiteral("locked");
    RemoteInput::instance().setBlockerProbeForTests([&] {
        ++checks;
        return answer;
    });
    EXPECT_EQ(RemoteInput::instance().inputBlocker(), QStringLiteral("locked"));
    answer.reset();
    clock.advance(1999);
    EXPECT_EQ(RemoteInput::instance().inputBlocker(), QStringLiteral("locked"));
    EXPECT_EQ(checks, 1);
    clock.advance(1);
    EXPECT_EQ(RemoteInput::instance().inputBlocker(), std::nullopt);
    EXPECT_EQ(checks, 2);
    RemoteInput::instance().setBlockerProbeForTests({});
}
