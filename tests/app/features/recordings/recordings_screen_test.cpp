// The recordings screen in the QML harness against its controllers on the embedded
// store and the backend on this computer: a recording by day with its five-minute
// segments, Transcribe answering the backend's message, the capture buttons' answers,
// the transcript editor keeping its edit across a new screen, the video tab with takes,
// and a recording played to its end by libmpv on a file made by ffmpeg.

#include "features/recordings/controller/recordings_screen_model.h"

#include "features/recordings/controller/transcript_editor_controller.h"
#include "features/recordings/model/recording_days.h"
#include <QColor>
#include <QFont>

#include "app/features/main/view/search_agent/agents/agent_screenshots.h"
#include "core/api_client.h"
#include "core/qml_module.h"
#include "foundation/services.h"
#include "platform/backend/server/embedded_backend.h"
#include "platform/documents/document_store.h"
#include "platform/kv/settings_box.h"
#include "platform/platform.h"
#include "routes/app_navigator.h"
#include "services/theme/app_theme_service.h"
#include "services/theme/bundled_fonts.h"
#include "support/qml_harness.h"
#include "support/store_test.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace qm;

namespace {

class RecordingsScreenTest : public test::StoreTest {
protected:
    // An afternoon, so that half an hour ago is today and a day ago yesterday.
    RecordingsScreenTest() : StoreTest(QDateTime(QDate(2026, 12, 28), QTime(15, 0))) {
        awaitOptions = test::AwaitOptions{10000, 24LL * 3600 * 1000, 300};
    }
    void SetUp() override {
        qunsetenv(ApiClient::kBaseUrlEnvVar);
        backend = std::make_unique<platform::EmbeddedBackend>();
        ApiClient::setEmbeddedBaseUrl(backend->baseUrl());
        uid = signIn(QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name()).toLower() +
                     "@example.com");
        run(platform::Platform::instance().settings().open());
        loadBundledFonts(QDir(QCoreApplication::applicationDirPath()).filePath("data"));
        run(AppThemeService::instance().setBrightnessMode(AppBrightnessMode::light));
        platform::Platform::instance().settings().remove(TeleprompterStore::kKey);
        TeleprompterStore::instance().resetForTests();
    }
    void TearDown() override {
        harness.reset();
        Services::instance().remove<RecordingsController>({}, true);
        Services::instance().remove<VideoLibraryController>({}, true);
        TeleprompterStore::instance().resetForTests();
        signOutIfSignedIn();
        ApiClient::setEmbeddedBaseUrl(QString());
        backend.reset();
        StoreTest::TearDown();
    }
    RecordingSession putRecording(const QString &id, const QString &title, qint64 minutesAgo, qint64 durationMs) {
        RecordingSession r;
        r.id = id;
        r.title = title;
        r.createdAt = clock.now().addSecs(-60 * minutesAgo);
        r.durationMs = durationMs;
        r.audioUrl = "https://storage.example/" + id + ".aac";
        run(repo.upsert(r));
        return r;
    }
    void show(int width = 720) {
        harness = std::make_unique<test::QmlHarness>();
        harness->addImportPath(kQmlImportPath);
        harness->setWindowSize(QSize(width, 900));
        harness->load(QUrl("qrc:/qt/qml/Quillmere/" + AppNavigator::screenView("RecordingsScreen")));
        ASSERT_TRUE(harness->waitForRendering());
        ASSERT_TRUE(settle([&] { return !model()->loading(); }));
    }
    RecordingsScreenModel *model() const {
        return harness->rootObject()->property("library").value<RecordingsScreenModel *>();
    }
    bool settle(const std::function<bool()> &done) {
        const bool ok = harness->waitUntil([&] {
            clock.advance(0);
            return done();
        });
        harness->waitForRendering(300);
        return ok;
    }
    QQuickItem *within(const QString &parentName, const QString &name) const {
        for (QQuickItem *item : harness->findAll(name)) {
            for (QQuickItem *p = item; p; p = p->parentItem()) {
                if (p->objectName() == parentName)
                    return item;
            }
        }
        return nullptr;
    }
    // The one shown of the items with this name (the dialogs share their parts' names).
    QQuickItem *shown(const QString &name) const {
        for (QQuickItem *item : harness->findAll(name)) {
            if (harness->isEffectivelyVisible(item))
                return item;
        }
        return nullptr;
    }
    bool opened(const QString &popup) const { return harness->findObject(popup)->property("opened").toBool(); }
    QString textOf(QQuickItem *item) const { return item ? item->property("text").toString() : QString("<none>"); }
    QString snack() const {
        return harness->text("recordingsSnackTitle") + ": " + harness->text("recordingsSnackText");
    }
    // Five-minute segments of a recording, one per state and language given, in order.
    struct SegmentState {
        TranscriptStatus status;
        const char *language;
    };
    void seedSegments(const QString &recordingId, std::initializer_list<SegmentState> states) {
        int i = 0;
        for (const SegmentState &state : states) {
            RecordingSegment segment;
            segment.id = QString("s%1").arg(i);
            segment.recordingId = recordingId;
            segment.index = i;
            segment.startMs = i * 300'000;
            segment.endMs = (i + 1) * 300'000;
            segment.transcriptStatus = state.status;
            segment.language = state.language;
            run(repo.upsertSegment(segment));
            ++i;
        }
    }

    std::unique_ptr<platform::EmbeddedBackend> backend;
    QString uid;
    RecordingsRepository repo;
    std::unique_ptr<test::QmlHarness> harness;
};

TEST_F(RecordingsScreenTest, OneRecordingIsCountedInTheSingular) {
    putRecording("walk", "Morning walk", 30, 9'000);
    show();
    ASSERT_TRUE(settle([&] { return harness->isVisible("pageFooterEnd"); }));
    EXPECT_EQ(harness->text("pageFooterEnd"), "That's everything · 1 recording");
}

TEST_F(RecordingsScreenTest, ARecordingOpensIntoItsSegmentsAndTranscribeAnswers) {
    putRecording("talk", "Talk with Sam", 30, 12 * 60'000 + 5'000);
    putRecording("walk", "Morning walk", 24 * 60 + 30, 9'000);
    show();
    EXPECT_EQ(harness->text("recordingsTitle"), "Library");
    EXPECT_TRUE(harness->isVisible("recordingsTabCount_audio"));
    EXPECT_FALSE(harness->isVisible("recordingsTabCount_video")) << "no pill while there are no takes";
    QStringList days;
    for (QQuickItem *label : harness->findAll("dayHeaderLabel")) {
        if (harness->isEffectivelyVisible(label))
            days << label->property("text").toString();
    }
    EXPECT_EQ(days, (QStringList{"Today", "Yesterday"}));
    EXPECT_TRUE(textOf(within("recordingTile_talk", "recordingMeta")).endsWith(" · 12:05"));
    EXPECT_TRUE(textOf(within("recordingTile_walk", "recordingMeta")).endsWith(" · 00:09"));
    EXPECT_EQ(harness->text("pageFooterEnd"), "That's everything · 2 recordings");

    // The recording's audio is there, so its five-minute segments are made when it is listed.
    ASSERT_TRUE(settle([&] { return model()->recordings()->segmentsOf("talk").size() == 3; }));
    EXPECT_EQ(textOf(within("recordingTile_talk", "transcriptChipLabel")), "Not transcribed");
    harness->click("recordingTile_talk");
    ASSERT_TRUE(settle([&] { return within("recordingTile_talk", "segmentTile2") != nullptr; }));
    EXPECT_FALSE(harness->isEffectivelyVisible(within("recordingTile_talk", "recordingChip")))
        << "an open recording shows the chips of its segments";
    QStringList ranges;
    for (const char *tile : {"segmentTile0", "segmentTile1", "segmentTile2"})
        ranges << textOf(within(tile, "segmentRange"));
    EXPECT_EQ(ranges, (QStringList{"00:00 → 05:00", "05:00 → 10:00", "10:00 → 12:05"}));
    EXPECT_FALSE(harness->exists("hrGraph") && harness->isVisible("hrGraph")) << "no heart rate, no card";
    test::shootLightAndDark(*harness, "recordings-audio", &clock);

    QQuickItem *transcribe = within("segmentTile0", "segmentTranscribe");
    ASSERT_NE(transcribe, nullptr);
    EXPECT_EQ(textOf(within("segmentTile0", "segmentTranscribeIcon")), QString::fromUtf8("\uf031")); // text fields
    EXPECT_TRUE(transcribe->isEnabled());
    harness->click(transcribe);
    ASSERT_TRUE(settle([&] { return harness->isVisible("recordingsSnack"); }));
    EXPECT_EQ(snack(), "Transcription: Transcription is not available on this computer.");

    harness->click(within("segmentTile1", "segmentSplit"));
    ASSERT_TRUE(settle([&] { return harness->text("recordingsSnackTitle") == "Split"; }));
    EXPECT_EQ(harness->text("recordingsSnackText"), "Play this recording and pause where you want to split.");

    harness->click("recordingsCapture");
    ASSERT_TRUE(settle([&] { return harness->text("recordingsSnackTitle") == "Recording"; }));
    EXPECT_EQ(harness->text("recordingsSnackText"), "Recording isn't available in the desktop app yet — record on "
                                                    "your phone and it will sync here.");
    EXPECT_EQ(harness->text("recordingsTitle"), "Library") << "nothing is captured here";

    // Collapsing a day keeps its header and count.
    model()->toggleDay(recordingdays::dayKey(clock.now()));
    ASSERT_TRUE(settle([&] { return !harness->exists("recordingTile_talk"); }));
    EXPECT_TRUE(harness->exists("recordingTile_walk"));
    EXPECT_TRUE(harness->warnings().isEmpty()) << harness->warnings().join('\n').toStdString();
}

TEST_F(RecordingsScreenTest, ThePageFootersSpinnerIsAThinAccentRing) {
    harness = std::make_unique<test::QmlHarness>();
    harness->addImportPath(kQmlImportPath);
    harness->setWindowSize(QSize(360, 120));
    harness->loadInline("import QtQuick\nimport Quillmere\n"
                        "Item { RecordingsPageFooter { objectName: \"footer\"; width: 360; loadingMore: true;"
                        " hasMore: true; summary: \"3 recordings\" } }");
    ASSERT_TRUE(harness->waitForRendering());
    QQuickItem *spinner = harness->find("pageFooterSpinner");
    ASSERT_NE(spinner, nullptr);
    EXPECT_TRUE(harness->isEffectivelyVisible(spinner));
    EXPECT_EQ(spinner->width(), 20);
    EXPECT_EQ(spinner->property("strokeWidth").toReal(), 2);
    EXPECT_EQ(spinner->property("color").value<QColor>(), AppThemeService::instance().accentColor());
    EXPECT_FALSE(harness->isEffectivelyVisible(harness->find("pageFooterLoadOlder")));
    EXPECT_EQ(harness->find("footer")->height(), 56) << "18 above and below the 20 of the spinner";
}

// What the footer shows sits centred with 18 above and below; "Load older" is a button
// with 6.
TEST_F(RecordingsScreenTest, ThePageFooterKeepsItsSpaceAroundWhatItShows) {
    struct Row {
        bool loadingMore, hasMore;
        const char *shown;
        qreal space;
    };
    for (const Row &row : {Row{true, true, "pageFooterSpinner", 18}, Row{false, true, "pageFooterLoadOlder", 6},
                           Row{false, false, "pageFooterEnd", 18}}) {
        SCOPED_TRACE(row.shown);
        harness = std::make_unique<test::QmlHarness>();
        harness->addImportPath(kQmlImportPath);
        harness->setWindowSize(QSize(360, 120));
        harness->loadInline(
            QByteArray("import QtQuick\nimport Quillmere\n"
                       "Item { RecordingsPageFooter { objectName: \"footer\"; width: 360; loadingMore: ") +
            (row.loadingMore ? "true" : "false") + "; hasMore: " + (row.hasMore ? "true" : "false") +
            "; summary: \"3 recordings\" } }");
        ASSERT_TRUE(harness->waitForRendering());
        QQuickItem *footer = harness->find("footer");
        QQuickItem *shown = harness->find(row.shown);
        ASSERT_TRUE(footer && shown);
        ASSERT_TRUE(harness->isEffectivelyVisible(shown));
        EXPECT_GT(shown->height(), 0);
        EXPECT_NEAR(shown->y(), row.space, 0.01);
        EXPECT_NEAR(footer->height() - shown->y() - shown->height(), row.space, 0.01);
        EXPECT_NEAR(shown->x() + shown->width() / 2, 180, 0.5) << "centred";
        EXPECT_TRUE(harness->warnings().isEmpty()) << harness->warnings().join('\n').toStdString();
    }
}

TEST_F(RecordingsScreenTest, AnEditedTranscriptIsSavedAndStaysEdited) {
    putRecording("memo", "Voice memo", 5, 60'000);
    RecordingSegment segment;
    segment.id = "s0";
    segment.recordingId = "memo";
    segment.endMs = 60'000;
    segment.transcriptStatus = TranscriptStatus::done;
    segment.transcriptId = "tr1";
    run(repo.upsertSegment(segment));
    auto &store = platform::Platform::instance().documents();
    const QString doc = "users/" + uid + "/recordings/memo/segments/s0/transcripts/tr1";
    run(store.set(platform::DocumentReference(doc),
                  QVariantMap{{"transcript", "hello there"},
                              {"speakerTurns", QVariantList{QVariantMap{{"speaker", 0}, {"text", " hello "}},
                                                            QVariantMap{{"speaker", 1}, {"text", "there"}}}},
                              {"emotionStatus", "processing"},
                              {"sentimentAverage", QVariantMap{{"sentiment", "positive"}}},
                              {"topics", QVariantList{"greetings"}}}));
    show();
    ASSERT_TRUE(settle([&] { return model()->recordings()->segmentsOf("memo").size() == 1; }));
    harness->click("recordingTile_memo");
    ASSERT_TRUE(settle([&] { return within("recordingTile_memo", "segmentViewEdit") != nullptr; }));
    EXPECT_EQ(textOf(within("segmentTile0", "transcriptChipLabel")), "Transcribed");
    EXPECT_EQ(textOf(within("segmentTile0", "segmentViewEditIcon")), QString::fromUtf8("\uf036")); // lines
    harness->click(within("segmentTile0", "segmentViewEdit"));
    ASSERT_TRUE(settle([&] { return harness->exists("transcriptTurn1"); }));
    auto *editor = harness->find("transcriptEditor")->property("editor").value<TranscriptEditorController *>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(textOf(within("transcriptTurn0", "turnSpeaker")), "Speaker 1");
    EXPECT_EQ(textOf(harness->find("transcriptEmotionBanner")), "Reading your vocal tone…");
    EXPECT_FALSE(harness->isVisible("transcriptEditedBadge"));
    EXPECT_FALSE(editor->dirty());

    // Typing makes it dirty, typing it back cleans it; a real change is saved.
    editor->setTurnText(1, "there!");
    EXPECT_TRUE(editor->dirty());
    editor->setTurnText(1, "there");
    EXPECT_FALSE(editor->dirty());
    within("transcriptTurn1", "turnText")->setProperty("text", "   ");
    EXPECT_TRUE(editor->dirty());
    within("transcriptTurn1", "turnText")->forceActiveFocus();
    ASSERT_TRUE(within("transcriptTurn1", "turnText")->hasActiveFocus());
    test::shootLightAndDark(*harness, "recordings-transcript", &clock);
    harness->click("transcriptSave");
    ASSERT_TRUE(settle([&] { return !editor->saving() && editor->edited(); }));
    EXPECT_EQ(snack(), "Saved: Your edits are saved.");
    EXPECT_FALSE(within("transcriptTurn1", "turnText")->hasActiveFocus()) << "a save lets go of the keyboard";
    const platform::DocumentSnapshot saved = run(store.get(platform::DocumentReference(doc)));
    EXPECT_EQ(saved.data.value("editedTranscript"), "hello") << "trimmed, empty turns left out";
    EXPECT_TRUE(saved.data.value("editedAt").isValid());
    const QVariantList turns = saved.data.value("speakerTurns").toList();
    ASSERT_EQ(turns.size(), 2);
    EXPECT_EQ(turns[0].toMap().value("text"), " hello ");
    EXPECT_EQ(turns[1].toMap().value("text"), "   ");
    EXPECT_EQ(turns[1].toMap().value("isAvatar"), false);
    ASSERT_TRUE(settle([&] {
        const auto segs = model()->recordings()->segmentsOf("memo");
        return !segs.isEmpty() && segs[0].transcriptPreview == QString("hello");
    }));

    // Naming a voice: the turn's head opens the sheet, whose "This is me" is an outlined
    // button with a person on a pin. The backend here does not tag voices, so it says so;
    // a segment without a transcript is not ready.
    harness->click(within("transcriptTurn0", "turnSpeaker"));
    ASSERT_TRUE(settle([&] { return harness->isVisible("voiceIsMe"); }));
    EXPECT_EQ(textOf(harness->find("voiceIsMeIcon")), QString::fromUtf8("\uf21d"));
    EXPECT_EQ(harness->find("voiceIsMe")->property("border").value<QObject *>()->property("color").value<QColor>(),
              harness->find("transcriptEditor")->property("accent").value<QColor>());
    test::shootLightAndDark(*harness, "recordings-voice-sheet", &clock);
    harness->click("voiceIsMe");
    ASSERT_TRUE(settle([&] { return editor->messageTitle() == "Couldn't tag"; }));
    EXPECT_FALSE(harness->isVisible("voiceIsMe"));
    run(editor->tagNow(0, true, QString()));
    EXPECT_EQ(editor->messageTitle(), "Couldn't tag");
    EXPECT_EQ(editor->message(), "Please try again.");
    EXPECT_EQ(textOf(within("transcriptTurn0", "turnSpeaker")), "Speaker 1") << "labels change only on a tag";
    TranscriptEditorController untranscribed;
    RecordingSegment bare = segment;
    bare.transcriptId.reset();
    untranscribed.open(Services::instance().tryFind<RecordingsController>(), bare);
    ASSERT_TRUE(settle([&] { return !untranscribed.loading(); }));
    EXPECT_FALSE(untranscribed.hasTurns());
    EXPECT_EQ(untranscribed.savedText(), "");
    EXPECT_FALSE(untranscribed.canTag());
    EXPECT_EQ(untranscribed.messageTitle(), "Not ready");

    // A tag answer that lands after the page was left is said on the recordings screen.
    {
        auto late = std::make_unique<TranscriptEditorController>();
        late->open(Services::instance().tryFind<RecordingsController>(), segment);
        late->setMessageSink(model());
        ASSERT_TRUE(settle([&] { return !late->loading(); }));
        const int before = model()->messageSerial();
        late->tagSpeaker(0, false, "  Mom ");
        ASSERT_EQ(late->messageSerial(), 0) << "the answer is still on its way";
        late.reset();
        ASSERT_TRUE(settle([&] { return model()->messageSerial() > before; }));
        EXPECT_EQ(model()->messageTitle(), "Couldn't tag");
        EXPECT_EQ(model()->message(), "Please try again.");
    }

    // A new screen (as after a restart) opens the edited version with its badge.
    harness.reset();
    Services::instance().remove<RecordingsController>({}, true);
    show();
    ASSERT_TRUE(settle([&] { return model()->recordings()->segmentsOf("memo").size() == 1; }));
    QMetaObject::invokeMethod(harness->rootObject(), "openEditor", Q_ARG(QVariant, "memo"), Q_ARG(QVariant, "s0"));
    ASSERT_TRUE(
        settle([&] { return harness->exists("transcriptTurn0") && harness->isVisible("transcriptEditedBadge"); }));
    EXPECT_TRUE(harness->warnings().isEmpty()) << harness->warnings().join('\n').toStdString();
}

TEST_F(RecordingsScreenTest, TheVideoTabListsTakesAndTheCaptureButtonSaysWhereToRecord) {
    auto script = std::make_shared<TeleprompterScript>();
    script->id = "pitch";
    script->title = "Product pitch";
    const QString folder = TeleprompterStore::takesDir();
    QDir().mkpath(folder);
    for (int i = 0; i < 3; ++i) {
        TeleprompterTake take;
        take.id = QString("pitch-t%1").arg(i);
        take.scriptId = "pitch";
        take.storedPath = folder + "/" + take.id + ".mp4";
        take.createdAt = clock.now().addSecs(-600 * (i + 1));
        take.durationMs = 247'000;
        take.sizeBytes = 1'500'000;
        take.favourite = i == 0;
        QFile file(take.storedPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(16, 'v'));
        script->takes << take;
    }
    TeleprompterStore::instance().save(script);
    show();
    EXPECT_TRUE(harness->isVisible("audioEmpty"));
    EXPECT_EQ(harness->text("emptyStateTitle"), "No recordings yet");
    harness->click("recordingsTab_video");
    ASSERT_TRUE(settle([&] { return !model()->videoLoading() && model()->videoShown() == 3; }));
    EXPECT_EQ(harness->text("recordingsCaptureLabel"), "Record video");
    EXPECT_TRUE(harness->isVisible("recordingsTabCount_video"));
    EXPECT_EQ(harness->text("videoMetaText"), "On this device · 4.3 MB");
    EXPECT_TRUE(harness->isVisible("videoMeta"));
    QStringList lines;
    for (QQuickItem *line : harness->findAll("takeLine"))
        lines << line->property("text").toString().section(" · ", 0, 0);
    EXPECT_EQ(lines, (QStringList{"Take 3 of 3", "Take 2 of 3", "Take 1 of 3"}));
    EXPECT_EQ(textOf(within("videoTile_pitch-t0", "takeDuration")), "04:07");
    EXPECT_TRUE(harness->isEffectivelyVisible(within("videoTile_pitch-t0", "takeStar")));
    EXPECT_FALSE(harness->isEffectivelyVisible(within("videoTile_pitch-t1", "takeStar")));
    EXPECT_EQ(textOf(within("videoTab", "pageFooterEnd")), "That's everything · 3 takes");
    EXPECT_EQ(within("videoTile_pitch-t0", "takePlayIcon")->property("font").value<QFont>().pixelSize(), 26);
    // Under the poster: the title 7 px below it, the take's line 2 px below the title, ending the tile.
    QQuickItem *takeTitle = within("videoTile_pitch-t0", "takeTitle");
    QQuickItem *takeLine = within("videoTile_pitch-t0", "takeLine");
    const QQuickItem *poster = takeTitle->parentItem()->childItems().first();
    EXPECT_DOUBLE_EQ(takeTitle->y(), poster->height() + 7);
    EXPECT_DOUBLE_EQ(takeLine->y(), takeTitle->y() + takeTitle->height() + 2);
    EXPECT_DOUBLE_EQ(takeLine->y() + takeLine->height(), takeLine->parentItem()->height());
    test::shootLightAndDark(*harness, "recordings-video", &clock);

    // The take menu's entries carry their icons; the starred take offers a filled star.
    harness->click(within("videoTile_pitch-t0", "takeMenuButton"));
    ASSERT_TRUE(settle([&] { return opened("takeMenu"); }));
    EXPECT_FALSE(opened("takePlayer")) << "the menu button does not play the take";
    EXPECT_EQ(textOf(within("takeFavourite", "takeMenuIcon")), QString(QChar(0xf005)));
    EXPECT_EQ(within("takeFavourite", "takeMenuIcon")->property("font").value<QFont>().styleName(), "Solid");
    EXPECT_EQ(textOf(within("takeRename", "takeMenuIcon")), QString(QChar(0xf303)));
    EXPECT_EQ(textOf(within("takePhotos", "takeMenuIcon")), QString(QChar(0xf302)));
    EXPECT_EQ(textOf(within("takeDelete", "takeMenuIcon")), QString(QChar(0xf2ed)));
    EXPECT_EQ(within("takeDelete", "takeMenuIcon")->property("color").value<QColor>(), QColor("#D64545"));
    test::shootLightAndDark(*harness, "recordings-take-menu", &clock);
    QMetaObject::invokeMethod(harness->findObject("takeMenu"), "close");
    ASSERT_TRUE(
        settle([&] { return !opened("takeMenu") && !harness->findObject("takeMenu")->property("visible").toBool(); }));

    harness->click("recordingsCapture");
    ASSERT_TRUE(settle([&] { return harness->text("recordingsSnackTitle") == "Video"; }));
    EXPECT_EQ(harness->text("recordingsSnackText"),
              "Recording video needs the phone app — on this computer, open the Studio on the web.");

    // A take whose file went away says so and leaves the library.
    QFile::remove(folder + "/pitch-t1.mp4");
    EXPECT_EQ(model()->playTake("pitch-t1"), "");
    EXPECT_EQ(model()->messageTitle(), "Video");
    EXPECT_EQ(model()->message(), "That file is no longer on this device.");
    ASSERT_TRUE(settle([&] { return !model()->videoLoading() && model()->videoShown() == 2; }));
    EXPECT_TRUE(harness->warnings().isEmpty()) << harness->warnings().join('\n').toStdString();
}

TEST_F(RecordingsScreenTest, SegmentActionsFollowTheirStateAndTheMenuRenamesAndDeletes) {
    RecordingSession watch = putRecording("watch", "Evening run", 10, 30 * 60'000);
    watch.source = RecordingSource::appleWatch;
    BiometricSummary heart;
    heart.sampleCount = 40;
    heart.avgHeartRate = 71.5;
    heart.maxHeartRate = 142;
    heart.activeEnergyKcal = 12.4;
    heart.hrTimeline = {{0, 80}, {60'000, 120}, {120'000, 142}};
    watch.biometrics = heart;
    run(repo.upsert(watch));
    RecordingSession local = putRecording("local", "Not uploaded", 20, 60'000);
    local.audioUrl.reset();
    run(repo.upsert(local));
    seedSegments("watch", {{TranscriptStatus::none, "hi-IN"},
                           {TranscriptStatus::processing, "auto"},
                           {TranscriptStatus::failed, "xx-YY"},
                           {TranscriptStatus::done, "xx-YY"}});
    show();
    ASSERT_TRUE(settle([&] { return model()->recordings()->segmentsOf("watch").size() == 4; }));

    // What each segment offers, by its state and whether the recording's audio is uploaded.
    const QVariantList segments = model()->segments("watch");
    ASSERT_EQ(segments.size(), 4);
    struct Expect {
        const char *chip;
        bool transcribe, language;
        const char *languageLabel;
    };
    const Expect expected[] = {{"Not transcribed", true, true, "Hindi"},
                               {"Transcribing…", false, false, "Auto / Mixed (Indian + English)"},
                               {"Failed", true, true, "Auto / Mixed (Indian + English)"},
                               {"Transcribed", true, true, "Auto / Mixed (Indian + English)"}};
    for (int i = 0; i < 4; ++i) {
        const QVariantMap row = segments[i].toMap();
        EXPECT_EQ(row.value("statusLabel").toString(), QString::fromUtf8(expected[i].chip)) << i;
        EXPECT_EQ(row.value("canTranscribe").toBool(), expected[i].transcribe) << i;
        EXPECT_EQ(row.value("languageEnabled").toBool(), expected[i].language) << i;
        EXPECT_EQ(row.value("languageLabel").toString(), expected[i].languageLabel) << i;
    }
    EXPECT_EQ(segments[0].toMap().value("heading"), "Segment 1");
    EXPECT_EQ(model()->segments("local"), QVariantList());
    EXPECT_EQ(model()->segmentsWaitingLine("local"), "Audio still uploading…");
    EXPECT_EQ(model()->segmentsWaitingLine("watch"), "Preparing segments…");
    EXPECT_EQ(textOf(within("recordingTile_watch", "transcriptChipLabel")), "Failed") << "any failed segment";
    EXPECT_TRUE(harness->isEffectivelyVisible(within("recordingTile_watch", "recordingSource")));
    EXPECT_FALSE(harness->isEffectivelyVisible(within("recordingTile_local", "recordingSource")));

    // The watch's heart rate shows above the segments.
    harness->click("recordingTile_watch");
    ASSERT_TRUE(settle([&] { return within("recordingTile_watch", "hrGraph") != nullptr; }));
    EXPECT_TRUE(harness->isEffectivelyVisible(within("recordingTile_watch", "hrGraph")));
    EXPECT_EQ(textOf(within("recordingTile_watch", "hrStat_avg")), "72");
    EXPECT_EQ(textOf(within("recordingTile_watch", "hrStat_min")), "—");
    EXPECT_EQ(textOf(within("recordingTile_watch", "hrStat_max")), "142");
    EXPECT_EQ(textOf(within("recordingTile_watch", "hrEnergy")), "12 kcal active");
    // 12.5, 9.5 and 11.5 px are kept as point sizes at 96 dpi (pixel sizes are whole).
    EXPECT_DOUBLE_EQ(within("recordingTile_watch", "hrTitle")->property("font").value<QFont>().pointSizeF(),
                     12.5 * 0.75);
    EXPECT_DOUBLE_EQ(within("recordingTile_watch", "hrLabel_avg")->property("font").value<QFont>().pointSizeF(),
                     9.5 * 0.75);
    test::shootLightAndDark(*harness, "recordings-heart-rate", &clock);

    // A tap on a play button that cannot play, or on the menu, leaves the tile as it was.
    const auto localExpanded = [&] {
        return harness->findObject("recordingTile_local")->property("expanded").toBool();
    };
    harness->click(within("recordingTile_local", "recordingPlay"));
    settle([] { return true; });
    EXPECT_FALSE(localExpanded()) << "the disabled play button takes its tap";
    EXPECT_EQ(model()->recordings()->playingId(), std::nullopt);

    // Rename through the menu: the name is stored trimmed.
    harness->click(within("recordingTile_local", "recordingMenu"));
    ASSERT_TRUE(settle([&] { return opened("recordingTileMenu"); }));
    EXPECT_FALSE(localExpanded()) << "the menu's tap does not reach the row";
    // Each entry carries its icon: a pencil for Rename, a waste bin for Delete.
    EXPECT_EQ(harness->text("recordingRenameIcon"), QString(QChar(0xf303)));
    EXPECT_EQ(harness->text("recordingDeleteIcon"), QString(QChar(0xf2ed)));
    EXPECT_EQ(harness->property("recordingDeleteIcon", "color").value<QColor>(), QColor("#D64545"));
    test::shootLightAndDark(*harness, "recordings-tile-menu", &clock);
    harness->click("recordingRename");
    ASSERT_TRUE(settle([&] { return opened("recordingRenameDialog") && shown("dialogField"); }));
    EXPECT_EQ(textOf(shown("dialogField")), "Not uploaded");
    shown("dialogField")->setProperty("text", "  Kitchen chat ");
    harness->click(shown("dialogConfirm"));
    ASSERT_TRUE(settle([&] { return textOf(within("recordingTile_local", "recordingTitle")) == "Kitchen chat"; }));

    // Delete asks first; Cancel keeps it, Delete removes it.
    harness->click(within("recordingTile_local", "recordingMenu"));
    harness->click("recordingDelete");
    ASSERT_TRUE(settle([&] { return opened("recordingDeleteDialog") && shown("dialogCancel"); }));
    harness->click(shown("dialogCancel"));
    ASSERT_TRUE(settle([&] { return !opened("recordingDeleteDialog"); }));
    EXPECT_EQ(model()->audioCount(), 2);
    harness->click(within("recordingTile_local", "recordingMenu"));
    harness->click("recordingDelete");
    ASSERT_TRUE(settle([&] { return opened("recordingDeleteDialog") && shown("dialogConfirm"); }));
    harness->click(shown("dialogConfirm"));
    ASSERT_TRUE(settle([&] { return model()->audioCount() == 1; }));
    EXPECT_TRUE(harness->warnings().isEmpty()) << harness->warnings().join('\n').toStdString();
}

TEST_F(RecordingsScreenTest, TheLanguageFollowsTheStoreAndReTranscribeStartsFromTheStoredCode) {
    putRecording("rec", "Call with Priya", 10, 10 * 60'000);
    seedSegments("rec", {{TranscriptStatus::none, "hi-IN"}, {TranscriptStatus::done, "xx-YY"}});
    show(380);
    ASSERT_TRUE(settle([&] { return model()->recordings()->segmentsOf("rec").size() == 2; }));
    const auto languageOf = [&](int i) { return model()->recordings()->segmentsOf("rec").value(i).language; };
    harness->click("recordingTile_rec");
    ASSERT_TRUE(settle([&] { return within("segmentTile1", "segmentViewEdit") != nullptr; }));

    // On a narrow tile the long language label ends before the buttons, cut with an ellipsis.
    QQuickItem *label = within("segmentTile1", "segmentLanguageLabel");
    QQuickItem *viewEdit = within("segmentTile1", "segmentViewEdit");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(textOf(label), "Auto / Mixed (Indian + English)");
    EXPECT_LE(label->mapToScene(QPointF(label->width(), 0)).x(), viewEdit->mapToScene(QPointF(0, 0)).x());
    EXPECT_TRUE(label->property("truncated").toBool());
    test::shootLightAndDark(*harness, "recordings-segment-narrow", &clock);

    // Re-transcribe with no pick keeps the stored code, even one the table does not list.
    harness->click(within("segmentTile1", "segmentRetranscribe"));
    ASSERT_TRUE(settle([&] { return shown("dialogConfirm"); }));
    harness->click(shown("dialogConfirm"));
    ASSERT_TRUE(settle([&] { return harness->text("recordingsSnackTitle") == "Re-transcribe"; }));

    // A pick shows in the field only once the store has it.
    QQuickItem *picker = within("segmentTile0", "segmentLanguage");
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->property("displayText").toString(), "Hindi");
    picker->forceActiveFocus();
    // The field shows what the store holds: the local store takes the write at once and its
    // answer rebuilds the tiles.
    QTest::keyClick(harness->window(), Qt::Key_Down);
    const QPointer<QQuickItem> picked = within("segmentTile0", "segmentLanguage");
    ASSERT_NE(picked, nullptr);
    const QString stored = languageOf(0);
    for (const QVariant &row : model()->languages()) {
        if (row.toMap().value("code").toString() == stored) {
            EXPECT_EQ(picked->property("displayText").toString(), row.toMap().value("label").toString());
        }
    }
    ASSERT_TRUE(settle([&] { return languageOf(0) == "bn-IN"; }));
    ASSERT_TRUE(settle([&] {
        QQuickItem *field = within("segmentTile0", "segmentLanguage");
        return field && field->property("displayText").toString() == "Bengali";
    }));
    EXPECT_EQ(languageOf(1), "xx-YY") << "re-transcribing without a pick wrote no language";

    // A pick in the dialog is what is sent (and stored first).
    harness->click(within("segmentTile1", "segmentRetranscribe"));
    ASSERT_TRUE(settle([&] { return shown("dialogLanguage"); }));
    EXPECT_EQ(shown("dialogLanguage")->property("displayText").toString(), "Auto / Mixed (Indian + English)");
    shown("dialogLanguage")->forceActiveFocus();
    QTest::keyClick(harness->window(), Qt::Key_Down);
    EXPECT_EQ(shown("dialogLanguage")->property("displayText").toString(), "English (India)");
    harness->click(shown("dialogConfirm"));
    ASSERT_TRUE(settle([&] { return languageOf(1) == "en-IN"; }));
    EXPECT_TRUE(harness->warnings().isEmpty()) << harness->warnings().join('\n').toStdString();
}

// libmpv without a sound device plays a recording's file to its end, and the playing
// recording goes back to none.
TEST_F(RecordingsScreenTest, ARecordingPlaysItsFileToTheEnd) {
    qputenv("QUILLMERE_AUDIO_OUTPUT", "null");
    const QString file = dir.filePath("memo.m4a");
    const int made = QProcess::execute(
        "ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=2", "-c:a", "aac", file});
    ASSERT_EQ(made, 0) << "ffmpeg makes the test audio";
    RecordingSession r = putRecording("played", "Played memo", 2, 2'000);
    r.audioUrl = QUrl::fromLocalFile(file).toString();
    run(repo.upsert(r));
    RecordingsController controller;
    controller.onInit();
    ASSERT_TRUE(test::waitUntil([&] {
        clock.advance(0);
        return !controller.sessions().isEmpty() && controller.sessions().first().audioUrl == r.audioUrl;
    }));
    QSignalSpy moved(&controller, &RecordingsController::positionChanged);
    run(controller.togglePlayback(controller.sessions().first()));
    EXPECT_EQ(controller.playingId(), QString("played"));
    ASSERT_TRUE(test::waitUntil([&] { return controller.positionMs() > 0; }, 10'000))
        << "the engine reports where it is";
    ASSERT_FALSE(moved.isEmpty()) << "a reader of the position hears it move";
    EXPECT_GT(moved.last().first().toLongLong(), 0);
    ASSERT_TRUE(test::waitUntil([&] { return !controller.playingId(); }, 15'000)) << "ended by itself";

    // Stopping the one that plays, and a scheme that is not played.
    run(controller.togglePlayback(controller.sessions().first()));
    EXPECT_EQ(controller.playingId(), QString("played"));
    run(controller.togglePlayback(controller.sessions().first()));
    EXPECT_EQ(controller.playingId(), std::nullopt);
    RecordingSession refused = r;
    refused.audioUrl = "ftp://example.org/a.aac";
    run(controller.togglePlayback(refused));
    EXPECT_EQ(controller.playingId(), std::nullopt);
    qunsetenv("QUILLMERE_AUDIO_OUTPUT");
}

// A pull on a library list, past the point where it refreshes, then let go.
void pullDown(test::QmlHarness &harness, QQuickItem *list) {
    const QPoint from = list->mapToScene(QPointF(list->width() / 2, 60)).toPoint();
    QTest::mousePress(harness.window(), Qt::LeftButton, Qt::NoModifier, from);
    for (int step = 1; step <= 10; ++step)
        QTest::mouseMove(harness.window(), from + QPoint(0, step * 25), 16);
    QTest::mouseRelease(harness.window(), Qt::LeftButton, Qt::NoModifier, from + QPoint(0, 250));
}

TEST_F(RecordingsScreenTest, PullingTheAudioListShowsTheRefreshWhileItRuns) {
    for (int i = 0; i < 25; ++i)
        putRecording(QString("r%1").arg(i, 2, 10, QChar('0')), QString("Memo %1").arg(i), 10 + i, 65'000);
    show();
    ASSERT_TRUE(settle([&] { return model()->audioCount() == 20 && model()->hasMore(); }));
    model()->loadMore();
    ASSERT_TRUE(settle([&] { return model()->audioCount() == 25; }));
    QQuickItem *list = harness->find("recordingsList");
    QQuickItem *indicator = within("recordingsList", "pullRefreshIndicator");
    ASSERT_NE(indicator, nullptr);
    EXPECT_EQ(indicator->parentItem(), list) << "over the list, not scrolled with it";
    EXPECT_FALSE(indicator->isVisible()) << "nothing shows before a pull";
    QList<int> counts;
    QObject::connect(model(), &RecordingsScreenModel::audioStateChanged, model(),
                     [&] { counts << model()->audioCount(); });

    pullDown(*harness, list);
    EXPECT_TRUE(counts.contains(20)) << "the pull went back to the live page";
    EXPECT_TRUE(harness->isEffectivelyVisible(indicator));
    EXPECT_TRUE(indicator->property("running").toBool());
    QQuickItem *spinner = within("recordingsList", "pullRefreshSpinner");
    EXPECT_TRUE(spinner->property("running").toBool());
    EXPECT_EQ(spinner->property("color").value<QColor>(), AppThemeService::instance().accentColor());
    // While the refresh still runs, it stays; it goes once the refresh is over.
    indicator->setProperty("busy", true);
    harness->waitUntil([] { return false; }, 600);
    EXPECT_TRUE(harness->isEffectivelyVisible(indicator));
    EXPECT_EQ(indicator->opacity(), 1.0);
    EXPECT_EQ(indicator->y(), 14);
    test::shootLightAndDark(*harness, "recordings-audio-refresh", &clock);
    // The spinner's loop turns while the refresh runs.
    QObject *spinnerLoop = spinner->findChild<QObject *>("spinnerLoop");
    ASSERT_NE(spinnerLoop, nullptr);
    EXPECT_TRUE(spinnerLoop->property("running").toBool());
    indicator->setProperty("busy", false);
    ASSERT_TRUE(settle([&] { return !indicator->isVisible(); })) << "gone once the refresh is over";
    EXPECT_FALSE(indicator->property("running").toBool());
    // Once it is over nothing of the indicator moves: its loop has stopped, no animation
    // of it runs and time going on leaves the arc where it was.
    EXPECT_FALSE(spinner->property("running").toBool());
    EXPECT_FALSE(spinnerLoop->property("running").toBool());
    for (QObject *child : indicator->findChildren<QObject *>()) {
        const QByteArray type = child->metaObject()->className();
        if (type.contains("Animation")) {
            EXPECT_FALSE(child->property("running").toBool()) << type.constData();
        }
    }
    const double rest = spinnerLoop->property("value").toDouble();
    clock.advance(2'000);
    QCoreApplication::processEvents();
    EXPECT_EQ(spinnerLoop->property("value").toDouble(), rest);
    EXPECT_TRUE(harness->isVisible("recordingsList"));
    EXPECT_TRUE(harness->warnings().isEmpty()) << harness->warnings().join('\n').toStdString();
}

TEST_F(RecordingsScreenTest, AFailedVideoRefreshKeepsTheTakesAndEndsTheIndicator) {
    const QString folder = TeleprompterStore::takesDir();
    QDir().mkpath(folder);
    QList<VideoTakeEntry> takes;
    for (int i = 0; i < 2; ++i) {
        VideoTakeEntry entry;
        entry.take.id = QString("t%1").arg(i);
        entry.take.scriptId = "pitch";
        entry.take.storedPath = folder + "/" + entry.take.id + ".mp4";
        entry.take.createdAt = clock.now().addSecs(-600 * (i + 1));
        entry.take.durationMs = 30'000;
        entry.take.sizeBytes = 1'000;
        entry.scriptId = "pitch";
        entry.scriptTitle = "Product pitch";
        entry.number = 2 - i;
        entry.count = 2;
        takes << entry;
    }
    auto reads = std::make_shared<int>(0);
    auto videos = std::make_shared<VideoLibraryController>([reads, takes] {
        if (++*reads > 1)
            throw std::runtime_error("the takes folder cannot be read");
        return takes;
    });
    Services::instance().put(videos, {}, true);
    videos->onInit();
    show();
    harness->click("recordingsTab_video");
    ASSERT_TRUE(settle([&] { return !model()->videoLoading() && model()->videoShown() == 2; }));
    const int before = *reads;
    QQuickItem *grid = harness->find("videoList");
    QQuickItem *indicator = within("videoList", "pullRefreshIndicator");
    ASSERT_NE(indicator, nullptr);
    pullDown(*harness, grid);
    EXPECT_GE(*reads, before + 1) << "the pull reloads";
    EXPECT_TRUE(model()->videoLoadFailed());
    EXPECT_TRUE(harness->isEffectivelyVisible(indicator));
    EXPECT_TRUE(harness->isEffectivelyVisible(grid)) << "the takes stay";
    harness->waitForRendering();
    harness->screenshot(qEnvironmentVariable("QM_SCREENSHOT_DIR", QDir::tempPath()) + "/recordings-video-refresh.png");
    ASSERT_TRUE(settle([&] { return !indicator->isVisible(); })) << "a failed reload ends it too";
    EXPECT_TRUE(harness->isEffectivelyVisible(grid));
    EXPECT_EQ(model()->videoShown(), 2);
    EXPECT_FALSE(harness->isVisible("videoRetry")) << "the retry line is for a library with nothing shown";
    EXPECT_TRUE(harness->warnings().isEmpty()) << harness->warnings().join('\n').toStdString();
}

// The stage of a running capture: the free height goes 3 : 2 : 3 above the rings,
// between them and the timer, and below the "Recording" mark; Stop stands 32 above
// the bottom.
TEST_F(RecordingsScreenTest, TheRecordingStageSharesItsFreeHeightThreeTwoThree) {
    harness = std::make_unique<test::QmlHarness>();
    harness->addImportPath(kQmlImportPath);
    harness->setWindowSize(QSize(480, 900));
    harness->loadInline("import QtQuick\nimport Quillmere\n"
                        "RecordingStage { width: 480; height: 900; library: RecordingsScreenModel {} }\n");
    ASSERT_TRUE(harness->waitForRendering());
    auto sceneY = [&](const char *name) { return harness->find(name)->mapToScene(QPointF(0, 0)).y(); };
    QQuickItem *stop = harness->find("recordingStop");
    QQuickItem *stack = harness->find("recordingStageStack");
    EXPECT_NEAR(sceneY("recordingStop") + stop->height(), 900 - 32, 0.5);
    const double above = sceneY("recordingStageVisual");
    const double between = sceneY("recordingElapsed") - (above + 300);
    const double below = sceneY("recordingStop") - (sceneY("recordingStageStack") + stack->height());
    ASSERT_GT(between, 0);
    EXPECT_NEAR(above / between, 1.5, 0.01);
    EXPECT_NEAR(below / between, 1.5, 0.01);
    EXPECT_EQ(textOf(harness->find("recordingElapsed")), "00:00");
    test::shootLightAndDark(*harness, "recordings-stage", &clock);
    EXPECT_TRUE(harness->warnings().isEmpty()) << harness->warnings().join('\n').toStdString();
}

} // namespace
