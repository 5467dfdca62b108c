// Filing the media a tool-server app declares into the person's library: where the
// declarations are found (and the text entries rewritten without them), the kind each
// file is filed as, the refusals written for the agent, the first twenty only, and
// nothing without a signed-in account. The library lives in a temporary home folder.

#include "services/publishing/creative_media_ingest.h"

#include "foundation/values.h"
#include "services/local/quillmere_paths.h"
#include "support/store_test.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qm;

namespace {

class CreativeMediaIngestTest : public test::StoreTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        savedHome = qgetenv("HOME");
        qputenv("HOME", home.path().toUtf8());
        QuillmerePaths::forgetRoot();
        uid = signIn(QStringLiteral("ingest.%1@example.com").arg(test::currentTestName().toLower()));
    }
    void TearDown() override {
        signOutIfSignedIn();
        StoreTest::TearDown();
        qputenv("HOME", savedHome);
        QuillmerePaths::forgetRoot();
    }
    QString made(const QString &name, const QByteArray &bytes = "data") {
        QFile f(outputs.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    }
    static QVariantMap declared(const QString &path, const QString &kind = {}, const QString &title = {}) {
        QVariantMap d{{"path", path}};
        if (!kind.isEmpty())
            d.insert("kind", kind);
        if (!title.isEmpty())
            d.insert("title", title);
        return d;
    }
    std::optional<QVariantList> ingest(QVariantMap *result) {
        return run(CreativeMediaIngest::ingestFromResult(result, "Blender"));
    }

    QTemporaryDir home;
    QTemporaryDir outputs;
    QByteArray savedHome;
    QString uid;
};

TEST_F(CreativeMediaIngestTest, KindsByExtensionAndTheDeclaredKindWhereItFits) {
    const struct {
        const char *file;
        const char *declared;
        const char *kind;
    } cases[] = {
        {"shot.JPG", "video", "image"},          {"clip.mp4", "render", "render"},
        {"voice.mp3", "narration", "narration"}, {"loop.wav", "", "sfx"},
        {"song.flac", "image", "music"},         {"take.mov", "recording", "recording"},
        {"frame.webp", "unknown", "image"},
    };
    QVariantList declarations;
    for (const auto &c : cases)
        declarations << declared(made(c.file), c.declared);
    QVariantMap result{{"_quillmere_media", declarations}};
    const auto outcomes = ingest(&result);
    ASSERT_TRUE(outcomes);
    ASSERT_EQ(outcomes->size(), int(std::size(cases)));
    for (int i = 0; i < outcomes->size(); ++i) {
        const QVariantMap o = outcomes->at(i).toMap();
        SCOPED_TRACE(cases[i].file);
        EXPECT_EQ(o.value("filed"), true) << json::encode(o).constData();
        EXPECT_EQ(o.value("kind"), cases[i].kind);
        EXPECT_EQ(o.value("title"), "Blender output");
        EXPECT_EQ(o.value("bytes").toLongLong(), 4);
        EXPECT_EQ(o.value("originalPath"), outputs.filePath(cases[i].file));
        EXPECT_FALSE(o.value("libraryPath").toString().isEmpty());
        // The declared file stays where the tool left it.
        EXPECT_TRUE(QFile::exists(outputs.filePath(cases[i].file)));
    }
}

TEST_F(CreativeMediaIngestTest, RefusalsAreSentencesForTheAgentAndTheFirstTwentyOnly) {
    const QString over = outputs.filePath("huge.mp4");
    {
        QFile f(over);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(CreativeMediaIngest::kMaxBytes + 1)); // sparse: nothing is written
    }
    QVariantList declarations{declared(""),
                              declared(outputs.filePath("gone.png")),
                              declared(made("notes.txt")),
                              declared(made("empty.png", "")),
                              declared(over),
                              QString("not an object")};
    while (declarations.size() < 25)
        declarations << declared(outputs.filePath(QString("missing-%1.png").arg(declarations.size())));
    QVariantMap result{{"_quillmere_media", declarations}};
    const auto outcomes = ingest(&result);
    ASSERT_TRUE(outcomes);
    // Of the first twenty: the empty path and the text item give nothing.
    ASSERT_EQ(outcomes->size(), 18);
    const QStringList errors = [&] {
        QStringList e;
        for (const QVariant &o : *outcomes)
            e << o.toMap().value("error").toString();
        return e;
    }();
    EXPECT_EQ(errors.at(0), "the file was not there when I went to file it");
    EXPECT_EQ(errors.at(1), "Quillmere does not file .txt files into the library");
    EXPECT_EQ(errors.at(2), "the file was empty");
    EXPECT_EQ(errors.at(3), "it is larger than the library accepts");
    EXPECT_EQ(outcomes->last().toMap().value("path"), outputs.filePath("missing-19.png"));
}

TEST_F(CreativeMediaIngestTest, AFailedTemporaryCopyGivesTheCopysOwnReason) {
    // A folder with a picture's name is there and not empty, but cannot be copied:
    // the agent reads the copy's own reason.
    const QString folder = outputs.filePath("frame.png");
    ASSERT_TRUE(QDir().mkpath(folder));
    QVariantMap result{{"_quillmere_media", QVariantList{declared(folder)}}};
    const auto outcomes = ingest(&result);
    ASSERT_TRUE(outcomes);
    ASSERT_EQ(outcomes->size(), 1);
    const QVariantMap outcome = outcomes->at(0).toMap();
    EXPECT_EQ(outcome.value("filed"), false);
    EXPECT_EQ(outcome.value("path"), folder);
    QFile probe(folder);
    EXPECT_FALSE(probe.copy(outputs.filePath("probe.png")));
    EXPECT_FALSE(probe.errorString().isEmpty());
    EXPECT_EQ(outcome.value("error").toString(), probe.errorString());
}

TEST_F(CreativeMediaIngestTest, DeclarationsInsideTextAreFiledAndTheTextRewrittenAlsoWhenSignedOut) {
    const QString picture = made("pic.png");
    const QString text = QString::fromUtf8(json::encode(
        QVariantMap{{"note", "done"}, {"_quillmere_media", QVariantList{declared(picture, "", "Cover")}}}));
    QVariantMap result{
        {"result", QVariantMap{{"content", QVariantList{QVariantMap{{"type", "text"}, {"text", text}},
                                                        QVariantMap{{"type", "text"},
                                                                    {"text", "_quillmere_media but not JSON"}}}}}}};
    const auto outcomes = ingest(&result);
    ASSERT_TRUE(outcomes);
    ASSERT_EQ(outcomes->size(), 1);
    EXPECT_EQ(outcomes->at(0).toMap().value("title"), "Cover");
    const QVariantList content = result.value("result").toMap().value("content").toList();
    EXPECT_EQ(content.at(0).toMap().value("text"), R"({"note":"done"})");
    EXPECT_EQ(content.at(1).toMap().value("text"), "_quillmere_media but not JSON");

    signOutIfSignedIn();
    QVariantMap again{
        {"result", QVariantMap{{"content", QVariantList{QVariantMap{{"type", "text"}, {"text", text}}}}}}};
    EXPECT_EQ(ingest(&again), std::nullopt);
    EXPECT_EQ(again.value("result").toMap().value("content").toList().at(0).toMap().value("text"),
              R"({"note":"done"})");
    QVariantMap nothing{{"ok", true}};
    EXPECT_EQ(ingest(&nothing), std::nullopt);
}

} // namespace
