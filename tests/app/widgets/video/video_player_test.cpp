#include "core/qml_module.h"
#include "foundation/diagnostics.h"
#include "services/theme/app_theme_service.h"
#include "support/qml_harness.h"
#include "widgets/video/video_backend.h"
#include "widgets/video/video_player_state.h"

#include <QBuffer>
#include <QDataStream>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <limits>

namespace {

const QString kVideoShots = QStringLiteral("/tmp/quillmere_shots/video/");

// A player the test drives: initialise() waits for finishLoading() or failLoading().
class FakeVideoBackend : public qm::VideoBackend {
public:
    FakeVideoBackend(QUrl address, Origin origin) : address(std::move(address)), origin(origin) {}
    ~FakeVideoBackend() override { ready.completeError(qm::VideoReleased()); }

    QCoro::Task<void> initialize() override {
        QCoro::Task<void> waiting = ready.future();
        co_await waiting;
    }
    void setLooping(bool on) override { looping = on; }
    void play() override {
        ++plays;
        current.playing = true;
        Q_EMIT changed();
    }
    void pause() override {
        ++pauses;
        current.playing = false;
        Q_EMIT changed();
    }
    void seek(qint64 positionMs) override {
        seeks.append(positionMs);
        current.positionMs = positionMs;
        Q_EMIT changed();
    }
    qm::VideoValue value() const override { return current; }
    void setVideoOutput(QObject *out) override { output = out; }

    void finishLoading(qint64 durationMs = 10000, double aspect = 16.0 / 9.0) {
        current.durationMs = durationMs;
        current.aspectRatio = aspect;
        ready.complete();
    }
    void failLoading(const std::string &message) { ready.completeError(qm::VideoError(message)); }
    void notify(qint64 positionMs, bool playing) {
        current.positionMs = positionMs;
        current.playing = playing;
        Q_EMIT changed();
    }

    QUrl address;
    Origin origin;
    qm::Completer<void> ready;
    qm::VideoValue current;
    std::optional<bool> looping;
    int plays = 0;
    int pauses = 0;
    QList<qint64> seeks;
    QPointer<QObject> output;
};

struct Fixture {
    Fixture() {
        qm::VideoPlayerState::setBackendFactory([this](const QUrl &address, qm::VideoBackend::Origin origin) {
            auto backend = std::make_unique<FakeVideoBackend>(address, origin);
            made.append(backend.get());
            return backend;
        });
        qm::log::setPrintSink([this](const QString &line) { printed.append(line); });
    }
    ~Fixture() {
        qm::VideoPlayerState::setBackendFactory(nullptr);
        qm::log::setPrintSink(nullptr);
    }
    FakeVideoBackend *last() const { return made.isEmpty() ? nullptr : made.last().data(); }
    QList<QPointer<FakeVideoBackend>> made;
    QStringList printed;
};

struct PlayerScreen : qm::test::QmlHarness {
    explicit PlayerScreen(const QString &source, bool looping = false) {
        addImportPath(qm::kQmlImportPath);
        setInitialProperties({{"src", source}, {"loop", looping}});
        loadInline("import QtQuick\nimport Quillmere\nRectangle { width: 400; height: 300; color: "
                   "AppTheme.scaffoldBackground\n"
                   " property string src: ''\n property bool loop: false\n"
                   " VideoPlayerWidget { objectName: 'widget'; y: 20; width: 400; height: 225; source: src; looping: "
                   "loop }\n}");
    }
    qm::VideoPlayerState *state() const { return qobject_cast<qm::VideoPlayerState *>(findObject("videoPlayerState")); }
};

// A short Motion-JPEG clip in an AVI file: frames of the given size at fps.
QByteArray mjpegAvi(int width, int height, int frames, int fps) {
    QList<QByteArray> jpegs;
    for (int i = 0; i < frames; ++i) {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(QColor::fromHsv((i * 40) % 360, 200, 220));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPEG", 80);
        if (bytes.size() % 2)
            bytes.append('\0');
        jpegs.append(bytes);
    }
    auto le32 = [](QByteArray &out, quint32 v) {
        for (int i = 0; i < 4; ++i)
            out.append(char((v >> (8 * i)) & 0xFF));
    };
    auto le16 = [](QByteArray &out, quint16 v) {
        out.append(char(v & 0xFF));
        out.append(char(v >> 8));
    };
    auto chunk = [&](const char *id, const QByteArray &data) {
        QByteArray out(id, 4);
        le32(out, quint32(data.size()));
        out += data;
        return out;
    };
    auto list = [&](const char *type, const QByteArray &data) { return chunk("LIST", QByteArray(type, 4) + data); };
    quint32 biggest = 0;
    for (const auto &j : jpegs)
        biggest = std::max(biggest, quint32(j.size()));

    QByteArray avih;
    le32(avih, 1000000 / fps);
    le32(avih, 0);
    le32(avih, 0);
    le32(avih, 0x10);
    le32(avih, frames);
    le32(avih, 0);
    le32(avih, 1);
    le32(avih, biggest);
    le32(avih, width);
    le32(avih, height);
    for (int i = 0; i < 4; ++i)
        le32(avih, 0);

    QByteArray strh("vidsMJPG", 8);
    le32(strh, 0);
    le16(strh, 0);
    le16(strh, 0);
    le32(strh, 0);
    le32(strh, 1);
    le32(strh, fps);
    le32(strh, 0);
    le32(strh, frames);
    le32(strh, biggest);
    le32(strh, 0xFFFFFFFF);
    le32(strh, 0);
    le16(strh, 0);
    le16(strh, 0);
    le16(strh, width);
    le16(strh, height);

    QByteArray strf;
    le32(strf, 40);
    le32(strf, width);
    le32(strf, height);
    le16(strf, 1);
    le16(strf, 24);
    strf += QByteArray("MJPG", 4);
    le32(strf, width * height * 3);
    le32(strf, 0);
    le32(strf, 0);
    le32(strf, 0);
    le32(strf, 0);

    const QByteArray hdrl = list("hdrl", chunk("avih", avih) + list("strl", chunk("strh", strh) + chunk("strf", strf)));
    QByteArray movi;
    QByteArray idx1;
    quint32 offset = 4;
    for (const auto &j : jpegs) {
        movi += chunk("00dc", j);
        idx1 += QByteArray("00dc", 4);
        le32(idx1, 0x10);
        le32(idx1, offset);
        le32(idx1, quint32(j.size()));
        offset += 8 + quint32(j.size());
    }
    const QByteArray body = QByteArray("AVI ", 4) + hdrl + list("movi", movi) + chunk("idx1", idx1);
    return chunk("RIFF", body);
}

} // namespace

TEST(VideoPlayerStateTest, OnlyLowerCaseWebSchemesAreWebAddresses) {
    struct Case {
        const char *source;
        bool network;
    };
    for (const Case c :
         {Case{"https://cdn.example.com/a.mp4", true}, Case{"http://h/v.webm", true},
          Case{"HTTPS://cdn.example.com/a.mp4", false}, Case{"Http://h/v", false}, Case{"/home/me/clip.mp4", false},
          Case{"httpx://h", false}, Case{" https://h", false}, Case{"https:/h", false}}) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(qm::VideoPlayerState::isNetworkSource(QString::fromUtf8(c.source)), c.network);
    }
    struct Progress {
        qint64 position;
        qint64 duration;
        double fraction;
    };
    for (const Progress p : {Progress{2500, 10000, 0.25}, Progress{0, 0, 0.0}, Progress{5, 0, 0.0}, Progress{3, 1, 1.0},
                             Progress{0, 1, 0.0}, Progress{999, 1000, 0.999}}) {
        EXPECT_DOUBLE_EQ(qm::VideoPlayerState::progressFraction(p.position, p.duration), p.fraction);
    }
}

TEST(VideoPlayerStateTest, OpensWebAddressesAndFilesAndPrintsWhatItLoads) {
    Fixture f;
    qm::VideoPlayerState state;
    state.setSource("https://cdn.example.com/a.mp4");
    ASSERT_NE(f.last(), nullptr);
    EXPECT_EQ(f.last()->origin, qm::VideoBackend::Origin::network);
    EXPECT_EQ(f.last()->address, QUrl("https://cdn.example.com/a.mp4"));
    state.setSource("HTTPS://cdn.example.com/a.mp4");
    EXPECT_EQ(f.last()->origin, qm::VideoBackend::Origin::file);
    EXPECT_EQ(f.last()->address, QUrl::fromLocalFile("HTTPS://cdn.example.com/a.mp4"));
    EXPECT_EQ(f.printed, (QStringList{
                             QString::fromUtf8("🎬 [VIDEO PLAYER] Loading from URL: https://cdn.example.com/a.mp4"),
                             QString::fromUtf8("🎬 [VIDEO PLAYER] Loading from file: HTTPS://cdn.example.com/a.mp4"),
                         }));
    // The first player was released when the source changed.
    EXPECT_TRUE(f.made[0].isNull());
}

TEST(VideoPlayerWidgetTest, ShowsTheSpinnerThenPlaysWithTheProgressStrip) {
    Fixture f;
    PlayerScreen s("/videos/clip.mp4");
    ASSERT_NE(f.last(), nullptr);
    EXPECT_TRUE(s.isVisible("videoPlayerSpinner"));
    EXPECT_FALSE(s.isVisible("videoPlayerFrame"));
    EXPECT_EQ(f.last()->output, s.findObject("videoPlayerOutput"));
    s.screenshot(kVideoShots + "video_loading.png");

    f.last()->finishLoading(10000, 2.0);
    EXPECT_EQ(f.last()->looping, std::optional<bool>(false));
    EXPECT_EQ(f.last()->plays, 1);
    ASSERT_TRUE(s.isVisible("videoPlayerFrame"));
    EXPECT_FALSE(s.isVisible("videoPlayerLoading"));
    EXPECT_FALSE(s.isVisible("videoPlayerPlayButton"));
    // The video keeps its own aspect ratio inside the box.
    EXPECT_DOUBLE_EQ(s.property("videoPlayerFrame", "width").toDouble(), 400.0);
    EXPECT_DOUBLE_EQ(s.property("videoPlayerFrame", "height").toDouble(), 200.0);

    f.last()->notify(2500, true);
    EXPECT_DOUBLE_EQ(s.property("videoPlayerProgressFill", "width").toDouble(), 100.0);
    EXPECT_EQ(s.property("videoPlayerProgressStrip", "color").value<QColor>(),
              qm::AppThemeService::instance().dividerColor());
    EXPECT_EQ(s.property("videoPlayerProgressFill", "color").value<QColor>(), QColor("#FF42A5F5"));
    EXPECT_DOUBLE_EQ(s.property("videoPlayerProgressStrip", "height").toDouble(), 4.0);

    // A tap pauses and shows the play button; another tap plays.
    s.click("videoPlayerTapArea");
    EXPECT_EQ(f.last()->pauses, 1);
    EXPECT_TRUE(s.isVisible("videoPlayerPlayButton"));
    s.screenshot(kVideoShots + "video_paused.png");
    s.click("videoPlayerTapArea");
    EXPECT_EQ(f.last()->plays, 2);
    EXPECT_FALSE(s.isVisible("videoPlayerPlayButton"));

    // Ended without looping: the play button is back and a tap asks to play.
    f.last()->notify(10000, false);
    EXPECT_TRUE(s.isVisible("videoPlayerPlayButton"));
    EXPECT_DOUBLE_EQ(s.property("videoPlayerProgressFill", "width").toDouble(), 400.0);
    s.click("videoPlayerTapArea");
    EXPECT_EQ(f.last()->plays, 3);
}

// Seeking goes to a share of the duration in whole milliseconds, clamped to the
// video; before the player is ready, or while the length is unknown, nothing moves.
TEST(VideoPlayerStateTest, SeeksToAShareOfTheDurationInWholeMilliseconds) {
    struct Case {
        double fraction;
        qint64 durationMs;
        qint64 target;
    };
    for (const Case &c :
         {Case{1.0, 2043, 2043}, Case{0.5, 2043, 1022}, Case{0.0, 2043, 0}, Case{1.7, 900, 900}, Case{-0.3, 900, 0},
          Case{0.3333, 3000, 1000}, Case{0.5, 0, 0}, Case{std::numeric_limits<double>::quiet_NaN(), 900, 0}}) {
        SCOPED_TRACE(c.fraction);
        EXPECT_EQ(qm::VideoPlayerState::seekTarget(c.fraction, c.durationMs), c.target);
    }

    Fixture f;
    qm::VideoPlayerState state;
    state.setSource("/videos/clip.mp4");
    ASSERT_NE(f.last(), nullptr);
    state.seekTo(0.5); // still loading
    EXPECT_TRUE(f.last()->seeks.isEmpty());
    f.last()->finishLoading(0); // a length nobody knows yet
    ASSERT_TRUE(state.initialized());
    state.seekTo(0.5);
    EXPECT_TRUE(f.last()->seeks.isEmpty());
    f.last()->current.durationMs = 2043;
    state.seekTo(1.0);
    state.seekTo(0.25);
    EXPECT_EQ(f.last()->seeks, (QList<qint64>{2043, 511}));
    EXPECT_EQ(state.positionMs(), 511);
}

TEST(VideoPlayerWidgetTest, AnUnknownDurationShowsTheEmptyStrip) {
    Fixture f;
    PlayerScreen s("/videos/live.mp4");
    f.last()->finishLoading(0);
    f.last()->notify(1500, true);
    EXPECT_TRUE(s.isVisible("videoPlayerProgressStrip"));
    EXPECT_FALSE(s.isVisible("videoPlayerProgressFill"));
    EXPECT_DOUBLE_EQ(s.state()->progress(), 0.0);
}

TEST(VideoPlayerWidgetTest, AFailureShowsTheErrorViewWithTheTextInAtMostThreeLines) {
    Fixture f;
    PlayerScreen s("https://cdn.example.com/missing.mp4");
    std::string longError = "Could not open the resource:";
    for (int i = 0; i < 40; ++i)
        longError += " the server answered with an error page instead of a video stream";
    f.last()->failLoading(longError);
    ASSERT_TRUE(s.isVisible("videoPlayerError"));
    EXPECT_FALSE(s.isVisible("videoPlayerSpinner"));
    EXPECT_FALSE(s.isVisible("videoPlayerFrame"));
    EXPECT_EQ(s.text("videoPlayerErrorTitle"), "Failed to load video");
    EXPECT_EQ(s.text("videoPlayerErrorText"), QString::fromStdString(longError));
    EXPECT_TRUE(s.property("videoPlayerErrorText", "truncated").toBool());
    EXPECT_EQ(s.property("videoPlayerErrorText", "lineCount").toInt(), 3);
    EXPECT_EQ(s.property("videoPlayerErrorTitle", "color").value<QColor>(),
              qm::AppThemeService::instance().textPrimary());
    EXPECT_EQ(s.property("videoPlayerErrorText", "color").value<QColor>().rgba(),
              qm::AppThemeService::instance().textSecondary().rgba());
    EXPECT_TRUE(f.printed.contains(QString::fromUtf8("❌ [VIDEO PLAYER] Error initializing video: ") +
                                   QString::fromStdString(longError)));
    s.screenshot(kVideoShots + "video_error.png");
    // Taps on the error view do nothing.
    EXPECT_FALSE(s.isVisible("videoPlayerTapArea"));
}

TEST(VideoPlayerWidgetTest, ANewSourceShowsTheSpinnerThenTheNewVideoWhateverTheOldOneDoes) {
    Fixture f;
    PlayerScreen s("/videos/first.mp4", true);
    f.last()->finishLoading();
    EXPECT_EQ(f.last()->looping, std::optional<bool>(true));
    ASSERT_TRUE(s.isVisible("videoPlayerFrame"));

    // Changing looping alone does nothing to the player in use.
    s.rootObject()->setProperty("loop", false);
    EXPECT_EQ(f.last()->looping, std::optional<bool>(true));

    s.rootObject()->setProperty("src", "/videos/second.mp4");
    ASSERT_EQ(f.made.size(), 2);
    EXPECT_TRUE(f.made[0].isNull()); // released at once
    EXPECT_TRUE(s.isVisible("videoPlayerSpinner"));
    f.last()->finishLoading();
    EXPECT_TRUE(s.isVisible("videoPlayerFrame"));
    EXPECT_EQ(f.last()->looping, std::optional<bool>(false));

    // Replaced while still loading: the view ends on the newest source only.
    s.rootObject()->setProperty("src", "/videos/third.mp4");
    QPointer<FakeVideoBackend> third = f.last();
    s.rootObject()->setProperty("src", "/videos/fourth.mp4");
    EXPECT_TRUE(third.isNull());
    f.last()->failLoading("broken file");
    EXPECT_TRUE(s.isVisible("videoPlayerError"));
    EXPECT_EQ(s.text("videoPlayerErrorText"), "broken file");
    s.rootObject()->setProperty("src", "/videos/fifth.mp4");
    EXPECT_FALSE(s.isVisible("videoPlayerError"));
    EXPECT_TRUE(s.isVisible("videoPlayerSpinner"));
}

TEST(VideoPlayerWidgetTest, RemovingTheViewReleasesThePlayerAndALateFailureIsOnlyPrinted) {
    Fixture f;
    auto state = std::make_unique<qm::VideoPlayerState>();
    state->setSource("/videos/slow.mp4");
    QPointer<FakeVideoBackend> backend = f.last();
    state.reset();
    EXPECT_TRUE(backend.isNull());
    // The released player's own outcome was dropped quietly.
    EXPECT_EQ(f.printed.filter("Error initializing").size(), 0);
}

// The real Qt Multimedia player on files made here.
TEST(MediaPlayerVideoTest, MissingAndNonVideoFilesEndInTheErrorView) {
    QTemporaryDir dir;
    const QString text = dir.filePath("notes.mp4");
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, 'x'));
    file.close();
    for (const QString &source : {dir.filePath("missing.mp4"), text}) {
        SCOPED_TRACE(source.toStdString());
        PlayerScreen s(source);
        ASSERT_TRUE(s.waitUntil([&] { return s.state()->failed(); }, 15000));
        EXPECT_TRUE(s.isVisible("videoPlayerError"));
        EXPECT_FALSE(s.state()->errorText().isEmpty());
        EXPECT_FALSE(s.isVisible("videoPlayerFrame"));
    }
}

TEST(MediaPlayerVideoTest, AShortClipLoadsWithItsDurationAndAspectRatio) {
    QTemporaryDir dir;
    const QString clip = dir.filePath("clip.avi");
    QFile file(clip);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(mjpegAvi(128, 64, 20, 10));
    file.close();
    PlayerScreen s(clip);
    ASSERT_TRUE(s.waitUntil([&] { return s.state()->initialized() || s.state()->failed(); }, 15000));
    ASSERT_FALSE(s.state()->failed()) << s.state()->errorText().toStdString();
    EXPECT_TRUE(s.isVisible("videoPlayerFrame"));
    EXPECT_NEAR(double(s.state()->durationMs()), 2000.0, 150.0);
    EXPECT_TRUE(s.waitUntil([&] { return std::abs(s.state()->aspectRatio() - 2.0) < 0.01; }, 5000));
    EXPECT_TRUE(s.waitUntil([&] { return s.state()->positionMs() > 0 || !s.state()->playing(); }, 5000));
    s.screenshot(kVideoShots + "video_clip.png");

    // The real player moves where it is asked: the middle, then the very end.
    s.state()->togglePlayPause();
    ASSERT_TRUE(s.waitUntil([&] { return !s.state()->playing(); }, 5000));
    s.state()->seekTo(0.5);
    EXPECT_TRUE(s.waitUntil([&] { return std::abs(s.state()->positionMs() - 1000) <= 100; }, 5000))
        << s.state()->positionMs();
    s.state()->seekTo(1.0);
    EXPECT_TRUE(s.waitUntil([&] { return s.state()->positionMs() >= 1850; }, 5000)) << s.state()->positionMs();
}
