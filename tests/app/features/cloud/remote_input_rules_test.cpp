// The rules of the remote screen page, case by case: the named keys and what one key
// press sends (combinations, Alt Gr, paste chords, repeats), typed text by characters,
// the wheel's sums, pixels per notch, the video box, where points land, the zoomed
// view's offset, the live line, the answer's H.264 level, the source map and the
// banner's clock.

#include "features/cloud/input/remote_input_rules.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace qm;
using namespace qm::remote_view;

namespace {

QString wire(const QList<QVariantMap> &messages) {
    QStringList out;
    for (const QVariantMap &m : messages)
        out << QString::fromUtf8(QJsonDocument::fromVariant(m).toJson(QJsonDocument::Compact));
    return out.join(QLatin1Char(' '));
}

Mods mods(const char *spec) {
    Mods m;
    const QString s = QString::fromLatin1(spec);
    m.ctrl = s.contains('c');
    m.alt = s.contains('a');
    m.meta = s.contains('m');
    m.shift = s.contains('s');
    return m;
}

const QSet<QString> kAll{"clip", "clipimg", "wheel", "motion", "mods", "stats"};

} // namespace

TEST(RemoteKeys, NamedKeysHaveTheirCodesAndNames) {
    struct Case {
        int key;
        int code;
        const char *name;
    };
    const Case cases[] = {{Qt::Key_Backspace, 67, "BackSpace"},
                          {Qt::Key_Return, 66, "Return"},
                          {Qt::Key_Enter, 66, "Return"},
                          {Qt::Key_Tab, 61, "Tab"},
                          {Qt::Key_Escape, 111, "Escape"},
                          {Qt::Key_Left, 21, "Left"},
                          {Qt::Key_Right, 22, "Right"},
                          {Qt::Key_Up, 19, "Up"},
                          {Qt::Key_Down, 20, "Down"},
                          {Qt::Key_Delete, 112, "Delete"},
                          {Qt::Key_Home, 122, "Home"},
                          {Qt::Key_End, 123, "End"},
                          {Qt::Key_PageUp, 92, "Page_Up"},
                          {Qt::Key_PageDown, 93, "Page_Down"},
                          {Qt::Key_Insert, 124, "Insert"},
                          {Qt::Key_F1, 131, "F1"},
                          {Qt::Key_F5, 135, "F5"},
                          {Qt::Key_F10, 140, "F10"},
                          {Qt::Key_F12, 142, "F12"}};
    for (const Case &c : cases) {
        const auto named = namedKey(c.key);
        ASSERT_TRUE(named) << c.name;
        EXPECT_EQ(named->code, c.code) << c.name;
        EXPECT_EQ(named->name, c.name);
    }
    EXPECT_FALSE(namedKey(Qt::Key_F11)) << "F11 stays on this computer";
    EXPECT_FALSE(namedKey(Qt::Key_A));
}

TEST(RemoteKeys, EachPressSendsWhatTheRulesSay) {
    struct Case {
        const char *what;
        int key;
        const char *label;
        const char *text;
        const char *mods;
        bool repeat;
        KeyOutcome::Kind kind;
        const char *sent; // for Send
    };
    const Case cases[] = {
        {"a letter", Qt::Key_A, "A", "a", "", false, KeyOutcome::Send, R"({"s":"a","t":"text"})"},
        {"a shifted letter", Qt::Key_A, "A", "A", "s", false, KeyOutcome::Send, R"({"s":"A","t":"text"})"},
        {"space", Qt::Key_Space, " ", " ", "", false, KeyOutcome::Send, R"({"s":" ","t":"text"})"},
        {"Enter", Qt::Key_Return, "\r", "\r", "", false, KeyOutcome::Send,
         R"({"a":0,"k":66,"t":"key"} {"a":1,"k":66,"t":"key"})"},
        {"Shift+Enter", Qt::Key_Return, "\r", "\r", "s", false, KeyOutcome::Send,
         R"({"s":"shift+Return","t":"combo"})"},
        {"Ctrl+C", Qt::Key_C, "C", "\x03", "c", false, KeyOutcome::Send, R"({"s":"ctrl+c","t":"combo"})"},
        {"Ctrl+Shift+Tab", Qt::Key_Backtab, "", "", "cs", false, KeyOutcome::Send,
         R"({"s":"ctrl+shift+Tab","t":"combo"})"},
        {"Alt+F4", Qt::Key_F4, "", "", "a", false, KeyOutcome::Send, R"({"s":"alt+F4","t":"combo"})"},
        {"Super+E", Qt::Key_E, "E", "e", "m", false, KeyOutcome::Send, R"({"s":"super+e","t":"combo"})"},
        {"all four on a digit", Qt::Key_5, "5", "", "cams", false, KeyOutcome::Send,
         R"({"s":"ctrl+alt+super+shift+5","t":"combo"})"},
        {"Ctrl+Space", Qt::Key_Space, " ", " ", "c", false, KeyOutcome::Send, R"({"s":"ctrl+space","t":"combo"})"},
        {"Alt Gr as Ctrl+Alt types its character", Qt::Key_Q, "Q", "@", "ca", false, KeyOutcome::Send,
         R"({"s":"@","t":"text"})"},
        {"Ctrl+Alt on a plain letter is a combination", Qt::Key_T, "T", "t", "ca", false, KeyOutcome::Send,
         R"({"s":"ctrl+alt+t","t":"combo"})"},
        {"Ctrl with a nameless key sends nothing", Qt::Key_Eacute, "\u00c9", "", "c", false, KeyOutcome::Handled, ""},
        {"Control alone", Qt::Key_Control, "", "", "c", false, KeyOutcome::Handled, ""},
        {"Shift alone", Qt::Key_Shift, "", "", "s", false, KeyOutcome::Ignored, ""},
        {"F11 toggles immersive mode", Qt::Key_F11, "", "", "", false, KeyOutcome::ToggleImmersive, ""},
        {"F11 held", Qt::Key_F11, "", "", "", true, KeyOutcome::Handled, ""},
        {"a repeated arrow", Qt::Key_Left, "", "", "", true, KeyOutcome::Send,
         R"({"a":0,"k":21,"t":"key"} {"a":1,"k":21,"t":"key"})"},
        {"a key without text", Qt::Key_VolumeUp, "", "", "", false, KeyOutcome::Ignored, ""},
    };
    for (const Case &c : cases) {
        const KeyOutcome out =
            keyOutcome(c.key, QString::fromUtf8(c.label), QString::fromUtf8(c.text), mods(c.mods), c.repeat, kAll);
        EXPECT_EQ(out.kind, c.kind) << c.what;
        if (c.kind == KeyOutcome::Send) {
            EXPECT_EQ(wire(out.out), QString::fromUtf8(c.sent)) << c.what;
        } else {
            EXPECT_TRUE(out.out.isEmpty()) << c.what;
        }
    }
}

TEST(RemoteKeys, PasteChordsNeedAHostThatTakesTheClipboard) {
    struct Case {
        int key;
        const char *mods;
        const char *chord; // "" for none
    };
    const Case cases[] = {{Qt::Key_V, "c", "ctrl+v"},
                          {Qt::Key_V, "cs", "ctrl+shift+v"},
                          {Qt::Key_V, "ca", ""},
                          {Qt::Key_V, "", ""},
                          {Qt::Key_Insert, "s", "shift+Insert"},
                          {Qt::Key_Insert, "cs", ""},
                          {Qt::Key_Insert, "", ""},
                          {Qt::Key_C, "c", ""}};
    for (const Case &c : cases) {
        const auto chord = pasteChordFor(c.key, mods(c.mods), kAll);
        EXPECT_EQ(chord.value_or(QString()), QString::fromLatin1(c.chord)) << c.key << " " << c.mods;
    }
    EXPECT_FALSE(pasteChordFor(Qt::Key_V, mods("c"), {"wheel"}));
    // Without "clip" Ctrl+V is an ordinary combination: the remote pastes its own.
    const KeyOutcome out = keyOutcome(Qt::Key_V, "V", "\x16", mods("c"), false, {"wheel"});
    EXPECT_EQ(wire(out.out), R"({"s":"ctrl+v","t":"combo"})");
    const KeyOutcome paste = keyOutcome(Qt::Key_V, "V", "\x16", mods("c"), false, kAll);
    EXPECT_EQ(paste.kind, KeyOutcome::Paste);
    EXPECT_EQ(paste.chord, "ctrl+v");
    EXPECT_EQ(keyOutcome(Qt::Key_V, "V", "\x16", mods("c"), true, kAll).kind, KeyOutcome::Handled);
}

TEST(RemoteKeys, TypedTextGoesByCharactersWithEnterAndTab) {
    struct Case {
        const char *text;
        const char *sent;
        bool lineBreak;
    };
    const Case cases[] = {
        {"", "", false},
        {"hello", R"({"s":"hello","t":"text"})", false},
        {"one\ntwo",
         R"({"s":"one","t":"text"} {"a":0,"k":66,"t":"key"} {"a":1,"k":66,"t":"key"} {"s":"two","t":"text"})", true},
        {"a\r\nb", R"({"s":"a","t":"text"} {"a":0,"k":66,"t":"key"} {"a":1,"k":66,"t":"key"} {"s":"b","t":"text"})",
         true},
        {"a\tb", R"({"s":"a","t":"text"} {"a":0,"k":61,"t":"key"} {"a":1,"k":61,"t":"key"} {"s":"b","t":"text"})",
         false},
        {"\n", R"({"a":0,"k":66,"t":"key"} {"a":1,"k":66,"t":"key"})", true},
        {"e\u0301\U0001F44D\U0001F3FD", "{\"s\":\"e\u0301\U0001F44D\U0001F3FD\",\"t\":\"text\"}", false},
    };
    for (const Case &c : cases) {
        bool lineBreak = !c.lineBreak;
        EXPECT_EQ(wire(typedText(QString::fromUtf8(c.text), &lineBreak)), QString::fromUtf8(c.sent)) << c.text;
        EXPECT_EQ(lineBreak, c.lineBreak) << c.text;
    }
}

TEST(RemoteWheel, SumsGoOutInWholeTwelfthsAndKeepTheRest) {
    struct Step {
        double h, v;
        bool sends;
        qint64 dx, dy;
        double keptV;
    };
    // At 100 px a notch: 100 px down is -120; 50 px is -60; 1 px is -1.2 (kept).
    WheelAccumulator wheel;
    const Step steps[] = {{0, -120, true, 0, -120, 0},  {0, -60, true, 0, -60, 0},    {0, -1.2, true, 0, -1, -0.2},
                          {0, -0.5, false, 0, 0, -0.7}, {0, -0.5, true, 0, -1, -0.2}, {30.5, 0, true, 30, 0, -0.2}};
    for (const Step &s : steps) {
        wheel.add(s.h, s.v);
        const auto taken = wheel.take();
        ASSERT_EQ(taken.has_value(), s.sends);
        if (taken) {
            EXPECT_EQ(taken->first, s.dx);
            EXPECT_EQ(taken->second, s.dy);
        }
        EXPECT_NEAR(wheel.vertical(), s.keptV, 1e-9);
    }
    wheel.reset();
    EXPECT_FALSE(wheel.take());
}

TEST(RemoteWheel, PixelsPerNotchFollowTheLinesSetting) {
    struct Case {
        std::optional<int> lines;
        double px;
    };
    const Case cases[] = {{3, 100},   {1, 100.0 / 3}, {6, 200},  {0, 100},
                          {99, 3300}, {100, 100},     {-1, 100}, {std::nullopt, 100}};
    for (const Case &c : cases)
        EXPECT_NEAR(pxPerNotchFor(c.lines), c.px, 1e-9) << c.lines.value_or(-99);
}

TEST(RemoteView, TheVideoBoxKeepsTheFramesShape) {
    struct Case {
        int fw, fh;
        QSizeF area;
        QRectF rect;
    };
    const Case cases[] = {{1920, 1080, {1000, 1000}, {0, 218.75, 1000, 562.5}},
                          {1080, 1920, {1000, 1000}, {218.75, 0, 562.5, 1000}},
                          {0, 0, {800, 600}, {0, 0, 800, 600}},
                          {1920, 0, {800, 600}, {0, 0, 800, 600}},
                          {1024, 640, {1024, 640}, {0, 0, 1024, 640}}};
    for (const Case &c : cases)
        EXPECT_EQ(videoRect(c.fw, c.fh, c.area), c.rect) << c.fw << "x" << c.fh;
}

TEST(RemoteView, PointsLandAsFractionsHeldInTheFrame) {
    const QRectF box(0, 0, 400, 200);
    EXPECT_EQ(framePoint({100, 50}, box), QPointF(0.25, 0.25));
    EXPECT_EQ(framePoint({400, 200}, box), QPointF(1, 1));
    EXPECT_EQ(framePoint({-30, 260}, box), QPointF(0, 1));
    EXPECT_EQ(framePoint({10, 10}, QRectF(0, 0, 0, 0)), QPointF(0, 0));
}

TEST(RemoteView, TheZoomedViewFollowsTheCursorWithoutLeavingTheFrame) {
    struct Case {
        double zoom, cx, cy;
        QPointF offset;
    };
    const QSizeF size(400, 200);
    const Case cases[] = {{1, 0, 0, {0, 0}},       {0.5, 0, 0, {0, 0}},     {2, 0, 0.5, {200, 0}},
                          {2, 0.5, 0.5, {0, 0}},   {2, 1, 1, {-200, -100}}, {4, 0, 0, {600, 300}},
                          {4, 0.25, 0.5, {300, 0}}};
    for (const Case &c : cases)
        EXPECT_EQ(zoomOffset(c.zoom, c.cx, c.cy, size), c.offset) << c.zoom << " " << c.cx;
}

TEST(RemoteView, TheLiveLineNamesWhatIsKnown) {
    struct Case {
        int w, h, fps, kbps;
        const char *limit;
        const char *line;
    };
    const Case cases[] = {
        {0, 0, 0, 0, "", "Live  ·  studio"},
        {1920, 1080, 30, 999, "", "Live  ·  1920×1080  ·  30 fps  ·  999 kbps  ·  studio"},
        {1920, 1080, 30, 1000, "", "Live  ·  1920×1080  ·  30 fps  ·  1.0 Mbps  ·  studio"},
        {1280, 720, 0, 1500, "bandwidth", "Live  ·  1280×720  ·  1.5 Mbps  ·  slow connection"},
        {0, 720, 12, 0, "cpu", "Live  ·  12 fps  ·  computer busy"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(liveDetail(c.w, c.h, c.fps, c.kbps, c.limit, "studio"), QString::fromUtf8(c.line));
}

TEST(RemoteView, TheAnswersLowH264LevelsAreRaisedTo51) {
    struct Case {
        const char *in;
        const char *out;
    };
    const Case cases[] = {
        {"a=fmtp:102 profile-level-id=42e01f;packetization-mode=1",
         "a=fmtp:102 profile-level-id=42e033;packetization-mode=1"},
        {"a=fmtp:102 profile-level-id=640c34", "a=fmtp:102 profile-level-id=640c34"},
        {"a=fmtp:102 profile-level-id=640C33", "a=fmtp:102 profile-level-id=640C33"},
        {"profile-level-id=42E00A x profile-level-id=4d0032", "profile-level-id=42E033 x profile-level-id=4d0033"},
        {"a=rtpmap:96 VP8/90000", "a=rtpmap:96 VP8/90000"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(coverAndroidH264Level(c.in), QString::fromLatin1(c.out)) << c.in;
}

TEST(RemoteView, TheSourceMapDrawsMonitorsAsArrangedAndListsTheRest) {
    // Two side by side in a 500-wide dialog: scale 0.15625.
    SourceLayout two = sourceLayout({{"0", "screen", 0, 0, 1920, 1080},
                                     {"1", "screen", 1920, 0, 1280, 1024},
                                     {"w1", "window", std::nullopt, std::nullopt, 640, 480}},
                                    500);
    ASSERT_EQ(two.tiles.size(), 2);
    EXPECT_EQ(two.tiles[0].rect, QRectF(0, 0, 300, 168.75));
    EXPECT_EQ(two.tiles[1].rect, QRectF(300, 0, 200, 160));
    EXPECT_EQ(two.mapSize, QSizeF(500, 168.75));
    EXPECT_EQ(two.rowIds, QStringList{"w1"});
    EXPECT_EQ(two.subtitle, "Monitors are shown the way they are arranged.");

    // A monitor left of the primary starts the map; heights cap the scale at 220.
    SourceLayout left = sourceLayout({{"p", "screen", 0, 0, 1000, 1000}, {"l", "screen", -1000, 0, 1000, 1000}}, 2000);
    EXPECT_EQ(left.tiles[0].rect, QRectF(220, 0, 220, 220));
    EXPECT_EQ(left.tiles[1].rect, QRectF(0, 0, 220, 220));

    // One monitor; a screen without a size is a row; only windows: no map.
    SourceLayout one = sourceLayout({{"0", "screen", 0, 0, 1280, 720}, {"x", "screen", 0, 0, std::nullopt, 700}}, 400);
    EXPECT_EQ(one.tiles.size(), 1);
    EXPECT_EQ(one.rowIds, QStringList{"x"});
    EXPECT_EQ(one.subtitle, "Pick a screen or a single window.");
    SourceLayout windows = sourceLayout({{"a", "window", {}, {}, {}, {}}, {"b", "window", {}, {}, {}, {}}}, 400);
    EXPECT_TRUE(windows.tiles.isEmpty());
    EXPECT_EQ(windows.mapSize, QSizeF());
    EXPECT_EQ(windows.rowIds, (QStringList{"a", "b"}));
}

TEST(RemoteBanner, TheElapsedTimeCountsMinutesThenHours) {
    struct Case {
        qint64 ms;
        const char *text;
    };
    const Case cases[] = {{0, "00:00"},           {425'000, "07:05"},     {3'599'000, "59:59"},
                          {3'600'000, "1:00:00"}, {3'729'999, "1:02:09"}, {36'000'000 + 61'000, "10:01:01"}};
    for (const Case &c : cases)
        EXPECT_EQ(elapsedText(c.ms), QString::fromLatin1(c.text)) << c.ms;
}
