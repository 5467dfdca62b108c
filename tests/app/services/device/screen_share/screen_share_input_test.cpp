// The host's handling of the viewer's messages, on a session whose "control" sends are
// recorded: order checks, what waits while a clipboard item is applied, blocker notices,
// focus probes and the clipboard watch. Input goes to a recording injector; time is
// virtual.
#include "services/device/input/remote_input.h"
#include "services/device/screen_share/screen_share_service.h"

#include "foundation/values.h"
#include "support/await.h"
#include "support/virtual_clock.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include <gtest/gtest.h>

using namespace qm;

namespace {

class RecordingInjector final : public InputInjector {
public:
    std::uint32_t inject(const std::vector<unsigned char> &records, std::uint32_t count) override {
        for (std::uint32_t i = 0; i < count; ++i) {
            const unsigned char *r = records.data() + i * input::kRecordSize;
            if (input::recordType(r) == input::kTypeKeyboard) {
                const input::KeyEvent k = input::readKey(r);
                if (k.flags & input::kKeyUnicode)
                    log << QStringLiteral("char%1%2").arg(k.flags & input::kKeyUp ? "^" : "v").arg(QChar(k.unit));
                else
                    log << QStringLiteral("key%1%2").arg(k.flags & input::kKeyUp ? "^" : "v").arg(k.code);
            } else {
                const input::MouseEvent m = input::readMouse(r);
                log << QStringLiteral("mouse%1:%2").arg(m.flags, 0, 16).arg(qint32(m.data));
            }
        }
        return count;
    }
    bool available() override { return true; }
    QStringList log;
};

class ShareInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        RemoteInput::instance().setInjectorForTests(&injector);
        RemoteInput::instance().setBlockerProbeForTests([this] { return blocker; });
        RemoteFocus::setProbeForTests([this] { return focus; });
        id = ScreenShareService::instance().attachSessionForTests(
            [this](const QString &t) { sent << json::decodeMap(t.toUtf8()).value_or(QVariantMap()); });
    }
    void TearDown() override {
        qm::test::await(ScreenShareService::instance().closeAll(), &clock);
        RemoteInput::instance().setInjectorForTests(nullptr);
        RemoteInput::instance().setBlockerProbeForTests({});
        RemoteFocus::setProbeForTests({});
    }
    void control(const QString &json) { ScreenShareService::instance().onInput(id, json, true); }
    void motion(const QString &json) { ScreenShareService::instance().onInput(id, json, false); }
    QList<QVariantMap> sentOfType(const QString &t) const {
        QList<QVariantMap> out;
        for (const QVariantMap &m : sent) {
            if (m.value("t") == t)
                out << m;
        }
        return out;
    }
    void settle(qint64 ms) {
        clock.advance(ms);
        qm::test::settle(200);
        clock.advance(0);
    }

    qm::test::VirtualClock clock;
    qm::ScopedClock scoped{&clock};
    RecordingInjector injector;
    std::optional<QString> blocker;
    std::optional<bool> focus;
    QString id;
    QList<QVariantMap> sent;
};

} // namespace

TEST_F(ShareInputTest, TheHostSpeaksFirstAndTakesTheViewersCapabilities) {
    ASSERT_FALSE(sent.isEmpty());
    EXPECT_EQ(sent.first().value("t"), QStringLiteral("hello"));
    motion(R"({"t":"hello","caps":["clip"]})");
    EXPECT_TRUE(ScreenShareService::instance().capsFor(id).isEmpty()) << "a hello on motion is ignored";
    control(R"({"t":"hello","v":2,"caps":["stats","clip",4]})");
    EXPECT_EQ(ScreenShareService::instance().capsFor(id), (QSet<QString>{"stats", "clip"}));
    EXPECT_TRUE(ScreenShareService::instance().watchingClipboard());
}

TEST_F(ShareInputTest, PointerMessagesBecomeMovesPressesAndReleases) {
    control(R"({"t":"touch","x":0.5,"y":0.5})");
    control(R"({"t":"touch","a":0})");
    control(R"({"t":"touch","a":0,"b":2})");
    control(R"({"t":"touch","a":1,"b":3})");
    control(R"({"t":"touch","a":0,"b":7})");
    EXPECT_EQ(injector.log, (QStringList{"mousec001:0", "mousec003:0", "mousec021:0", "mousec011:0", "mousec003:0"}));
}

TEST_F(ShareInputTest, ModifiersOfAPressAreHeldUntilItsRelease) {
    control(R"({"t":"touch","a":0,"m":["ctrl","hyper","shift"]})");
    control(R"({"t":"touch","a":0,"m":["alt"]})");
    control(R"({"t":"touch","a":1})");
    EXPECT_EQ(injector.log, (QStringList{"keyv29", "keyv42", "mousec003:0", "key^42", "key^29", "keyv56", "mousec003:0",
                                         "mousec005:0", "key^56"}));
}

TEST_F(ShareInputTest, MotionCarriesOnlyFreshMoves) {
    control(R"({"t":"key","k":66,"n":7})");
    injector.log.clear();
    motion(R"({"t":"touch","a":2,"x":0.1,"n":5})");
    motion(R"({"t":"touch","a":0,"n":8})");
    EXPECT_TRUE(injector.log.isEmpty()) << "stale move and a press on motion are dropped";
    motion(R"({"t":"touch","x":0.1,"n":9})");
    EXPECT_EQ(injector.log.size(), 1);
    control(R"({"t":"key","k":66,"n":3})");
    EXPECT_EQ(injector.log.size(), 3) << "an older number on control is still applied";
}

TEST_F(ShareInputTest, KeysScrollAndWheel) {
    control(R"({"t":"key","k":61})");
    control(R"({"t":"key","a":1,"k":66})");
    control(R"({"t":"key","k":999})");
    control(R"({"t":"key","k":"66"})");
    control(R"({"t":"scroll","dy":0.2})");
    control(R"({"t":"scroll","dy":-7})");
    control(R"({"t":"scroll","dy":0})");
    control(R"({"t":"wheel","dx":0,"dy":0})");
    control(R"({"t":"combo","s":"ctrl+a"})");
    control(R"({"t":"text","s":"hi"})");
    control(R"(not json)");
    EXPECT_EQ(injector.log, (QStringList{"keyv15", "key^15", "mousec801:120", "mousec801:-120", "keyv29", "keyv30",
                                         "key^30", "key^29", "charvh", "char^h", "charvi", "char^i"}));
}

TEST_F(ShareInputTest, BlockerNoticesGoOncePerChange) {
    blocker = QStringLiteral("This computer is showing a secure screen (a permission prompt or the lock screen). "
                             "Remote control cannot reach it; answer it on the computer.");
    control(R"({"t":"key","a":1,"k":66})");
    clock.advance(2000);
    control(R"({"t":"text","s":"x"})");
    EXPECT_EQ(sentOfType("notice").size(), 1);
    EXPECT_EQ(sentOfType("notice").first().value("s"), *blocker);
    blocker.reset();
    clock.advance(2000);
    control(R"({"t":"key","k":999})");
    blocker = QStringLiteral("This computer is showing a secure screen (a permission prompt or the lock screen). "
                             "Remote control cannot reach it; answer it on the computer.");
    clock.advance(2000);
    control(R"({"t":"touch","a":0})");
    EXPECT_EQ(sentOfType("notice").size(), 2) << "gone and back again: told again";
    control(R"({"t":"touch","a":2})");
    EXPECT_EQ(sentOfType("notice").size(), 2);
}

TEST_F(ShareInputTest, FocusProbesTellTheViewerWhetherItCanType) {
    focus = false;
    control(R"({"t":"touch","a":1})");
    settle(219);
    EXPECT_TRUE(sentOfType("ime").isEmpty());
    settle(1);
    ASSERT_TRUE(qm::test::waitUntil([&] { return !sentOfType("ime").isEmpty(); }, 3000));
    control(R"({"t":"key","k":61})");
    settle(220);
    qm::test::settle(300);
    EXPECT_EQ(sentOfType("ime").size(), 1) << "false is sent once until the next true";
    focus = true;
    control(R"({"t":"key","k":61})");
    settle(220);
    ASSERT_TRUE(qm::test::waitUntil([&] { return sentOfType("ime").size() == 2; }, 3000));
    control(R"({"t":"touch","a":1})");
    settle(220);
    ASSERT_TRUE(qm::test::waitUntil([&] { return sentOfType("ime").size() == 3; }, 3000));
    EXPECT_EQ(sentOfType("ime").at(0).value("on"), false);
    EXPECT_EQ(sentOfType("ime").at(2).value("on"), true);
}

TEST_F(ShareInputTest, InputAfterAPastedPictureWaitsForItWhilePointerMovesGoOn) {
    QImage image(4, 3, QImage::Format_RGBA8888);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(image.save(&buffer, "PNG"));
    QVariantMap chunk = clipImageMessages(png, QStringLiteral("pic"), QStringLiteral("ctrl+v")).first();
    control(QString::fromUtf8(json::encode(chunk)));
    // The picture is decoded on a worker before it is placed; meanwhile input waits.
    control(R"({"t":"text","s":"a"})");
    control(R"({"t":"touch","x":0.2})");
    control(R"({"t":"key","k":66})");
    EXPECT_EQ(ScreenShareService::instance().pendingFor(id), 2);
    EXPECT_EQ(injector.log, QStringList{"mousec001:0"}) << "the pointer keeps following";
    ASSERT_TRUE(qm::test::waitUntil([&] { return ScreenShareService::instance().pendingFor(id) == 0; }, 5000));
    EXPECT_EQ(injector.log, (QStringList{"mousec001:0", "keyv29", "keyv47", "key^47", "key^29", "charva", "char^a",
                                         "keyv28", "key^28"}));
    EXPECT_TRUE(QGuiApplication::clipboard()->mimeData()->hasFormat(QStringLiteral("image/png")));
}

TEST_F(ShareInputTest, ReceivedTextGoesOnTheClipboardBeforeItsPasteChord) {
    control(R"({"t":"clip","s":"pasted","paste":"ctrl+v"})");
    control(R"({"t":"key","k":66})");
    qm::test::settle(100);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("pasted"));
    EXPECT_EQ(injector.log, (QStringList{"keyv29", "keyv47", "key^47", "key^29", "keyv28", "key^28"}));
}

TEST_F(ShareInputTest, PasteWithoutTextPressesTheChordOnWhatIsThere) {
    control(R"({"t":"clip","paste":true})");
    ASSERT_TRUE(qm::test::waitUntil([&] { return injector.log.size() == 4; }, 3000));
    EXPECT_EQ(injector.log, (QStringList{"keyv29", "keyv47", "key^47", "key^29"}));
    injector.log.clear();
    control(R"({"t":"clip","s":"only","paste":"ctrl+x"})");
    qm::test::settle(200);
    EXPECT_TRUE(injector.log.isEmpty()) << "a chord other than the three presses nothing";
}

TEST_F(ShareInputTest, TheClipboardWatchSendsNewTextOnce) {
    QClipboard *board = QGuiApplication::clipboard();
    board->setText(QStringLiteral("before hello"));
    control(R"({"t":"hello","caps":["clip"]})");
    settle(500);
    qm::test::settle(100);
    EXPECT_TRUE(sentOfType("clip").isEmpty()) << "what was there before the hello is not sent";
    board->setText(QStringLiteral("copied"));
    settle(500);
    ASSERT_TRUE(qm::test::waitUntil([&] { return sentOfType("clip").size() == 1; }, 3000));
    EXPECT_EQ(sentOfType("clip").first().value("s"), QStringLiteral("copied"));
    board->setText(QStringLiteral("copied"));
    settle(500);
    qm::test::settle(100);
    EXPECT_EQ(sentOfType("clip").size(), 1) << "the same text twice goes once";
    control(R"({"t":"clip","s":"from the viewer"})");
    qm::test::settle(100);
    settle(500);
    qm::test::settle(100);
    EXPECT_EQ(sentOfType("clip").size(), 1) << "received text is not sent back";
    board->setText(QString(70'000, QLatin1Char('y')));
    settle(500);
    ASSERT_TRUE(qm::test::waitUntil([&] { return sentOfType("clip").size() == 2; }, 3000));
    EXPECT_EQ(sentOfType("clip").last().value("s").toString().size(), 60'000);
}

TEST_F(ShareInputTest, ClosingTellsTheViewerOnlyWithAReason) {
    const QString other = ScreenShareService::instance().attachSessionForTests(
        [this](const QString &t) { sent << json::decodeMap(t.toUtf8()).value_or(QVariantMap()); });
    qm::test::await(ScreenShareService::instance().closeSession(other, std::nullopt), &clock);
    EXPECT_TRUE(sentOfType("bye").isEmpty());
    qm::test::await(ScreenShareService::instance().closeAll(), &clock);
    ASSERT_EQ(sentOfType("bye").size(), 1);
    EXPECT_EQ(sentOfType("bye").first().value("reason"), QStringLiteral("replaced"));
    qm::test::await(ScreenShareService::instance().closeSession(id, QStringLiteral("owner")), &clock);
    EXPECT_EQ(sentOfType("bye").size(), 1) << "a second close does nothing";
    EXPECT_FALSE(ScreenShareService::instance().watchingClipboard());
}

TEST(ScreenShareServiceTest, ScaleStepsAreCoarse) {
    const QList<std::tuple<int, int, double>> cases{{2560, 1920, 1.0}, {3840, 1280, 3.0}, {1400, 1000, 1.0},
                                                    {1500, 1000, 1.5}, {5000, 1000, 4.0}, {1999, 1000, 2.0},
                                                    {0, 1280, 1.0},    {1280, 0, 1.0}};
    for (const auto &[side, max, want] : cases)
        EXPECT_DOUBLE_EQ(ScreenShareService::downscaleFor(side, max), want) << side << " under " << max;
}
