// Composition preparation as tables (still duration, frame, no-timeline mark, media
// timing, animation variables) and staging of local media with hostile references:
// parent folders, links, system files, non-media files and local-asset addresses.

#include "app/services/device/video/video_test_support.h"
#include "services/device/video/composition_prep.h"
#include "services/local/quillmere_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qm;

namespace {

struct Case {
    QString html;
    QString expected;
};

TEST(CompositionPrep, StillDurationAsATable) {
    const QString wrapOpen =
        R"(<div data-composition-id="page" data-duration="1" style="position:relative;width:100%;height:100%">)";
    const QList<Case> cases = {
        {R"(<div data-composition-id="a"></div>)", R"(<div data-composition-id="a" data-duration="1"></div>)"},
        {R"(<div data-composition-id="a" data-duration="4"></div>)",
         R"(<div data-composition-id="a" data-duration="4"></div>)"},
        {"<h1>bare</h1>", wrapOpen + "<h1>bare</h1></div>"},
        {"<html><BODY class=x><h1>b</h1></body></html>",
         "<html><BODY class=x>" + wrapOpen + "<h1>b</h1></div></body></html>"},
        {"<body><h1>open</h1>", "<body>" + wrapOpen + "<h1>open</h1></div>"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CompositionPrep::ensureStillDuration(c.html), c.expected) << c.html.toStdString();
}

TEST(CompositionPrep, FrameAsATable) {
    struct FrameCase {
        QVariantMap args;
        QString html;
        QString expected;
    };
    const QString tag = R"(<div data-composition-id="a">)";
    const QList<FrameCase> cases = {
        {{}, tag, R"(<div data-composition-id="a" data-width="1920" data-height="1080">)"},
        {{{"aspect", " 9:16 "}}, tag, R"(<div data-composition-id="a" data-width="1080" data-height="1920">)"},
        {{{"aspect", "1:1"}}, tag, R"(<div data-composition-id="a" data-width="1080" data-height="1080">)"},
        {{{"aspect", "4:3"}}, tag, R"(<div data-composition-id="a" data-width="1920" data-height="1080">)"},
        {{{"width", 1280}, {"height", 720}},
         tag,
         R"(<div data-composition-id="a" data-width="1280" data-height="720">)"},
        {{{"width", 1280}, {"aspect", "9:16"}},
         tag,
         R"(<div data-composition-id="a" data-width="1080" data-height="1920">)"},
        {{}, R"(<div data-composition-id="a" data-width="5">)", R"(<div data-composition-id="a" data-width="5">)"},
        {{},
         R"(<div data-composition-id="a" data-height="5">)",
         R"(<div data-composition-id="a" data-height="5" data-width="1920" data-height="1080">)"},
        {{}, "<div>no composition</div>", "<div>no composition</div>"},
    };
    for (const FrameCase &c : cases)
        EXPECT_EQ(CompositionPrep::ensureCompositionFrame(c.html, c.args), c.expected) << c.html.toStdString();
}

TEST(CompositionPrep, NoTimelineMarkAsATable) {
    const QList<Case> cases = {
        {R"(<div data-composition-id="a"></div><script data-qm-slots>x</script>)",
         R"(<div data-composition-id="a" data-no-timeline></div><script data-qm-slots>x</script>)"},
        {R"(<div data-composition-id="a"></div><SCRIPT src="x.js"></SCRIPT>)",
         R"(<div data-composition-id="a"></div><SCRIPT src="x.js"></SCRIPT>)"},
        {R"(<div data-composition-id="a" title="GSAP"></div>)", R"(<div data-composition-id="a" title="GSAP"></div>)"},
        {R"(<div data-composition-id="a" data-timeline></div>)",
         R"(<div data-composition-id="a" data-timeline></div>)"},
        {R"(<div data-composition-id="a"><i data-composition-id="b" data-no-timeline></i></div>)",
         R"(<div data-composition-id="a" data-no-timeline><i data-composition-id="b" data-no-timeline></i></div>)"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CompositionPrep::ensureNoTimeline(c.html), c.expected) << c.html.toStdString();
}

TEST(CompositionPrep, MediaTimingAsATable) {
    const QList<Case> cases = {
        {R"(<div data-composition-id="a"><video src="v.mp4"></video><video></video><AUDIO id="x" src="a.mp3"></AUDIO><audio src="b.mp3" data-start="2"></div>)",
         R"(<div data-composition-id="a" data-start="0"><video src="v.mp4" id="qmmedia1" data-start="0"></video><video></video><AUDIO id="x" src="a.mp3" data-start="0"></AUDIO><audio src="b.mp3" data-start="2" id="qmmedia2"></div>)"},
        {R"(<div data-composition-id="a" data-start="3"></div>)",
         R"(<div data-composition-id="a" data-start="3"></div>)"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CompositionPrep::ensureMediaTiming(c.html), c.expected) << c.html.toStdString();
}

TEST(CompositionPrep, AnimationVariablesAsATable) {
    const QString sheet = "<style>:root{--dur: 3s; --ease:ease-in;--a:var(--b);--b:var(--c);--c:var(--d);--d:var(--e);"
                          "--e:var(--f);--f:9s}</style>";
    const QList<Case> cases = {
        {sheet + R"~(<p style="animation: fade var(--dur) var(--ease) both">)~",
         sheet + R"~(<p style="animation: fade 3s ease-in both">)~"},
        {sheet + R"~(<p style="animation-duration:var(--x, 2s);color:var(--dur)">)~",
         sheet + R"~(<p style="animation-duration:2s;color:var(--dur)">)~"},
        {sheet + R"~(<p style="animation: fade var(--nope)">)~",
         sheet + R"~(<p style="animation: fade var(--nope)">)~"},
        // Five levels in all: the reference reached at the fifth stays as written.
        {sheet + R"~(<p style="animation-delay:var(--a)">)~", sheet + R"~(<p style="animation-delay:var(--f)">)~"},
        {sheet + R"~(<p style="color:var(--dur)">)~", sheet + R"~(<p style="color:var(--dur)">)~"},
        {"<p style=\"animation: x 1s\">", "<p style=\"animation: x 1s\">"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CompositionPrep::resolveAnimationVars(c.html), c.expected) << c.html.toStdString();
}

TEST(CompositionPrep, LocalPathsAsATable) {
    struct PathCase {
        QString reference;
        std::optional<QString> path;
    };
    const QString videos = QuillmerePaths::projectMediaDir("video", "p1", "u1");
    const QList<PathCase> cases = {
        {"/home/a/b.png", QString("/home/a/b.png")},
        {"file:///home/a/b%20c.png", QString("/home/a/b c.png")},
        {"FILE:///tmp/x.png", QString("/tmp/x.png")},
        {"C:\\media\\x.png", QString("C:\\media\\x.png")},
        {"images/a.png", std::nullopt},
        {"http://127.0.0.1:5/api/studio/local-asset?projectId=p1&amp;kind=video&amp;filename=clip.mp4",
         videos + "/clip.mp4"},
        {"/api/studio/local-asset?projectId=p1&kind=video&filename=..%2F..%2Fsecret.mp4", std::nullopt},
        {"/api/studio/local-asset?projectId=p1&kind=video&filename=a%2Fb.mp4", std::nullopt},
        {"/api/studio/local-asset?projectId=p1&kind=secrets&filename=a.mp4", std::nullopt},
        {"/api/studio/local-asset?projectId=p1&kind=video", std::nullopt},
    };
    for (const PathCase &c : cases)
        EXPECT_EQ(CompositionPrep::localPathFor(c.reference, "u1"), c.path) << c.reference.toStdString();
}

class StagingTest : public test::VideoToolsTest {
protected:
    QString file(const QString &name, const QByteArray &bytes = "media") {
        const QString path = media.filePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        return path;
    }
    QStringList staged() const {
        return QDir(project() + "/assets").entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot);
    }
    QTemporaryDir media;
};

TEST_F(StagingTest, LocalMediaIsLinkedOnceAndEveryReferencePointsAtIt) {
    const QString clip = file("my clip (1).mp4");
    const QString html = "<video src = ' " + clip + " ' poster=\"file://" + QString(clip).replace(" ", "%20") +
                         "\"></video><div style=\"background:url( '" + clip +
                         "' )\"></div><img src=\"images/rel.png\"><img src=\"https://x.test/a.png\">"
                         "<img src=\"//cdn.test/a.png\"><img src=\"assets/kept.png\">";
    const StagedComposition out = CompositionPrep::stageLocalMedia(html, project(), uid());
    EXPECT_TRUE(out.missing.isEmpty());
    EXPECT_TRUE(out.refused.isEmpty());
    const QStringList names = staged();
    ASSERT_EQ(names.size(), 1);
    EXPECT_TRUE(names.first().startsWith("my-clip-1-")) << names.first().toStdString();
    EXPECT_TRUE(names.first().endsWith(".mp4"));
    const QString reference = "assets/" + names.first();
    EXPECT_EQ(out.html, "<video src='" + reference + "' poster=\"" + reference +
                            "\"></video><div style=\"background:url('" + reference +
                            "')\"></div><img src=\"images/rel.png\"><img src=\"https://x.test/a.png\">"
                            "<img src=\"//cdn.test/a.png\"><img src=\"assets/kept.png\">");
    const QFileInfo link(project() + "/" + reference);
    EXPECT_TRUE(link.isSymLink());
    EXPECT_EQ(link.symLinkTarget(), QFileInfo(clip).canonicalFilePath());
    // The next render reuses the staged name.
    EXPECT_EQ(CompositionPrep::stageLocalMedia("<img src=\"" + clip + "\">", project(), uid()).html,
              "<img src=\"" + reference + "\">");
}

TEST_F(StagingTest, HostileReferencesAreNeverLinkedIntoTheProject) {
    const QString secret = file("notes/passwords.txt", "hunter2");
    const QString disguised = media.filePath("notes/holiday.png");
    ASSERT_TRUE(QFile::link(secret, disguised)); // a picture's name leading to a text file
    const QString key = file(".ssh/id_ed25519", "key");
    QDir().mkpath(media.filePath("folder.png"));
    const QString picture = file("pics/a.png");
    const QString climbing = media.filePath("pics/../pics/a.png");

    struct Hostile {
        QString reference;
        bool refused;
        bool missing;
    };
    const QList<Hostile> cases = {
        {"/etc/passwd", true, false},
        {secret, true, false},
        {disguised, true, false},
        {"file://" + key, true, false},
        {media.filePath("folder.png"), true, false},
        {"/proc/self/environ", true, false},
        {"/nowhere/at/all.png", false, true},
        {"/api/studio/local-asset?projectId=p&kind=image&filename=..%2F..%2F..%2Fetc%2Fpasswd", false, true},
    };
    for (const Hostile &c : cases) {
        const StagedComposition out =
            CompositionPrep::stageLocalMedia("<img src=\"" + c.reference + "\">", project(), uid());
        EXPECT_EQ(out.refused.contains(c.reference), c.refused) << c.reference.toStdString();
        EXPECT_EQ(out.missing.contains(c.reference), c.missing) << c.reference.toStdString();
        EXPECT_EQ(out.html, "<img src=\"" + c.reference + "\">") << c.reference.toStdString();
    }
    EXPECT_TRUE(staged().isEmpty()) << staged().join(",").toStdString();

    // A path that climbs back into a media file is that file, staged under its clean path.
    const StagedComposition out = CompositionPrep::stageLocalMedia("<img src=\"" + climbing + "\">", project(), uid());
    EXPECT_TRUE(out.refused.isEmpty());
    ASSERT_EQ(staged().size(), 1);
    EXPECT_EQ(QFileInfo(project() + "/assets/" + staged().first()).symLinkTarget(),
              QFileInfo(picture).canonicalFilePath());
}

TEST_F(StagingTest, ALocalAssetAddressIsStagedFromTheProjectsMediaFolder) {
    const QString folder = QuillmerePaths::projectMediaDir("image", "proj", uid());
    QFile out(folder + "/frame.png");
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("png");
    out.close();
    const QString address = "/api/studio/local-asset?projectId=proj&amp;kind=image&amp;filename=frame.png";
    const StagedComposition staged =
        CompositionPrep::stageLocalMedia("<img src=\"" + address + "\">", project(), uid());
    EXPECT_TRUE(staged.missing.isEmpty());
    EXPECT_TRUE(staged.html.startsWith("<img src=\"assets/frame-")) << staged.html.toStdString();
    const QString gone = "/api/studio/local-asset?projectId=proj&kind=image&filename=gone.png";
    EXPECT_EQ(CompositionPrep::stageLocalMedia("<img src=\"" + gone + "\">", project(), uid()).missing,
              QStringList({gone}));
}

} // namespace
