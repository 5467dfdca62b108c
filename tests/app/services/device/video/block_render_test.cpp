// The block transforms as tables: the requested length, the slot values and their
// filling (run in headless Chromium to see that words land as plain text), the local
// GSAP copy, the library's order, and the right-edge strip measure.

#include "app/services/shell/shell_test_support.h"
#include "services/device/video/block_render.h"
#include "services/shell/child_process.h"
#include "support/await.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <unistd.h>

using namespace qm;

namespace {

TEST(BlockRender, DurationArgumentsAsATable) {
    struct Case {
        QVariant value;
        std::optional<double> seconds;
    };
    const QList<Case> cases = {
        {4, 4.0},
        {2.5, 2.5},
        {" 3.25 ", 3.25},
        {"7", 7.0},
        {0, std::nullopt},
        {-2, std::nullopt},
        {"soon", std::nullopt},
        {QVariant(), std::nullopt},
        {std::numeric_limits<double>::infinity(), std::nullopt},
        {QVariantList{4}, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(BlockRender::durationArg(c.value), c.seconds) << c.value.toString().toStdString();
}

TEST(BlockRender, WithDurationAsATable) {
    struct Case {
        QString html;
        std::optional<double> seconds;
        QString expected;
    };
    const QString hold2500 =
        "<div style=\"position:absolute;left:0;top:0;width:1px;height:1px;opacity:0;pointer-events:none;"
        "animation:qmhold2500 2.5s linear both\"></div><style>@keyframes qmhold2500{from{opacity:0}to{opacity:0}}"
        "</style></BODY>";
    const QList<Case> cases = {
        {R"(<div data-duration="8"></div>)", 4.0, R"(<div data-duration="4"></div>)"},
        {R"(<div data-duration = '8.5' x data-duration="2"></div>)", 5.0,
         R"(<div data-duration="5" x data-duration="2"></div>)"},
        {"<p>a</p></BODY>", 2.5, "<p>a</p>" + hold2500},
        {"<p>qmhold900</p></body>", 3.0, "<p>qmhold900</p></body>"},
        {"<p>no body end</p>", 3.0, "<p>no body end</p>"},
        {R"(<div data-duration="8"></div>)", std::nullopt, R"(<div data-duration="8"></div>)"},
        {R"(<div data-duration="8"></div>)", 0.0, R"(<div data-duration="8"></div>)"},
        {R"(<div data-duration="8"></div>)", -1.0, R"(<div data-duration="8"></div>)"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(BlockRender::withDuration(c.html, c.seconds), c.expected) << c.html.toStdString();
}

TEST(BlockRender, CleanValuesKeepTextsBoolsAndFiniteNumbers) {
    const SlotValues values = BlockRender::cleanValues(QVariantMap{{"title", "Hi"},
                                                                   {"", "no name"},
                                                                   {"on", true},
                                                                   {"n", 3},
                                                                   {"inf", std::numeric_limits<double>::infinity()},
                                                                   {"list", QVariantList{"a"}},
                                                                   {"map", QVariantMap{{"a", 1}}},
                                                                   {"none", QVariant()},
                                                                   {"blank", "  "}});
    QStringList names;
    for (const auto &entry : values)
        names << entry.first;
    EXPECT_EQ(names, QStringList({"blank", "n", "on", "title"}));
    EXPECT_TRUE(BlockRender::cleanValues(QVariantList{"a"}).isEmpty());
    EXPECT_TRUE(BlockRender::cleanValues("text").isEmpty());
}

TEST(BlockRender, EscapesKeepTheDocumentIntact) {
    EXPECT_EQ(BlockRender::attr(R"(a&b"c<d>)"), "a&amp;b&quot;c&lt;d>");
    EXPECT_EQ(BlockRender::inlineJson(QVariantMap{{"k", "</script><b>"}}), R"({"k":"\u003c/script>\u003cb>"})");
}

const QVariantMap &declarations() {
    static const QVariantMap declared{
        {"title", QVariantMap{{"sel", ".title"}}},
        {"subtitle", QVariantMap{{"sel", ".subtitle"}}},
        {"accent", QVariantMap{{"kind", "color"}}},
        {"bg", QVariantMap{{"kind", "color"}, {"var", "--bg"}, {"sel", ".stage"}}},
        {"logo", QVariantMap{{"kind", "image"}, {"sel", ".logo"}}},
        {"photo", QVariantMap{{"kind", "image"}, {"sel", ".photo"}}},
        {"clip", QVariantMap{{"kind", "video"}, {"sel", ".clip"}}},
        {"loose", QVariantMap{{"sel", QVariant()}}},
        {"bad", QVariantMap{{"sel", "[[["}}},
    };
    return declared;
}

TEST(BlockRender, SlotsAsATable) {
    const QString html = "<html><body><p class=\"title\">T</p></body></html>";
    struct Case {
        const char *what;
        SlotValues values;
        QStringList present;
        QStringList absent;
    };
    const QList<Case> cases = {
        {"nothing filled leaves the block as it is", {{"title", " "}, {"subtitle", ""}}, {}, {"<script"}},
        {"one text slot hides the other declared slots with a selector",
         {{"title", "Hello"}},
         {R"(var HIDE=["[[[",".clip",".logo",".photo",".subtitle"])", R"(var V={"title":"Hello"})", "var MK=[]",
          "<script data-qm-slots>(function(){try{", "}catch(e){}})();</script></body>"},
         {"<source", "\".stage\"]"}},
        {"media values travel in source elements",
         {{"logo", "/home/a b/logo.png"}, {"clip", "x\"<y"}},
         {R"(<source data-qm-slot="logo" src="/home/a b/logo.png">)",
          R"(<source data-qm-slot="clip" src="x&quot;&lt;y">)", R"(var MK=["logo","clip"])", "var V={}"},
         {}},
        {"names and values with markup stay text",
         {{"title", "</script><b>x</b>"}, {"evil\"<", "v"}},
         {R"("title":"\u003c/script>\u003cb>x\u003c/b>")", R"("evil\"\u003c":"v")"},
         {"</script><b>"}},
    };
    for (const Case &c : cases) {
        const QString out = BlockRender::applySlots(html, declarations(), c.values);
        if (c.present.isEmpty()) {
            EXPECT_EQ(out, html) << c.what;
        }
        for (const QString &part : c.present)
            EXPECT_TRUE(out.contains(part)) << c.what << ": " << part.toStdString() << "\n" << out.toStdString();
        for (const QString &part : c.absent)
            EXPECT_FALSE(out.contains(part)) << c.what << ": " << part.toStdString();
    }
    EXPECT_EQ(BlockRender::applySlots("<p>no body end</p>", declarations(), {{"title", "x"}}), "<p>no body end</p>");
}

// The slot script as Chromium runs it: the DOM after the page ran.
QString domAfterScripts(const QString &html) {
    QTemporaryDir dir;
    const QString page = dir.filePath("page.html");
    QFile file(page);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(html.toUtf8());
    file.close();
    QStringList args{"--headless=new", "--disable-gpu", "--user-data-dir=" + dir.filePath("profile"), "--dump-dom",
                     "file://" + page};
    if (::geteuid() == 0)
        args.prepend("--no-sandbox");
    QProcess chrome;
    chrome.start(findProgram("chromium"), args);
    if (!chrome.waitForFinished(60'000)) {
        chrome.kill();
        chrome.waitForFinished();
        return {};
    }
    return QString::fromUtf8(chrome.readAllStandardOutput());
}

TEST(BlockRender, TheSlotScriptFillsWordsAsPlainTextColoursAndPictures) {
    if (findProgram("chromium").isEmpty())
        GTEST_SKIP() << "chromium is not installed here";
    const QString html = "<html><body><div class=\"stage\">"
                         "<p class=\"title\">T</p><p class=\"subtitle\">S</p>"
                         "<div class=\"logo\"></div><div class=\"photo\"><img src=\"old.png\" srcset=\"a 2x\"></div>"
                         "<div class=\"clip\"><video></video></div></div>"
                         "<script>window.onload=function(){document.body.setAttribute('data-root-style',"
                         "document.documentElement.getAttribute('style')||'');}</script></body></html>";
    const QString filled = BlockRender::applySlots(html, declarations(),
                                                   {{"title", "<b>bold</b> & \"quoted\""},
                                                    {"accent", "#ff0000"},
                                                    {"bg", "rgb(1, 2, 3)"},
                                                    {"logo", "assets/logo.png"},
                                                    {"photo", "assets/new.png"},
                                                    {"clip", "assets/clip one.mp4"}});
    const QString dom = domAfterScripts(filled);
    ASSERT_FALSE(dom.isEmpty()) << "chromium gave no DOM";
    // The words are text, not markup.
    EXPECT_TRUE(dom.contains("<p class=\"title\">&lt;b&gt;bold&lt;/b&gt; &amp; \"quoted\"</p>")) << dom.toStdString();
    EXPECT_TRUE(dom.contains("<p class=\"subtitle\" style=\"display: none;\">S</p>")) << dom.toStdString();
    EXPECT_TRUE(dom.contains("--accent: #ff0000")) << dom.toStdString();
    EXPECT_TRUE(dom.contains("--bg: rgb(1, 2, 3)")) << dom.toStdString();
    // A div without a picture shows the value as its background; an img inside takes it.
    EXPECT_TRUE(dom.contains("background-image: url(&quot;assets/logo.png&quot;)")) << dom.toStdString();
    EXPECT_TRUE(dom.contains("<img src=\"assets/new.png\">")) << dom.toStdString();
    EXPECT_TRUE(
        dom.contains("<video src=\"assets/clip one.mp4\" id=\"qm-slot-clip\" data-start=\"0\" playsinline=\"\">"))
        << dom.toStdString();
}

TEST(BlockRender, LocalGsapReplacesOnlyTheCdnCopyOfThatVersion) {
    const QString html = "<script src=\"https://cdn.jsdelivr.net/npm/gsap@3.14.2/dist/gsap.min.js\"></script>"
                         "<script src=\"https://cdn.jsdelivr.net/npm/gsap@3.12.0/dist/gsap.min.js\"></script>";
    EXPECT_EQ(BlockRender::withLocalGsap(html),
              "<script src=\"assets/gsap-3.14.2.min.js\"></script>"
              "<script src=\"https://cdn.jsdelivr.net/npm/gsap@3.12.0/dist/gsap.min.js\"></script>");
}

TEST(BlockRender, RankingPutsOwnBlocksThenTheDefaultSetThenTheRest) {
    const auto entry = [](const char *name, const char *tier, QVariant tags) {
        return QVariant(QVariantMap{{"name", name}, {"tier", tier}, {"tags", tags}});
    };
    const QVariantList ranked = BlockRender::rankBlocks(
        {entry("a", "starter", QVariantList{"x"}), entry("b", "starter", QVariantList{"quillmere-default"}),
         entry("c", "user", QVariantList()), entry("d", "starter", "quillmere-default"),
         entry("e", "starter", QVariantList{"quillmere-default"}),
         entry("f", "user", QVariantList{"quillmere-default"})});
    QStringList names;
    for (const QVariant &e : ranked)
        names << e.toMap().value("name").toString();
    EXPECT_EQ(names, QStringList({"c", "f", "b", "e", "a", "d"}));
    EXPECT_EQ(BlockRender::slotNames(QVariantMap{{"b", 1}, {"a", 2}}), QStringList({"a", "b"}));
    EXPECT_TRUE(BlockRender::slotNames(QVariantList{"a"}).isEmpty());
}

TEST(BlockRender, BlackStripWidthAsATable) {
    const auto rows = [](std::initializer_list<std::initializer_list<int>> lines) {
        QByteArray bytes;
        for (const auto &line : lines) {
            QByteArray row(16, char(200));
            int i = 0;
            for (int v : line)
                row[16 - static_cast<int>(line.size()) + i++] = char(v);
            bytes += row;
        }
        return bytes;
    };
    struct Case {
        const char *what;
        QByteArray bytes;
        int width;
    };
    const QList<Case> cases = {
        {"too short", QByteArray(15, 0), 0},
        {"no dark columns", rows({{}, {}}), 0},
        {"three dark columns in every row", rows({{0, 8, 3}, {1, 2, 0}}), 3},
        {"a bright pixel in one row ends the count", rows({{0, 0, 0}, {0, 9, 0}}), 1},
        {"all dark", QByteArray(32, 0), 16},
        {"a partial row is ignored", rows({{0, 0}}) + QByteArray(5, char(255)), 2},
    };
    for (const Case &c : cases)
        EXPECT_EQ(BlockRender::blackStripWidth(c.bytes), c.width) << c.what;
}

TEST(BlockRender, FfmpegIsFoundOnTheChildsPathOnly) {
    QTemporaryDir dir;
    test::writeProgram(dir.filePath("b/ffmpeg"));
    QDir().mkpath(dir.filePath("a"));
    QProcessEnvironment env;
    env.insert("PATH", dir.filePath("a") + ": " + dir.filePath("b") + " :" + dir.filePath("b"));
    // Blanks around an entry are trimmed.
    EXPECT_EQ(BlockRender::findOnPath(env), dir.filePath("b/ffmpeg"));
    QProcessEnvironment none;
    none.insert("PATH", dir.filePath("a"));
    EXPECT_EQ(BlockRender::findOnPath(none), QString());
}

// The fill against a fake ffmpeg on the child's path: it prints a prepared frame strip
// for the probe and writes the filled copy for the fill.
class EdgeFill : public ::testing::Test {
protected:
    void SetUp() override {
        test::writeProgram(
            dir.filePath("bin/ffmpeg"),
            "#!/bin/sh\nD='" + dir.path().toUtf8() +
                "'\n"
                "printf '%s\\n' \"$@\" >> \"$D/calls\"; echo --- >> \"$D/calls\"\n"
                "case \"$*\" in\n"
                "  *rawvideo*) cat \"$D/frame.raw\"; exit $(cat \"$D/probe.code\");;\n"
                "  *fillborders*) for last; do :; done; printf filled > \"$last\"; exit $(cat \"$D/fill.code\");;\n"
                "esac\n");
        env.insert("PATH", dir.filePath("bin") + ":/usr/bin:/bin");
        file = dir.filePath("render.mp4");
        write(file, "rendered");
    }
    void write(const QString &path, const QByteArray &bytes) {
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
    }
    QByteArray read(const QString &path) {
        QFile in(path);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }
    // Rows whose last dark columns are dark.
    static QByteArray strip(int dark, int rows = 4) {
        QByteArray bytes;
        for (int r = 0; r < rows; ++r)
            bytes += QByteArray(16 - dark, char(180)) + QByteArray(dark, char(3));
        return bytes;
    }
    QTemporaryDir dir;
    QProcessEnvironment env;
    QString file;
};

TEST_F(EdgeFill, AStripIsMeasuredAndFilledInPlaceAsATable) {
    struct Case {
        const char *what;
        QByteArray frame;
        int probeCode;
        int fillCode;
        int width;
        QByteArray after;
        bool filled;
    };
    const QList<Case> cases = {
        {"a three-pixel strip is smeared over", strip(3), 0, 0, 3, "filled", true},
        {"no strip leaves the file", strip(0), 0, 0, 0, "rendered", false},
        {"a frame dark all over is not a strip", strip(16), 0, 0, 0, "rendered", false},
        {"a failed probe leaves the file", strip(3), 1, 0, 0, "rendered", false},
        {"a failed fill leaves the file and no copy", strip(3), 0, 1, 0, "rendered", true},
    };
    for (const Case &c : cases) {
        write(file, "rendered");
        QFile::remove(dir.filePath("calls"));
        write(dir.filePath("frame.raw"), c.frame);
        write(dir.filePath("probe.code"), QByteArray::number(c.probeCode));
        write(dir.filePath("fill.code"), QByteArray::number(c.fillCode));
        EXPECT_EQ(test::await(BlockRender::fillRightStrip(file, env, 2.5)), c.width) << c.what;
        EXPECT_EQ(read(file), c.after) << c.what;
        EXPECT_FALSE(QFileInfo::exists(file + ".edge.mp4")) << c.what;
        const QString calls = QString::fromUtf8(read(dir.filePath("calls")));
        EXPECT_TRUE(calls.startsWith("-v\nerror\n-ss\n2.50\n-i\n" + file +
                                     "\n-frames:v\n1\n-vf\ncrop=16:ih:iw-16:0,format=gray\n-f\nrawvideo\n-\n---\n"))
            << c.what << calls.toStdString();
        EXPECT_EQ(calls.contains("fillborders=right=3:mode=smear\n-map\n0:v:0\n-map\n0:a?\n-c:v\nlibx264\n"), c.filled)
            << c.what;
        if (c.filled) {
            EXPECT_TRUE(calls.contains("-movflags\n+faststart\n" + file + ".edge.mp4\n---\n")) << c.what;
        }
    }
    // No ffmpeg on the path: nothing runs.
    QProcessEnvironment bare;
    bare.insert("PATH", dir.filePath("nothing"));
    EXPECT_EQ(test::await(BlockRender::fillRightStrip(file, bare, 1)), 0);
}

} // namespace
