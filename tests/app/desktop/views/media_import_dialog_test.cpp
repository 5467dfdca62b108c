// The import dialog against a fake local service on loopback: the sources and types on
// opening (or the service's message), a scan followed on its event stream into the
// choice of types, what an import sends, its progress and log, stopping a scan, and
// what closing answers.

#include "desktop/views/media_library/media_import_dialog.h"

#include "app/services/local/fake_local_service.h"
#include "support/await.h"
#include "support/store_test.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

QByteArray jobRecord(const QVariantMap &m) { return json::encode(m); }

class MediaImportDialogTest : public test::StoreTest {
protected:
    void SetUp() override {
        awaitOptions.idleRealMs = 100;
        test::freshLocalServiceClient(dir.filePath("private"));
    }
    void TearDown() override {
        dialog.reset();
        LocalService::instance().reset();
        StoreTest::TearDown();
    }
    void serve() {
        test::publishLocalService(service);
        service.route("POST", "/rpc").handle([this](const test::RecordedRequest &request) {
            const QVariantMap call = request.jsonMap();
            const QString method = call.value("method").toString();
            calls << std::pair{method, call.value("params").toMap()};
            QVariantMap result;
            if (method == "library.sources")
                result = {
                    {"sources",
                     QVariantList{QVariantMap{{"path", "/home/me/Pictures"}, {"label", "Pictures"}, {"kind", "home"}},
                                  QVariantMap{{"path", "/media/usb"}, {"label", "USB"}, {"kind", "drive"}},
                                  QVariantMap{{"path", "/x"}, {"label", "Other"}, {"kind", "net"}}}}};
            else if (method == "library.types")
                result = {
                    {"types",
                     QVariantList{
                         QVariantMap{{"group", "photos"},
                                     {"label", "Photos"},
                                     {"searchable", "meaning"},
                                     {"kinds", QVariantList{"visual-image", "visual-raw"}}},
                         QVariantMap{{"group", "video"}, {"label", "Video"}, {"kinds", QVariantList{"visual-video"}}},
                         QVariantMap{{"group", "fonts"}, {"label", "Fonts"}, {"kinds", QVariantList{"font"}}},
                         QVariantMap{
                             {"group", "3d"}, {"label", "3D"}, {"status", "soon"}, {"note", "Textures later."}}} +
                         extraTypes}};
            else if (method == "library.scan")
                result = {{"id", "scan-1"}};
            else if (method == "library.import")
                result = {{"id", "imp-1"}};
            return test::Response::json(200, QVariantMap{{"ok", true}, {"result", result}});
        });
    }
    QVariantMap paramsOf(const QString &method) const {
        for (const auto &[m, p] : calls) {
            if (m == method)
                return p;
        }
        return {};
    }
    static QVariantMap scanResult() {
        return {{"source", "/home/me/Pictures"},
                {"files", 12400.7},
                {"bytes", 5 * 1048576},
                {"kinds", QVariantList{QVariantMap{{"kind", "visual-image"}, {"count", 12000}, {"bytes", 4 * 1048576}},
                                       QVariantMap{{"kind", "visual-raw"}, {"count", 345}, {"bytes", 1048576}},
                                       QVariantMap{{"kind", "visual-video"}, {"count", 55}, {"bytes", 100}}}},
                {"skipped", QVariantMap{{"sequenceFrames", 480}}}};
    }

    test::FakeHttpServer service;
    // Types the service names after its usual four.
    QVariantList extraTypes;
    QList<std::pair<QString, QVariantMap>> calls;
    std::unique_ptr<MediaImportDialogModel> dialog;
};

} // namespace

TEST_F(MediaImportDialogTest, WithTheServiceDownTheMessageShowsAndOnlyBrowseIsOffered) {
    dialog = std::make_unique<MediaImportDialogModel>();
    run(dialog->openNow());
    EXPECT_FALSE(dialog->message().isEmpty());
    EXPECT_TRUE(dialog->places().isEmpty());
    EXPECT_TRUE(dialog->drives().isEmpty());
    EXPECT_EQ(dialog->title(), "Add media to your library");
}

TEST_F(MediaImportDialogTest, AScanLeadsToTheTypesFoundAndAnImportSendsTheChoice) {
    service.route("GET", "/events")
        .withQuery("job", "scan-1")
        .sse(test::ScriptedStream()
                 .data(jobRecord(
                     {{"state", "running"}, {"progress", QVariantMap{{"done", 12345}, {"phase", "counting"}}}}))
                 .pause(250)
                 .data(jobRecord({{"state", "done"}, {"progress", QVariantMap{{"result", scanResult()}}}})));
    QVariantList log;
    for (int i = 1; i <= 9; ++i)
        log << (i == 5 ? QString("   ") : QString("line %1").arg(i));
    service.route("GET", "/events")
        .withQuery("job", "imp-1")
        .sse(test::ScriptedStream()
                 .data(jobRecord({{"state", "running"},
                                  {"progress", QVariantMap{{"done", 12345}, {"total", 20000}, {"phase", "copying"}}}}))
                 .pause(250)
                 .data(jobRecord({{"state", "done"}, {"progress", QVariantMap{{"logTail", log}}}})));
    serve();
    dialog = std::make_unique<MediaImportDialogModel>();
    run(dialog->openNow());
    ASSERT_EQ(dialog->places().size(), 1);
    EXPECT_EQ(dialog->drives().size(), 1) << "other kinds of source are not shown";
    EXPECT_EQ(dialog->selected(), (QStringList{"photos", "video", "fonts"})) << "every ready type at first";

    run(dialog->startScanNow("/home/me/Pictures"));
    EXPECT_EQ(dialog->step(), "scanning");
    EXPECT_EQ(paramsOf("library.scan"), (QVariantMap{{"path", "/home/me/Pictures"}, {"includeSequences", false}}));
    ASSERT_TRUE(test::waitUntil([&] { return dialog->foundLine() == "12345 media files found so far"; }));
    ASSERT_TRUE(test::waitUntil([&] { return dialog->step() == "choose"; }));
    EXPECT_EQ(dialog->scanLine(), "12,400 usable files · 5.0 MB");
    const QVariantList rows = dialog->typeRows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].toMap().value("caption"), "12,345 · 5.0 MB");
    EXPECT_EQ(rows[0].toMap().value("pill"), "searchable by description");
    EXPECT_EQ(rows[1].toMap().value("pill"), "by name & tags");
    EXPECT_EQ(dialog->notFoundLine(), "Not found in this folder: Fonts");
    EXPECT_EQ(dialog->selected(), (QStringList{"photos", "video"})) << "a type with no files is dropped";
    EXPECT_EQ(dialog->sequenceLabel(), "Also import 480 rendered sequence frames");
    EXPECT_TRUE(dialog->offers3d());
    EXPECT_EQ(dialog->selectionLine(), "12,400 files · 5.0 MB");

    dialog->setGroup("photos", false);
    dialog->setGroup("video", false);
    EXPECT_FALSE(dialog->canStart()) << "nothing ticked";
    dialog->setInclude3d(true);
    EXPECT_TRUE(dialog->canStart());
    dialog->setGroup("video", true);
    dialog->setCollection("  Wedding ");
    dialog->setExtraTags("wedding, , family ");
    dialog->setMove(true);
    EXPECT_EQ(dialog->startLabel(), "Move into library");
    run(dialog->startImportNow());
    EXPECT_EQ(paramsOf("library.import"), (QVariantMap{{"path", "/home/me/Pictures"},
                                                       {"only", QVariantList{"video"}},
                                                       {"collection", "Wedding"},
                                                       {"extraTags", QVariantList{"wedding", "family"}},
                                                       {"move", true},
                                                       {"includeSequences", false},
                                                       {"include3d", true},
                                                       {"dryRun", false}}));
    ASSERT_TRUE(test::waitUntil([&] { return dialog->importLine() == "12,345 of 20,000"; }));
    ASSERT_TRUE(test::waitUntil([&] { return dialog->step() == "done"; }));
    EXPECT_EQ(dialog->logText(), "line 3\nline 4\nline 6\nline 7\nline 8\nline 9") << "the last six, blanks left out";
    EXPECT_EQ(dialog->doneTitle(), "Your media is in the library");
    bool answer = false;
    QObject::connect(dialog.get(), &MediaImportDialogModel::closed, [&](bool r) { answer = r; });
    dialog->close(false);
    EXPECT_TRUE(answer) << "an import was started here";
}

TEST_F(MediaImportDialogTest, NothingUsableNamesTheFirstSixExtensions) {
    QVariantList exts;
    for (const char *e : {"txt", "doc", "pdf", "zip", "exe", "iso", "bin"})
        exts << QVariantMap{{"ext", e}, {"count", 1}};
    service.route("GET", "/events")
        .withQuery("job", "scan-1")
        .sse(test::ScriptedStream().data(jobRecord(
            {{"state", "done"},
             {"progress",
              QVariantMap{{"result",
                           QVariantMap{{"files", 0},
                                       {"skipped", QVariantMap{{"unsupported", 3}, {"unsupportedExts", exts}}}}}}}})));
    serve();
    dialog = std::make_unique<MediaImportDialogModel>();
    run(dialog->openNow());
    run(dialog->startScanNow("/tmp/docs"));
    ASSERT_TRUE(test::waitUntil([&] { return dialog->step() == "choose"; }));
    EXPECT_TRUE(dialog->nothingUsable());
    EXPECT_EQ(dialog->nothingLine(), "3 files were of types we do not import (txt, doc, pdf, zip, exe, iso).");
}

TEST_F(MediaImportDialogTest, StoppingAScanIgnoresItsLaterRecordsAndAFailedImportSaysSo) {
    service.route("GET", "/events")
        .withQuery("job", "scan-1")
        .sse(test::ScriptedStream()
                 .data(jobRecord({{"state", "running"}, {"progress", QVariantMap{{"done", 3}}}}))
                 .pause(400)
                 .data(jobRecord({{"state", "done"}, {"progress", QVariantMap{{"result", scanResult()}}}})));
    service.route("GET", "/events")
        .withQuery("job", "imp-1")
        .sse(test::ScriptedStream().data(jobRecord({{"state", "failed"}, {"progress", QVariantMap{}}})));
    serve();
    dialog = std::make_unique<MediaImportDialogModel>();
    run(dialog->openNow());
    run(dialog->startScanNow("/home/me/Pictures"));
    ASSERT_TRUE(test::waitUntil([&] { return dialog->foundLine().startsWith("3 "); }));
    dialog->toPickSource();
    test::waitUntil([] { return false; }, 700);
    EXPECT_EQ(dialog->step(), "pickSource") << "the finished scan no longer counts";

    // A second scan, then an import that fails.
    service.route("GET", "/events")
        .withQuery("job", "scan-1")
        .sse(test::ScriptedStream().data(
            jobRecord({{"state", "done"}, {"progress", QVariantMap{{"result", scanResult()}}}})));
    run(dialog->startScanNow("/home/me/Pictures"));
    ASSERT_TRUE(test::waitUntil([&] { return dialog->step() == "choose"; }));
    run(dialog->startImportNow());
    ASSERT_TRUE(test::waitUntil([&] { return dialog->step() == "done"; }));
    EXPECT_EQ(dialog->message(), "The import failed.");
    EXPECT_EQ(dialog->doneTitle(), "Import stopped");
}

// "Stop import" asks the service to cancel and keeps following the job; the service
// ends it as "cancelled", and the end screen says the import stopped rather than that
// the media is in the library.
TEST_F(MediaImportDialogTest, AStoppedImportEndsSayingItStopped) {
    service.route("GET", "/events")
        .withQuery("job", "scan-1")
        .sse(test::ScriptedStream().data(
            jobRecord({{"state", "done"}, {"progress", QVariantMap{{"result", scanResult()}}}})));
    service.route("GET", "/events")
        .withQuery("job", "imp-1")
        .sse(test::ScriptedStream()
                 .data(jobRecord({{"state", "running"}, {"progress", QVariantMap{{"done", 3}, {"total", 40}}}}))
                 .pause(400)
                 .data(
                     jobRecord({{"state", "cancelled"},
                                {"progress", QVariantMap{{"done", 4}, {"logTail", QVariantList{"copied 4 files"}}}}})));
    serve();
    dialog = std::make_unique<MediaImportDialogModel>();
    run(dialog->openNow());
    run(dialog->startScanNow("/home/me/Pictures"));
    ASSERT_TRUE(test::waitUntil([&] { return dialog->step() == "choose"; }));
    run(dialog->startImportNow());
    ASSERT_TRUE(test::waitUntil([&] { return dialog->importLine() == "3 of 40"; }));
    dialog->stopImport();
    ASSERT_TRUE(test::waitUntil([&] { return !paramsOf("jobs.cancel").isEmpty(); }));
    EXPECT_EQ(paramsOf("jobs.cancel"), (QVariantMap{{"id", "imp-1"}}));
    EXPECT_EQ(dialog->step(), "importing") << "the job is still followed until it ends";
    ASSERT_TRUE(test::waitUntil([&] { return dialog->step() == "done"; }));
    EXPECT_EQ(dialog->doneTitle(), "Import stopped");
    EXPECT_EQ(dialog->message(), "The import was stopped before it finished.");
    EXPECT_EQ(dialog->logText(), "copied 4 files");
    std::optional<bool> answer;
    QObject::connect(dialog.get(), &MediaImportDialogModel::closed, [&](bool r) { answer = r; });
    dialog->close(false);
    ASSERT_TRUE(answer);
    EXPECT_TRUE(*answer) << "an import was started, so the page refreshes";
}

// The first type of a group is the one used: a later type naming the same group is
// neither listed nor counted again, whether ready or not.
TEST_F(MediaImportDialogTest, ALaterTypeOfAGroupAlreadyNamedIsNotOfferedAgain) {
    extraTypes = {QVariantMap{{"group", "photos"}, {"label", "Pictures"}, {"kinds", QVariantList{"visual-video"}}},
                  QVariantMap{{"group", "fonts"}, {"label", "Typefaces"}, {"kinds", QVariantList{"font"}}},
                  QVariantMap{{"group", "3d"}, {"label", "Models"}, {"status", "soon"}}};
    service.route("GET", "/events")
        .withQuery("job", "scan-1")
        .sse(test::ScriptedStream().data(
            jobRecord({{"state", "done"}, {"progress", QVariantMap{{"result", scanResult()}}}})));
    serve();
    dialog = std::make_unique<MediaImportDialogModel>();
    run(dialog->openNow());
    run(dialog->startScanNow("/home/me/Pictures"));
    ASSERT_TRUE(test::waitUntil([&] { return dialog->step() == "choose"; }));
    QStringList labels;
    for (const QVariant &row : dialog->typeRows())
        labels << row.toMap().value("label").toString();
    EXPECT_EQ(labels, (QStringList{"Photos", "Video"}));
    EXPECT_EQ(dialog->countFor("photos"), 12345) << "the first type's kinds";
    EXPECT_EQ(dialog->notFoundLine(), "Not found in this folder: Fonts");
    ASSERT_EQ(dialog->notReady().size(), 1);
    EXPECT_EQ(dialog->notReady().first().toMap().value("label"), "3D");
}

TEST_F(MediaImportDialogTest, CancellingBeforeAnyImportAnswersFalse) {
    serve();
    dialog = std::make_unique<MediaImportDialogModel>();
    run(dialog->openNow());
    std::optional<bool> answer;
    QObject::connect(dialog.get(), &MediaImportDialogModel::closed, [&](bool r) { answer = r; });
    dialog->close(false);
    ASSERT_TRUE(answer);
    EXPECT_FALSE(*answer);
}

TEST(MediaImportScanResult, NumbersAreTruncatedAndALaterEntryTakesTheEarliersPlace) {
    const ScanResult r = ScanResult::fromJson(
        {{"source", 42},
         {"files", 7.9},
         {"kinds", QVariantList{QVariantMap{{"kind", "font"}, {"count", 2}, {"bytes", 10}},
                                QVariantMap{{"kind", "font"}, {"count", 5.6}, {"bytes", 30.2}}}},
         {"skipped", QVariantMap{{"unsupported", 4.2},
                                 {"unsupportedExts", QVariantList{QVariantMap{{"ext", "txt"}, {"count", 1}},
                                                                  QVariantMap{{"ext", "doc"}, {"count", 2}},
                                                                  QVariantMap{{"ext", "txt"}, {"count", 3}}}}}}});
    EXPECT_EQ(r.source, "42");
    EXPECT_EQ(r.files, 7);
    EXPECT_EQ(r.bytes, 0);
    EXPECT_EQ(r.kinds.value("font"), (QPair<qint64, qint64>(5, 30)));
    EXPECT_EQ(r.unsupported, 4);
    EXPECT_EQ(r.sequenceFrames, 0);
    const QList<QPair<QString, qint64>> exts{{"txt", 3}, {"doc", 2}};
    EXPECT_EQ(r.unsupportedExts, exts) << "one entry per extension, where it first came";
    EXPECT_TRUE(ScanResult::fromJson({}).unsupportedExts.isEmpty());
}
