// The desktop journal page: its rules as plain functions (day labels, search,
// subtitle, earlier readings, dots), the painted wave, the composer's save and its
// hand-over, and the page in the workspace as the person sees it.
#include "features/journal/chakra_wave_plot.h"
#include "features/journal/entry_detail_controller.h"
#include "features/journal/journal_composer_controller.h"
#include "features/journal/journal_page_controller.h"
#include "models/journal/energy_rows.h"

#include "app/features/journal/journal_screen_fixture.h"
#include "app/services/local/scripted_stt_bridge.h"
#include "app/services/music/audio_fixtures.h"
#include "core/screen_requests.h"
#include "desktop/shell/desktop_shell_controller.h"
#include "desktop/shell/desktop_slots.h"
#include "foundation/clock.h"
#include "platform/storage/object_storage.h"
#include "support/ink_rows.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace qm;

namespace {

Analysis dated(const QString &id, const QDateTime &date, const QString &title = "T") {
    Analysis a;
    a.id = id;
    a.date = date;
    a.title = title;
    return a;
}

} // namespace

TEST(JournalPageRulesTest, DayLabelsByDistanceFromToday) {
    const QLocale en(QLocale::English, QLocale::UnitedKingdom);
    const QDateTime now(QDate(2026, 3, 20), QTime(9, 0)); // a Friday
    struct Case {
        std::optional<QDateTime> date;
        QString label;
    };
    const QList<Case> cases = {
        {std::nullopt, ""},
        {QDateTime(QDate(2026, 3, 20), QTime(23, 30)), "TODAY"}, // later today
        {QDateTime(QDate(2026, 3, 19), QTime(8, 0)), "YESTERDAY"},
        {QDateTime(QDate(2026, 3, 16), QTime(8, 0)), "MONDAY"},
        {QDateTime(QDate(2026, 3, 24), QTime(8, 0)), "TUESDAY"}, // ahead of today
        {QDateTime(QDate(2026, 3, 13), QTime(8, 0)), "FRI 13 MAR"},
        {QDateTime(QDate(2024, 3, 3), QTime(8, 0)), "3 MAR 2024"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(JournalPageController::dayLabel(c.date, now, en), c.label) << c.label.toStdString();
    EXPECT_FALSE(JournalPageController::sameDay(std::nullopt, std::nullopt));
    EXPECT_TRUE(JournalPageController::sameDay(QDateTime(QDate(2026, 3, 20), QTime(0, 1)),
                                               QDateTime(QDate(2026, 3, 20), QTime(23, 59))));
}

TEST(JournalPageRulesTest, TheFooterCountsEntriesInWords) {
    EXPECT_EQ(JournalPageController::footerTextFor(1), "That’s everything — 1 entry");
    EXPECT_EQ(JournalPageController::footerTextFor(2), "That’s everything — 2 entries");
    EXPECT_EQ(JournalPageController::footerTextFor(0), "That’s everything — 0 entries");
}

TEST(JournalPageRulesTest, SearchLooksThroughEveryTextOfAnEntry) {
    Analysis a = dated("A", qm::Clock::instance().now(), "River walk");
    a.entry = "Calm";
    Analysis b = dated("B", qm::Clock::instance().now(), "Work");
    b.analysis = "Worry about MONDAY";
    Analysis c = dated("C", qm::Clock::instance().now(), "Other");
    c.emotions = QStringList{"joy"};
    c.keywords = QStringList{"garden"};
    c.tags = QStringList{"family"};
    const QList<Analysis> all{a, b, c};
    auto ids = [](const QList<Analysis> &list) {
        QStringList out;
        for (const Analysis &e : list)
            out << *e.id;
        return out;
    };
    EXPECT_EQ(ids(JournalPageController::search(all, "  ")), (QStringList{"A", "B", "C"}));
    EXPECT_EQ(ids(JournalPageController::search(all, "monday")), (QStringList{"B"}));
    EXPECT_EQ(ids(JournalPageController::search(all, "RIVER")), (QStringList{"A"}));
    EXPECT_EQ(ids(JournalPageController::search(all, "joy garden")), (QStringList{"C"}));
    EXPECT_EQ(ids(JournalPageController::search(all, "family")), (QStringList{"C"}));
    EXPECT_EQ(ids(JournalPageController::search(all, "nothing")), QStringList());
    EXPECT_EQ(JournalPageController::subtitleFor(12, 12, false), "12 entries");
    EXPECT_EQ(JournalPageController::subtitleFor(3, 12, true), "3 of 12 entries");
    EXPECT_EQ(JournalPageController::subtitleFor(0, 1, true), "0 of 1 entry");
    EXPECT_EQ(JournalPageController::subtitleFor(1, 1, false), "1 entry");
}

TEST(JournalPageRulesTest, EarlierReadingsAreSixOlderEntriesWithChakrasNewestFirst) {
    const QDateTime base(QDate(2026, 3, 20), QTime(9, 0), Qt::UTC);
    QList<Analysis> all;
    for (int i = 0; i < 10; ++i) {
        Analysis e = dated(QString("E%1").arg(i), base.addDays(-i));
        if (i != 3)
            e.chakras = QList<Chakra>{Chakra{}};
        all << e;
    }
    std::swap(all[4], all[8]); // the order given is not the order of dates
    QStringList ids;
    for (const Analysis &e : JournalPageController::historyBefore(all.at(1), all))
        ids << *e.id;
    EXPECT_EQ(ids, (QStringList{"E2", "E4", "E5", "E6", "E7", "E8"}));
    EXPECT_TRUE(JournalPageController::historyBefore(Analysis{}, all).isEmpty());
}

TEST(JournalPageRulesTest, ThreeDotsForTheLargestScores) {
    QList<Chakra> seven;
    const QList<double> scores{0.1, -0.9, 0.3, 0.62, -0.2, 0.05, 0.62};
    const QStringList names{"crown", "third eye", "throat", "heart", "solar", "sacral", "root"};
    for (int i = 0; i < 7; ++i) {
        Chakra c;
        c.name = names.at(i);
        c.score = scores.at(i);
        seven << c;
    }
    const QVariantList dots = JournalPageController::chakraDots(seven);
    ASSERT_EQ(dots.size(), 3);
    EXPECT_EQ(dots.at(0).toMap().value("tip").toString(), "third eye  -0.90");
    EXPECT_EQ(dots.at(1).toMap().value("tip").toString(), "heart  0.62"); // equal scores keep their order
    EXPECT_EQ(dots.at(2).toMap().value("tip").toString(), "root  0.62");
    EXPECT_EQ(dots.at(1).toMap().value("color").value<QColor>().rgba(), 0xFF30A46Cu);
}

TEST(ChakraWavePlotTest, DotsTravelFromTheirBaselineToTheirScoreAndIdleRowsSitOnTheCentre) {
    ChakraWavePlot plot;
    plot.setWidth(454);
    plot.setChakras({QVariantMap{{"name", "Crown"}, {"score", 0.5}}, QVariantMap{{"name", "Heart"}, {"score", 0.1}},
                     QVariantMap{{"name", "Root"}, {"score", -0.25}, {"engaged", true}}});
    plot.setHeight(plot.plotHeight());
    EXPECT_EQ(plot.rowCount(), 3);
    EXPECT_EQ(plot.engagedCount(), 2);
    EXPECT_EQ(plot.chargeText(), "0.38");
    EXPECT_EQ(plot.chargeWord(), "active");
    EXPECT_EQ(plot.splitWord(), "divided");
    EXPECT_DOUBLE_EQ(plot.plotHeight(), 14 + 3 * 52 + 14);
    EXPECT_DOUBLE_EQ(plot.liveX(0), 254); // not drawn in yet: at the centre
    plot.setDrawProgress(1);
    EXPECT_DOUBLE_EQ(plot.liveX(0), 386);
    EXPECT_DOUBLE_EQ(plot.liveX(2), 188);
    plot.setDrawProgress(0.5);
    EXPECT_NEAR(plot.liveX(0), 254 + 132 * 0.875, 1e-9); // eased: 1 - 0.5^3

    plot.setDrawProgress(1);
    QImage image(454, int(plot.plotHeight()), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    plot.paint(&painter);
    painter.end();
    auto near = [](QColor a, QRgb b) {
        const QColor c = QColor::fromRgba(b);
        return std::abs(a.red() - c.red()) < 30 && std::abs(a.green() - c.green()) < 30 &&
               std::abs(a.blue() - c.blue()) < 30;
    };
    EXPECT_TRUE(near(image.pixelColor(386, 40), 0xFF8E4EC6)) << image.pixelColor(386, 40).name().toStdString();
    EXPECT_TRUE(near(image.pixelColor(188, 40 + 104), 0xFFE5484D));
    // Heart is not engaged: a small grey disc on the centre line, no coloured dot.
    EXPECT_FALSE(near(image.pixelColor(254 + 26, 92), 0xFF30A46C));
    EXPECT_LT(image.pixelColor(254, 92).lightness(), 230);

    // Another reading draws in again and forgets the hover.
    plot.setHoveredRow(0);
    QSignalSpy reset(&plot, &ChakraWavePlot::readingReset);
    plot.setChakras({QVariantMap{{"name", "Crown"}, {"score", 0.2}}, QVariantMap{{"name", "Root"}, {"score", 0.2}}});
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(plot.hoveredRow(), -1);
    EXPECT_DOUBLE_EQ(plot.drawProgress(), 0);
    EXPECT_EQ(plot.rowInfo(0).value("score").toString(), "+0.20");
    plot.setChakras({QVariantMap{{"name", "Crown"}, {"score", 0.2}}});
    EXPECT_EQ(plot.rowCount(), 0); // fewer than two rows: nothing
}

class JournalComposerTest : public test::StoreTest {};

TEST_F(JournalComposerTest, ARefusedHandOverPutsTheTextAndPictureBack) {
    JournalComposerController composer;
    QStringList handed;
    bool take = false;
    composer.setHandOver([&](const QString &text, const QString &image, const QString &) {
        handed << text + "|" + image;
        return take;
    });
    composer.setUploader([](QString) -> QCoro::Task<std::optional<QString>> { co_return QString("https://x/i.jpg"); });
    EXPECT_FALSE(composer.canSubmit());
    composer.setText("   ");
    EXPECT_FALSE(composer.canSubmit());

    composer.setText("  Walked by the river  ");
    composer.setSelectedImagePath("C:\\Users\\me\\river.jpg");
    EXPECT_EQ(composer.attachmentName(), "river.jpg");
    run(composer.save());
    EXPECT_EQ(handed, (QStringList{"Walked by the river|https://x/i.jpg"}));
    EXPECT_EQ(composer.text(), "Walked by the river");
    EXPECT_EQ(composer.selectedImagePath(), "C:\\Users\\me\\river.jpg");
    EXPECT_FALSE(composer.submitting());
    EXPECT_FALSE(composer.hasTempEntry());

    take = true;
    run(composer.save());
    EXPECT_EQ(composer.text(), QString());
    EXPECT_EQ(composer.selectedImagePath(), QString());
}

TEST_F(JournalComposerTest, TheDictationFieldAndTheTextFollowEachOther) {
    JournalComposerController composer;
    composer.setHandOver([](const QString &, const QString &, const QString &) { return true; });
    EXPECT_FALSE(composer.listening());
    composer.setText("Morning");
    EXPECT_EQ(composer.field().text(), "Morning");
    // What dictation writes into the field is the composer's text, and can be saved.
    composer.field().setText("Morning walk by the sea");
    EXPECT_EQ(composer.text(), "Morning walk by the sea");
    EXPECT_TRUE(composer.canSubmit());
    run(composer.save());
    EXPECT_EQ(composer.text(), QString());
    EXPECT_EQ(composer.field().text(), QString()) << "a saved text does not come back with the next dictation";
}

TEST_F(JournalComposerTest, TheTemporaryRowShowsWhileTheImageUploadsAndAFailedUploadSavesWithoutAPicture) {
    JournalComposerController composer;
    QStringList handed;
    composer.setHandOver([&](const QString &text, const QString &image, const QString &) {
        handed << text + "|" + image;
        return true;
    });
    bool tempDuringUpload = false;
    composer.setUploader([&](QString) -> QCoro::Task<std::optional<QString>> {
        // The row shows at once, and the box is already free for the next entry.
        tempDuringUpload = composer.hasTempEntry() && !composer.submitting() && composer.text().isEmpty();
        co_await delay(500);
        co_return std::nullopt;
    });
    QStringList toasts;
    screens::installNotices({[&](const QString &message) { toasts << message; }, {}, {}});
    composer.setText("Monday worries");
    composer.setSelectedImagePath("/tmp/none.jpg");
    run(composer.save());
    screens::installNotices({});
    EXPECT_TRUE(tempDuringUpload);
    EXPECT_EQ(handed, (QStringList{"Monday worries|"}));
    EXPECT_EQ(toasts, (QStringList{"Couldn't attach the image - saving your entry without it."}));
    const Analysis temp =
        JournalComposerController::makeTempEntry("a\\b", QDateTime::fromMSecsSinceEpoch(1234, Qt::UTC));
    EXPECT_EQ(temp.id, "temp_1234_3106");
    EXPECT_TRUE(temp.isAnalysisPending());
    EXPECT_EQ(temp.source, "MOBILE");
    EXPECT_EQ(temp.entry, "ab") << "backslashes are taken out of the shown text";
    ASSERT_EQ(temp.chakras->size(), 1);
    EXPECT_EQ(temp.chakras->first().name, "Loading");
    EXPECT_EQ(temp.chakras->first().attributes, QStringList{"Loading"});
    EXPECT_EQ(temp.chakras->first().score, 0.0);
    EXPECT_EQ(temp.chakras->first().explanation, "Loading");
    EXPECT_FALSE(temp.isHidden || temp.isError || temp.isPublished || temp.isEdited);
    EXPECT_FALSE(temp.picture || temp.video || temp.avatarId);
    // The desktop page's own temporary row: "temp_" and the milliseconds, the trimmed
    // text, no energies, and its source.
    const Analysis desk = JournalComposerController::makeTempEntry(
        "  a\\b \n", QDateTime::fromMSecsSinceEpoch(1234, Qt::UTC), /*desktopForm=*/true);
    EXPECT_EQ(desk.id, "temp_1234");
    EXPECT_EQ(desk.source, "DESKTOP");
    EXPECT_EQ(desk.entry, "a\\b");
    EXPECT_TRUE(desk.isAnalysisPending());
    ASSERT_TRUE(desk.chakras.has_value());
    EXPECT_TRUE(desk.chakras->isEmpty());
    EXPECT_FALSE(desk.isHidden || desk.isError || desk.isPublished || desk.isEdited);
}

TEST_F(JournalComposerTest, TheEntryIsHandedOverAfterAThrowingUploadAndAfterThePageClosed) {
    QStringList handed;
    QStringList toasts;
    screens::installNotices({[&](const QString &message) { toasts << message; }, {}, {}});
    {
        // An upload that throws: logged, and the entry still goes, without the picture.
        JournalComposerController composer;
        composer.setHandOver([&](const QString &text, const QString &image, const QString &) {
            handed << text + "|" + image;
            return true;
        });
        composer.setUploader([](QString) -> QCoro::Task<std::optional<QString>> {
            throw std::runtime_error("disk gone");
            co_return std::nullopt;
        });
        composer.setText("Thrown upload");
        composer.setSelectedImagePath("/home/me/a.jpg");
        run(composer.save());
        EXPECT_FALSE(composer.hasTempEntry());
    }
    EXPECT_EQ(handed, (QStringList{"Thrown upload|"}));
    // The page closes while the picture uploads: the entry is handed over all the
    // same, and no toast appears for a page that is gone.
    toasts.clear();
    auto composer = std::make_unique<JournalComposerController>();
    composer->setHandOver([&](const QString &text, const QString &image, const QString &) {
        handed << text + "|" + image;
        return true;
    });
    composer->setUploader([](QString) -> QCoro::Task<std::optional<QString>> {
        co_await delay(2'000);
        co_return std::nullopt;
    });
    composer->setText("Closed meanwhile");
    composer->setSelectedImagePath("/home/me/b.jpg");
    auto saving = composer->save();
    clock.advance(500);
    composer.reset();
    run(std::move(saving));
    screens::installNotices({});
    EXPECT_EQ(handed.last(), "Closed meanwhile|");
    EXPECT_TRUE(toasts.isEmpty()) << toasts.join(", ").toStdString();
}

TEST(EntryMoveRules, EachKindOfMoveHasItsLabelAndIcon) {
    const struct {
        const char *kind;
        const char *label;
        char16_t icon;
    } cases[] = {{"body", "BODY", 0xf554},       {"connect", "CONNECT", 0xf500}, {"voice", "VOICE", 0xf4ad},
                 {"create", "CREATE", 0xe2ca},   {"ship", "SHIP IT", 0xf1d8},    {"rest", "REST", 0xf5bb},
                 {"reflect", "REFLECT", 0xf31c}, {"anything", "REFLECT", 0xf31c}};
    for (const auto &c : cases) {
        EXPECT_EQ(EntryDetailController::kindLabel(c.kind), c.label) << c.kind;
        EXPECT_EQ(EntryDetailController::kindIcon(c.kind), QString(QChar(c.icon))) << c.kind;
    }
}

TEST(JournalComposerRules, TheTemporaryIdEndsInANumberFromTheMillisecond) {
    const struct {
        qint64 ms;
        const char *id;
    } cases[] = {{1'700'000'000'000, "temp_1700000000000_1000"},
                 {1'700'000'000'500, "temp_1700000000500_5500"},
                 {1'700'000'000'999, "temp_1700000000999_9991"},
                 {1'700'000'000'001, "temp_1700000000001_1009"}};
    for (const auto &c : cases)
        EXPECT_EQ(JournalComposerController::generateTempId(c.ms), c.id) << c.ms;
}

TEST_F(JournalComposerTest, TheActionButtonSendsATextAndNeverAPictureAlone) {
    JournalComposerController composer;
    QStringList handed;
    composer.setHandOver([&](const QString &text, const QString &, const QString &) {
        handed << text;
        return true;
    });
    composer.setUploader([](QString) -> QCoro::Task<std::optional<QString>> { co_return QString("https://x/i.jpg"); });
    EXPECT_EQ(composer.action(), "mic");
    composer.setText("   ");
    composer.setSelectedImagePath("/home/me/river.jpg");
    EXPECT_EQ(composer.action(), "mic") << "spaces alone offer dictation";
    composer.setText("  Rain again  ");
    EXPECT_EQ(composer.action(), "send");
    run(composer.actAsync());
    EXPECT_FALSE(composer.submitting());
    EXPECT_EQ(handed, (QStringList{"Rain again"}));
    EXPECT_EQ(composer.text(), QString());
    EXPECT_EQ(composer.selectedImagePath(), QString());
    EXPECT_EQ(composer.getStoredImageUrl("Rain again"), "https://x/i.jpg");
    EXPECT_EQ(composer.action(), "mic");
}

TEST_F(JournalComposerTest, UploadsLongerThanThirtySecondsTurnTheRowIntoATimedOutErrorUntilTheyEnd) {
    JournalComposerController composer;
    QStringList handed;
    composer.setHandOver([&](const QString &text, const QString &image, const QString &video) {
        handed << text + "|" + image + "|" + video;
        return true;
    });
    composer.setUploader([](QString) -> QCoro::Task<std::optional<QString>> { co_return QString("https://x/i.jpg"); });
    composer.setVideoUploader([](QString) -> QCoro::Task<std::optional<QString>> {
        co_await delay(45'000);
        co_return QString("https://x/v.mp4");
    });
    composer.setText("Long upload");
    composer.setSelectedImagePath("/home/me/a.jpg");
    composer.setSelectedVideoPath("/home/me/a.mp4");
    auto saving = composer.save();
    clock.advance(29'000);
    ASSERT_TRUE(composer.tempEntry());
    const QString id = *composer.tempEntry()->id;
    const QDateTime date = *composer.tempEntry()->date;
    EXPECT_TRUE(composer.tempEntry()->isAnalysisPending());
    clock.advance(1'000);
    ASSERT_TRUE(composer.tempEntry());
    const Analysis timedOut = *composer.tempEntry();
    EXPECT_EQ(timedOut.id, id);
    EXPECT_EQ(timedOut.date, date);
    EXPECT_TRUE(timedOut.isError);
    EXPECT_EQ(timedOut.title, "Unable to analyze entry");
    EXPECT_EQ(timedOut.analysis, "Analysis timed out. Tap retry to try again.");
    EXPECT_EQ(timedOut.entry, "Long upload");
    EXPECT_EQ(timedOut.picture, "https://x/i.jpg") << "the picture uploaded for the text";
    EXPECT_EQ(timedOut.source, "MOBILE");
    EXPECT_FALSE(timedOut.video);
    EXPECT_TRUE(handed.isEmpty());
    // The uploads end: the row goes and the entry is handed over with both addresses.
    run(std::move(saving));
    EXPECT_FALSE(composer.hasTempEntry());
    EXPECT_EQ(handed, (QStringList{"Long upload|https://x/i.jpg|https://x/v.mp4"}));
}

TEST_F(JournalComposerTest, APictureAndAVideoUploadOneAfterTheOtherAndAFailedVideoIsLeftOut) {
    JournalComposerController composer;
    QStringList handed;
    bool take = true;
    composer.setHandOver([&](const QString &text, const QString &image, const QString &video) {
        handed << text + "|" + image + "|" + video;
        return take;
    });
    QStringList order;
    bool pictureDone = false;
    bool overlapped = false;
    composer.setUploader([&](QString path) -> QCoro::Task<std::optional<QString>> {
        order << "picture:" + path;
        co_await delay(300);
        pictureDone = true;
        co_return QString("https://x/i.jpg");
    });
    std::optional<QString> videoAnswer = QString("https://x/v.mp4");
    composer.setVideoUploader([&](QString path) -> QCoro::Task<std::optional<QString>> {
        overlapped = !pictureDone;
        order << "video:" + path;
        co_return videoAnswer;
    });
    QStringList toasts;
    screens::installNotices({[&](const QString &message) { toasts << message; }, {}, {}});
    // One picker takes both kinds: a video by its extension, anything else as a picture.
    composer.takePicked("/home/me/clips/Harbour.MOV");
    composer.takePicked("/home/me/river.jpg");
    EXPECT_EQ(composer.selectedVideoPath(), "/home/me/clips/Harbour.MOV");
    EXPECT_EQ(composer.videoName(), "Harbour.MOV");
    EXPECT_EQ(composer.selectedImagePath(), "/home/me/river.jpg");
    composer.setText("Sea day");
    run(composer.save());
    EXPECT_EQ(order, (QStringList{"picture:/home/me/river.jpg", "video:/home/me/clips/Harbour.MOV"}));
    EXPECT_FALSE(overlapped);
    EXPECT_EQ(handed, (QStringList{"Sea day|https://x/i.jpg|https://x/v.mp4"}));
    EXPECT_TRUE(toasts.isEmpty());
    EXPECT_EQ(composer.selectedVideoPath(), "");

    // A video that does not upload: the entry is saved without it, and said so.
    videoAnswer.reset();
    composer.setText("Second day");
    composer.setSelectedVideoPath("/home/me/clips/b.mp4");
    run(composer.save());
    EXPECT_EQ(handed.last(), "Second day||");
    EXPECT_EQ(toasts, (QStringList{"Couldn't attach the video - saving your entry without it."}));

    // A refused hand-over gives the video back with the text.
    videoAnswer = QString("https://x/v2.mp4");
    take = false;
    composer.setText("Third day");
    composer.setSelectedVideoPath("/home/me/clips/c.mp4");
    run(composer.save());
    screens::installNotices({});
    EXPECT_EQ(composer.text(), "Third day");
    EXPECT_EQ(composer.selectedVideoPath(), "/home/me/clips/c.mp4");
}

TEST(JournalComposerRules, SentenceStartsBecomeCapitals) {
    struct Case {
        const char *typed;
        const char *written;
    };
    const Case cases[] = {
        {"", ""},
        {"walked to the sea. it was cold", "Walked to the sea. It was cold"},
        {"really? yes! no.really", "Really? yes! no.really"},
        {"two.  spaces. . end. ", "Two.  spaces. . End. "},
        {"élan. über", "Élan. Über"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(JournalComposerController::capitalizeText(QString::fromUtf8(c.typed)), QString::fromUtf8(c.written));
    }
    JournalComposerController composer;
    composer.setText("a thought. another");
    EXPECT_EQ(composer.text(), "A thought. Another");
}

TEST(JournalComposerRules, AVideoIsStoredAsMovOrElseAsMp4) {
    struct Case {
        const char *file;
        const char *object;
        const char *type;
    };
    const QList<Case> cases{
        {"clip.mov", "journal_videos/u1/42.mov", "video/quicktime"},
        {"CLIP.MOV", "journal_videos/u1/42.mov", "video/quicktime"},
        {"clip.mp4", "journal_videos/u1/42.mp4", "video/mp4"},
        {"clip.mkv", "journal_videos/u1/42.mp4", "video/mp4"},
        {"clip", "journal_videos/u1/42.mp4", "video/mp4"},
        {"my.clip.webm", "journal_videos/u1/42.mp4", "video/mp4"},
    };
    for (const Case &c : cases) {
        const auto [object, type] = JournalComposerController::videoObject("u1", 42, c.file);
        EXPECT_EQ(object, c.object) << c.file;
        EXPECT_EQ(type, c.type) << c.file;
    }
    EXPECT_TRUE(JournalComposerController::isVideoFile("C:\\Videos\\a.WebM"));
    EXPECT_FALSE(JournalComposerController::isVideoFile("/home/me/a.png"));
    EXPECT_FALSE(JournalComposerController::isVideoFile("/home/me/mp4"));
}

TEST_F(JournalComposerTest, AVideoUploadsToTheJournalVideosOfTheAccount) {
    signIn("composer.selectedVideoPath@example.com");
    QTemporaryDir dir;
    const QString path = dir.filePath("evening.mov");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(2048, 'v'));
    file.close();
    const std::optional<QString> address = run(JournalComposerController::uploadVideoFromPath(path));
    ASSERT_TRUE(address.has_value());
    EXPECT_TRUE(address->contains("journal_videos")) << address->toStdString();
    EXPECT_TRUE(address->contains(".mov")) << address->toStdString();
    // No file: nothing uploaded, no toast.
    QStringList toasts;
    screens::installNotices({[&](const QString &message) { toasts << message; }, {}, {}});
    EXPECT_FALSE(run(JournalComposerController::uploadVideoFromPath(dir.filePath("gone.mp4"))).has_value());
    screens::installNotices({});
    EXPECT_TRUE(toasts.isEmpty());
}

class JournalPageLookupTest : public test::JournalScreenTest {};

TEST_F(JournalPageLookupTest, ThePageFindsAHomeControllerRegisteredAfterItOpenedOnTheClock) {
    platform::Platform::instance().preferences().setString(
        StoragePrefs::kEntriesKey, QString::fromUtf8(json::encode(QVariantList{
                                       entry("E0000001", clock.now().addSecs(-60), "Garden", "Planted.")})));
    // No home controller to begin with, whatever ran before.
    ScopedService<HomeController> noHome;
    JournalPageController page;
    QSignalSpy ready(&page, &JournalPageController::readyChanged);
    // Nothing happens until the clock turns, however long the loop runs.
    until([] { return false; }, 50);
    EXPECT_EQ(ready.count(), 0);
    clock.runDue();
    EXPECT_FALSE(page.ready());

    auto lateHome = std::make_shared<HomeController>();
    ScopedService<HomeController> registered(lateHome);
    clock.advance(249);
    EXPECT_FALSE(page.ready());
    clock.advance(1);
    ASSERT_TRUE(page.ready());
    EXPECT_EQ(ready.count(), 1);
    // Attached to an empty home controller, the page asks it for the stored entries.
    ASSERT_TRUE(until([&] {
        clock.advance(100);
        return page.totalCount() == 1;
    }));
    EXPECT_EQ(page.rows()->rowAt(0).value("title").toString(), "Garden");
}

class DesktopJournalPageTest : public test::JournalScreenTest {
protected:
    void SetUp() override {
        JournalScreenTest::SetUp();
        DesktopShellController::resetForTests();
        DesktopSlots::instance().resetForTests();
    }
    void TearDown() override {
        harness.reset();
        DesktopShellController::resetForTests();
        JournalScreenTest::TearDown();
    }
    // The workspace at the Journal; the page looks its sources up on the clock's next turn.
    void showWorkspaceOnJournal(QSize size = QSize(1280, 820)) {
        DesktopShellController::ensureRegistered().go(QmDest::journal);
        show(QStringLiteral("import QtQuick\nimport Quillmere\n"
                            "DesktopRoot { width: %1; height: %2\n"
                            "  DesktopWorkspaceView { anchors.fill: parent } }")
                 .arg(size.width())
                 .arg(size.height())
                 .toUtf8(),
             size);
        clock.runDue();
    }
    // A fresh home with the journal unlocked and no entries, its page shown empty.
    void openEmptyJournal() {
        makeHome({});
        unlockJournal();
        showWorkspaceOnJournal();
        ASSERT_TRUE(harness->waitUntil([&] {
            return harness->exists("journalListEmpty") && visible("journalListEmpty");
        })) << harness->warnings().join('\n').toStdString();
    }

    void showPage(QSize size = QSize(1280, 820)) {
        // The restart sweep sends the pending entry again; the backend takes its time.
        server.route("POST", "/journal").silent();
        showWorkspaceOnJournal(size);
        ASSERT_TRUE(harness->waitUntil([&] {
            return harness->exists("desktopJournalView") && visible("desktopJournalView") && visible("journalList");
        })) << harness->warnings().join('\n').toStdString();
    }
    // A row drawn in the list's view (the list keeps rows it let go for reuse).
    bool inList(const QString &row) {
        QQuickItem *list = harness->find("journalList");
        const QRectF view = list->mapRectToScene(QRectF(0, 0, list->width(), list->height()));
        for (QQuickItem *item : shown(row))
            if (item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).intersects(view))
                return true;
        return false;
    }
    struct Ink {
        int spread = 0; // the lightest minus the darkest pixel
    };
    // The pixels drawn where a row's child of that name is.
    Ink inkUnder(const QString &row, const QString &child) {
        QQuickItem *item = nullptr;
        for (QQuickItem *candidate : shown(child))
            if (harness->find(row)->isAncestorOf(candidate))
                item = candidate;
        if (!item)
            return {};
        const QImage image = harness->grab();
        const qreal dpr = image.devicePixelRatio();
        const QRectF rect = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        int darkest = 255, lightest = 0;
        for (int y = int(rect.top() * dpr); y < int(rect.bottom() * dpr); ++y)
            for (int x = int(rect.left() * dpr); x < int(rect.right() * dpr); ++x) {
                const int l = image.pixelColor(x, y).lightness();
                darkest = std::min(darkest, l);
                lightest = std::max(lightest, l);
            }
        return {std::max(0, lightest - darkest)};
    }
    QVariantList journal() {
        const QDateTime now = clock.now().toLocalTime();
        QVariantMap pending = entry("P0000001", now.addSecs(-600), "Analyzing your thoughts....", "Still thinking");
        return {pending,
                entry("E0000001", now.addSecs(-3600), "Walked by the river",
                      "Walked by the river, calm but worried about Monday. The water was high after the rain." +
                          QString(" The path went on past the mill and the bridge, and I kept walking.").repeated(12),
                      readings({0.42, 0.2, -0.35, 0.55, 0.1, -0.18, 0.3})),
                entry("E0000002", now.addDays(-1), "A long day at work", "Too many meetings.",
                      readings({0.1, -0.3, 0.2, 0.1, 0.6, 0.2, -0.4})),
                entry("E0000003", now.addDays(-4), "Garden", "Planted tomatoes.",
                      readings({0.3, 0.3, 0.3, 0.3, 0.3, 0.3, 0.3})),
                entry("E0000004", now.addYears(-1), "Last spring", "Old thoughts.")};
    }
};

TEST_F(DesktopJournalPageTest, TheJournalPageListsEntriesByDayAndShowsTheSelectedOneWithItsWave) {
    makeHome(journal());
    unlockJournal();
    showPage();
    for (QQuickItem *placeholder : harness->findAll("destinationPlaceholder"))
        EXPECT_FALSE(test::QmlHarness::isEffectivelyVisible(placeholder));
    ASSERT_TRUE(until([&] { return visible("journalRow_E0000004"); }));
    EXPECT_EQ(harness->property("journalHeader", "title").toString(), "Journal");
    QStringList days;
    for (QQuickItem *label : shown("journalDayLabel"))
        days << textOf(label);
    EXPECT_EQ(days.first(), "TODAY");
    EXPECT_EQ(days.at(1), "YESTERDAY");
    EXPECT_EQ(days.size(), 4);
    EXPECT_EQ(days.last(),
              QLocale().toUpper(QLocale().toString(clock.now().toLocalTime().date().addYears(-1), "d MMM yyyy")));
    // The pending entry reads as analysing, with no time.
    EXPECT_EQ(textOf(shown("journalRowTitle").first()), "Analysing your thoughts…");
    EXPECT_EQ(harness->findObject("journalHeader")->property("subtitle").toString(), "5 entries");

    // The first entry is selected: its pane waits for the analysis. Opening the river walk
    // shows its seven-row wave.
    EXPECT_TRUE(visible("detailAnalysing"));
    tap("journalRow_E0000001");
    ASSERT_TRUE(until([&] { return text("detailTitle") == "Walked by the river"; }));
    EXPECT_FALSE(visible("detailAnalysing"));
    EXPECT_TRUE(visible("energyWave"));
    // The wave has its own column beside the analysis.
    EXPECT_GE(harness->find("detailEnergyColumn")->width(), 300);
    EXPECT_GT(harness->find("detailAnalysis")->mapToItem(harness->find("detailEnergyBlock"), QPointF()).x(), 300);
    EXPECT_EQ(harness->property("wavePlot", "rowCount").toInt(), 7);
    EXPECT_EQ(text("waveEngaged"), "6 of 7 engaged");
    EXPECT_EQ(text("waveEarlier"), "last 2");
    EXPECT_EQ(text("detailAvatar"), "Ada");
    test::shootLightAndDark(*harness, "desktop-journal-page", &clock);

    // The long walk opens in full on "Read more"; the next entry starts folded and at
    // the pane's top again.
    auto moreLabel = [&] { return harness->property("detailReadMore", "accessibleName").toString(); };
    ASSERT_TRUE(visible("detailReadMore"));
    EXPECT_EQ(moreLabel(), "Read more");
    tap("detailReadMore");
    ASSERT_TRUE(until([&] { return moreLabel() == "Show less"; }));
    QQuickItem *pane = harness->find("entryDetailPane");
    ASSERT_TRUE(until([&] { return pane->property("contentHeight").toReal() > pane->height() + 100; }));
    pane->setProperty("contentY", 100);
    tap("journalRow_E0000002");
    ASSERT_TRUE(until([&] { return text("detailTitle") == "A long day at work"; }));
    EXPECT_EQ(moreLabel(), "Read more");
    EXPECT_EQ(pane->property("contentY").toReal(), pane->property("originY").toReal());

    // A search narrows the list and says so in the header.
    harness->typeText("journalSearchInput", "river");
    ASSERT_TRUE(until([&] { return !inList("journalRow_E0000002"); }));
    EXPECT_TRUE(inList("journalRow_E0000001"));
    EXPECT_EQ(harness->findObject("journalHeader")->property("subtitle").toString(), "1 of 5 entries");
    // A new search replaces the words.
    harness->findObject("journalSearchInput")->setProperty("text", QString());
    harness->typeText("journalSearchInput", "zzz");
    ASSERT_TRUE(until([&] { return visible("journalListEmpty"); }));
    EXPECT_EQ(harness->findObject("journalHeader")->property("subtitle").toString(), "0 of 5 entries");
    expectNoWarnings();
}

TEST_F(DesktopJournalPageTest, HoveringARowOfTheWaveShowsItsExplanationBesideThePoint) {
    makeHome(journal());
    unlockJournal();
    showPage();
    ASSERT_TRUE(until([&] { return visible("journalRow_E0000001"); }));
    tap("journalRow_E0000001");
    ASSERT_TRUE(until([&] { return text("detailTitle") == "Walked by the river" && visible("energyWave"); }));
    auto *plot = qobject_cast<ChakraWavePlot *>(shown("wavePlot").first());
    ASSERT_NE(plot, nullptr);
    const QVariantMap throat = plot->rowInfo(2);
    ASSERT_EQ(throat.value("name").toString(), "Throat");
    // Once the wave has drawn in, nothing moves under a pointer that rests: a pointer that
    // comes onto the row in one step and stays lights it all the same.
    ASSERT_TRUE(until([&] { return plot->property("drawProgress").toReal() == 1.0; }));
    harness->waitForRendering(200);
    QTest::mouseMove(harness->window(),
                     plot->mapToScene(QPointF(plot->width() / 2, throat.value("y").toReal())).toPoint());
    ASSERT_TRUE(until([&] { return plot->hoveredRow() == 2; }));
    QQuickItem *card = harness->find("waveHoverCard");
    ASSERT_TRUE(until([&] { return card->isVisible(); }));
    EXPECT_EQ(harness->property("waveCardTitle", "text").toString(), "Throat");
    EXPECT_EQ(harness->property("waveCardText", "text").toString(), "Why Throat reads -0.35");
    // 320 wide, 16 beside the point at its final score, centred on it (the point as it
    // stood when the card opened: the card stays where it opened).
    const QPointF anchor = card->property("anchorPoint").toPointF();
    EXPECT_NEAR(anchor.x(), plot->mapToScene(QPointF(throat.value("x").toReal(), 0)).x(), 0.5);
    const qreal screen = card->parentItem()->width();
    EXPECT_EQ(card->width(), std::min<qreal>(screen - 20, 320));
    EXPECT_NEAR(card->x(), ChakraWavePlot::cardLeft(anchor.x(), screen, card->width()), 0.5);
    EXPECT_NEAR(card->y() + card->height() / 2, anchor.y(), 0.5);
    harness->waitForRendering(200);
    test::shootLightAndDark(*harness, "desktop-journal-wave-hover", &clock);
    // A long explanation stops at six lines, the last one cut with an ellipsis.
    QObject *cardText = harness->findObject("waveCardText");
    QStringList words;
    for (int i = 0; i < 80; ++i)
        words << QString("reason%1").arg(i);
    cardText->setProperty("text", words.join(' '));
    ASSERT_TRUE(until([&] { return cardText->property("truncated").toBool(); }));
    EXPECT_EQ(cardText->property("lineCount").toInt(), 6);
    harness->waitForRendering(200);
    test::shootLightAndDark(*harness, "desktop-journal-wave-hover-long", &clock);
    // Off the chart the light and the card go.
    QTest::mouseMove(harness->window(), QPoint(4, 4));
    ASSERT_TRUE(until([&] { return plot->hoveredRow() == -1 && !card->isVisible(); }));
    expectNoWarnings();
}

TEST_F(DesktopJournalPageTest, AClickOnACentreOfTheWaveExplainsItUnderTheWave) {
    makeHome(journal());
    unlockJournal();
    showPage();
    ASSERT_TRUE(until([&] { return visible("journalRow_E0000001"); }));
    tap("journalRow_E0000001");
    ASSERT_TRUE(until([&] { return text("detailTitle") == "Walked by the river" && visible("energyWave"); }));
    EXPECT_TRUE(shown("chakraDetailCard").isEmpty());
    // Each entry opened keeps its own pane: the shown one is the river walk's.
    ASSERT_EQ(shown("wavePlot").size(), 1);
    auto *plot = qobject_cast<ChakraWavePlot *>(shown("wavePlot").first());
    ASSERT_NE(plot, nullptr);
    harness->waitForRendering(200);
    // Rows go from crown down: the throat is the third.
    const QVariantMap throat = plot->rowInfo(2);
    ASSERT_EQ(throat.value("name").toString(), "Throat");
    // The press lights the row under it; the release clears it and reports the row.
    const QPoint onThroat = plot->mapToScene(QPointF(plot->width() / 2, throat.value("y").toReal())).toPoint();
    // (The pane may still be settling, so a pointer that rests on the row may light it
    // again afterwards: the order of the lights is what counts.)
    const qreal waveTop = plot->mapToScene(QPointF()).y();
    QList<int> lights;
    const auto watch =
        QObject::connect(plot, &ChakraWavePlot::hoveredRowChanged, plot, [&] { lights << plot->hoveredRow(); });
    QTest::mousePress(harness->window(), Qt::LeftButton, Qt::NoModifier, onThroat);
    EXPECT_EQ(plot->hoveredRow(), 2);
    QTest::mouseRelease(harness->window(), Qt::LeftButton, Qt::NoModifier, onThroat);
    QObject::disconnect(watch);
    ASSERT_GE(lights.size(), 2);
    EXPECT_EQ(lights.at(0), 2);
    EXPECT_EQ(lights.at(1), -1);
    ASSERT_TRUE(until([&] { return !shown("chakraDetailCard").isEmpty(); }));
    // Once the entry is drawn nothing above the wave moves it (the folded text takes
    // its height at once): the click lands on the centre pressed.
    EXPECT_EQ(plot->mapToScene(QPointF()).y(), waveTop);
    ASSERT_EQ(shown("chakraDetailCard").size(), 1);
    EXPECT_EQ(textOf(shown("chakraDetailName").first()), "Throat");
    EXPECT_EQ(textOf(shown("chakraDetailScore").first()), "-0.35");
    EXPECT_EQ(textOf(shown("chakraDetailExplanation").first()), "Why Throat reads -0.35");
    harness->waitForRendering(200);
    // The card sits under the wave, inside the energy column.
    QQuickItem *card = shown("chakraDetailCard").first();
    QQuickItem *wave = shown("energyWave").first();
    EXPECT_GE(card->mapToScene(QPointF()).y(), wave->mapToScene(QPointF(0, wave->height())).y());
    EXPECT_EQ(card->width(), wave->width());
    // The pane scrolls it into sight.
    QQuickItem *pane = shown("entryDetailPane").first();
    pane->setProperty("contentY", std::max<qreal>(0, pane->property("contentHeight").toReal() - pane->height()));
    harness->waitForRendering(200);
    test::shootLightAndDark(*harness, "desktop-journal-chakra-detail", &clock);
    tap(shown("chakraDetailClose").first());
    ASSERT_TRUE(until([&] { return shown("chakraDetailCard").isEmpty(); }));
    // Another entry starts with nothing selected.
    QTest::mouseClick(harness->window(), Qt::LeftButton, Qt::NoModifier,
                      plot->mapToScene(QPointF(plot->width() / 2, throat.value("y").toReal())).toPoint());
    ASSERT_TRUE(until([&] { return shown("chakraDetailCard").size() == 1; }));
    tap("journalRow_E0000002");
    ASSERT_TRUE(until([&] {
        return !shown("detailTitle").isEmpty() && textOf(shown("detailTitle").first()) == "A long day at work";
    }));
    EXPECT_TRUE(shown("chakraDetailCard").isEmpty());
    expectNoWarnings();
}

TEST_F(DesktopJournalPageTest, ALockedJournalBlursPreviewsKeepsTitlesAndAsksBeforeOpeningAnEntry) {
    makeHome(journal());
    showPage();
    ASSERT_TRUE(until([&] { return visible("journalRow_E0000001"); }));
    EXPECT_TRUE(visible("journalDetailEmpty"));
    EXPECT_EQ(harness->findAll("emptyStateTitle").size() > 0, true);
    QStringList titles;
    for (QQuickItem *t : shown("emptyStateTitle"))
        titles << textOf(t);
    EXPECT_TRUE(titles.contains("Journal locked"));
    EXPECT_FALSE(shown("journalRowVeil").isEmpty());
    // The analysing row is not blurred: four veils for the four analysed entries.
    EXPECT_EQ(shown("journalRowVeil").size(), 4);
    EXPECT_EQ(shown("journalRowPreview").size(), 1);
    // The veil shows the text smeared: ink, but none of it as dark as the crisp text.
    harness->waitForRendering(200);
    const Ink veiled = inkUnder("journalRow_E0000001", "journalRowVeil");
    EXPECT_GT(veiled.spread, 12) << "the veil draws nothing";
    test::shootLightAndDark(*harness, "desktop-journal-locked", &clock);

    check->next = LocalSignInCheck::Outcome::Refused;
    tap("journalRow_E0000002");
    ASSERT_TRUE(until([&] { return check->reasons.size() == 1; }));
    harness->waitForRendering(200);
    EXPECT_TRUE(visible("journalDetailEmpty"));
    check->next = LocalSignInCheck::Outcome::Confirmed;
    tap("journalRow_E0000002");
    ASSERT_TRUE(until([&] { return text("detailTitle") == "A long day at work"; }));
    EXPECT_TRUE(shown("journalRowVeil").isEmpty());
    harness->waitForRendering(200);
    const Ink crisp = inkUnder("journalRow_E0000001", "journalRowPreview");
    EXPECT_GT(crisp.spread, veiled.spread + 40) << crisp.spread << " vs " << veiled.spread;
    expectNoWarnings();
}

TEST_F(DesktopJournalPageTest, CtrlEnterShowsTheNewEntryAtOnceAndAFailedAnalysisOffersARetry) {
    openEmptyJournal();
    if (HasFatalFailure())
        return;
    EXPECT_EQ(harness->property("composerSave", "enabled").toBool(), false);
    // Beside "Attach an image" the microphone offers dictation; the hint reads the shortcut.
    EXPECT_EQ(harness->property("composerAttachImage", "tooltip").toString(), "Attach an image");
    EXPECT_EQ(harness->property("composerAttachImage", "icon").toString(), QString(QChar(0xf03e)));
    EXPECT_EQ(harness->property("composerDictateDesktop", "tooltip").toString(), "Dictate");
    EXPECT_EQ(harness->property("composerDictateDesktop", "icon").toString(), QString(QChar(0xf130)));
    EXPECT_FALSE(visible("composerAction"));
    EXPECT_FALSE(visible("composerAttach"));
    EXPECT_EQ(text("composerHint"), "Ctrl + Enter");
    // The analysis fails, but only after the pending row has been seen: an answer at
    // once could overtake the look on a busy machine.
    server.route("POST", "/journal").respond(404, "{}").delayed(1500);
    // Dictation's wash waits, hidden and taking no input.
    EXPECT_FALSE(harness->property("journalDictationOverlay", "visible").toBool());
    EXPECT_FALSE(harness->property("journalDictationOverlay", "enabled").toBool());
    harness->typeText("composerField", "Walked by the river, calm but worried about Monday");
    // With a text the microphone still dictates; "Save entry" saves.
    EXPECT_EQ(harness->property("composerDictateDesktop", "icon").toString(), QString(QChar(0xf130)));
    EXPECT_EQ(harness->property("composerDictateDesktop", "tooltip").toString(), "Dictate");
    EXPECT_TRUE(harness->property("composerSave", "enabled").toBool());
    harness->pressKey("composerField", Qt::Key_Return, Qt::ControlModifier);
    // The entry is the list's first row at once, before anything was answered.
    auto *page = harness->findObject("desktopJournalView")->property("controller").value<JournalPageController *>();
    ASSERT_TRUE(page);
    QAbstractItemModel *rows = page->rowsModel();
    ASSERT_EQ(rows->rowCount(), 1);
    EXPECT_EQ(rows->data(rows->index(0, 0), rows->roleNames().key("title")).toString(), "Analysing your thoughts…");
    EXPECT_EQ(text("composerField"), QString());
    // The field has the focus again for the next thought.
    ASSERT_TRUE(until([&] { return harness->find("composerField")->hasActiveFocus(); }));
    // No analysis here: the entry becomes the error item.
    ASSERT_TRUE(until(
        [&] {
            clock.advance(1000);
            const auto t = shown("journalRowTitle");
            return !t.isEmpty() && textOf(t.first()) == "Unable to analyze entry";
        },
        20000));
    // The fixed words of a failed entry, and under them why it failed.
    const QStringList message = textOf(shown("journalRowMessage").first()).split('\n');
    ASSERT_EQ(message.size(), 2) << message.join(" | ").toStdString();
    EXPECT_EQ(message.first(), "Analysis failed. Tap retry to try again.");
    EXPECT_FALSE(message.last().trimmed().isEmpty());
    // The person's own words stay in view on the failed entry.
    ASSERT_FALSE(shown("journalRowPreview").isEmpty());
    EXPECT_EQ(textOf(shown("journalRowPreview").first()), "Walked by the river, calm but worried about Monday");
    test::shootLightAndDark(*harness, "desktop-journal-failed-entry", &clock);

    // Retry sends it again under the same id: the row reads as analysing once more.
    const QString id = rows->data(rows->index(0, 0), rows->roleNames().key("key")).toString();
    server.route("POST", "/journal").silent();
    // The failure is written away first.
    clock.advance(2000);
    until([] { return false; }, 100);
    tap(shown("journalRowRetry").first());
    ASSERT_TRUE(until([&] { return textOf(shown("journalRowTitle").first()) == "Analysing your thoughts…"; }))
        << textOf(shown("journalRowTitle").first()).toStdString() << " " << id.toStdString() << " "
        << shown("journalRowRetry").size();
    EXPECT_EQ(rows->data(rows->index(0, 0), rows->roleNames().key("key")).toString(), id);
    EXPECT_TRUE(shown("journalRowRetry").isEmpty());
    EXPECT_EQ(textOf(shown("journalRowPreview").first()), "Walked by the river, calm but worried about Monday");
}

// With nothing selected the right pane is its empty state alone: the entry's pane is
// made when an entry is first selected.
TEST_F(DesktopJournalPageTest, TheEntryPaneIsMadeWhenAnEntryIsFirstSelected) {
    openEmptyJournal();
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(visible("journalDetailEmpty"));
    EXPECT_FALSE(harness->exists("entryDetailPane"));

    server.route("POST", "/journal").silent();
    harness->typeText("composerField", "Planted tomatoes by the fence");
    harness->pressKey("composerField", Qt::Key_Return, Qt::ControlModifier);
    auto *page = harness->findObject("desktopJournalView")->property("controller").value<JournalPageController *>();
    ASSERT_TRUE(page);
    QAbstractItemModel *rows = page->rowsModel();
    ASSERT_TRUE(until([&] { return rows->rowCount() == 1; }));
    const QString key = rows->data(rows->index(0, 0), rows->roleNames().key("key")).toString();
    page->select(key);
    ASSERT_TRUE(until([&] { return harness->exists("entryDetailPane") && visible("entryDetailPane"); }));
    EXPECT_FALSE(visible("journalDetailEmpty"));
    EXPECT_EQ(harness->findObject("entryDetailPane")->property("entryId").toString(), page->selectedId());
    expectNoWarnings();
}

// The pane draws its picture with rounded corners and its texts on lines of their own
// heights, and speaks to the backend as the desktop: a refused move goes back, an
// accepted one is counted done.
TEST_F(DesktopJournalPageTest, ThePaneRoundsItsPictureSpacesItsTextsAndMarksMovesAsTheDesktop) {
    QTemporaryDir dir;
    QImage photo(640, 400, QImage::Format_RGB32);
    photo.fill(QColor("#2f6f4f"));
    ASSERT_TRUE(photo.save(dir.filePath("river.png")));
    const QDateTime now = clock.now().toLocalTime();
    QVariantMap walk =
        entry("E0000001", now.addSecs(-3600), "Walked by the river",
              QString("The path went on past the mill and the bridge, and I kept walking. ").repeated(14),
              readings({0.42, 0.2, -0.35, 0.55, 0.1, -0.18, 0.3}));
    walk.insert("picture", QUrl::fromLocalFile(dir.filePath("river.png")).toString());
    walk.insert("analysis", QString("Calm by the water, with Monday waiting underneath. ").repeated(8));
    walk.insert("next_moves", QVariantList{QVariantMap{{"id", "m1"}, {"text", "Plan Monday in ten lines"}}});
    // A heart usually at 0 gives the walk its energy headline.
    server.routePrefix("GET", "/api/consciousness/soul/")
        .json(200,
              QVariantMap{{"emaBipolar", QVariantMap{{"heart", 0.0}}}, {"sampleCount", QVariantMap{{"heart", 9}}}});
    makeHome({walk});
    run(home->loadUsualEnergy());
    unlockJournal();
    server.route("POST", "/journal/move/E0000001").json(500, QVariantMap{{"detail", "down"}}).json(200, QVariantMap{});
    showPage();
    ASSERT_TRUE(until([&] { return visible("journalRow_E0000001"); }));
    tap("journalRow_E0000001");
    ASSERT_TRUE(until([&] { return text("detailTitle") == "Walked by the river" && visible("detailPictureBox"); }));
    EXPECT_EQ(harness->find("detailPictureBox")->height(), 200);
    EXPECT_EQ(harness->find("detailPictureBox")->width(), harness->find("detailEnergyBlock")->width());
    // On this harness's software scene graph too the picture fills the box but for its
    // rounded corners (radius 12).
    {
        QQuickItem *shown = harness->find("detailPicture");
        const auto at = [&](QPointF where) {
            harness->waitForRendering(200);
            return harness->grab().pixelColor(shown->mapToScene(where).toPoint());
        };
        ASSERT_TRUE(until([&] {
            return at({shown->width() / 2, 100}) == QColor("#2f6f4f");
        })) << at({shown->width() / 2, 100}).name().toStdString();
        EXPECT_EQ(at({3, 100}), QColor("#2f6f4f"));
        EXPECT_NE(at({1.5, 1.5}), QColor("#2f6f4f"));
        EXPECT_NE(at({shown->width() - 1.5, 198.5}), QColor("#2f6f4f"));
    }

    // Each text's lines are as high as its size times its spacing: the title 24 × 1.25,
    // the entry 13.5 × 1.62 (folded on its fifth line), the analysis 13.5 × 1.68.
    auto lineOf = [&](const QString &name) {
        QQuickItem *item = harness->find(name);
        return item->property("contentHeight").toReal() / std::max(1, item->property("lineCount").toInt());
    };
    EXPECT_NEAR(lineOf("detailTitle"), 30.0, 0.5);
    EXPECT_NEAR(lineOf("detailEntryText"), 13.5 * 1.62, 0.5);
    EXPECT_GT(harness->find("detailEntryText")->property("lineCount").toInt(), 5);
    EXPECT_NEAR(harness->find("detailEntryText")->parentItem()->height(), 5 * 13.5 * 1.62, 0.5);
    EXPECT_NEAR(lineOf("detailAnalysis"), 13.5 * 1.68, 0.5);
    ASSERT_TRUE(visible("detailHeadline"));
    EXPECT_NEAR(lineOf("detailHeadline"), 13.5 * 1.45, 0.5);
    EXPECT_EQ(text("detailMovesLabel"), "NEXT MOVES");
    EXPECT_FALSE(visible("detailDoneCaption"));
    test::shootLightAndDark(*harness, "desktop-journal-entry-pane", &clock);

    auto card = [&](const QString &child) {
        for (QQuickItem *item : shown(child))
            if (harness->find("moveCard_m1")->isAncestorOf(item))
                return item;
        return static_cast<QQuickItem *>(nullptr);
    };
    auto status = [&] { return home->entries().first().nextMoves->at(0).status; };
    const auto requests = [&] { return server.requestsTo("/journal/move/E0000001"); };
    const auto settled = [&] { return !card("moveBusy"); };
    // The move with every action of an open one: "I did it", "Add to list", "Skip".
    ASSERT_TRUE(card("moveToggle"));
    EXPECT_EQ(card("moveToggle")->property("accessibleName").toString(), "I did it");
    EXPECT_TRUE(card("moveAddToList"));
    EXPECT_TRUE(card("moveSkip"));
    EXPECT_FALSE(card("moveUndo"));
    EXPECT_EQ(textOf(card("moveLabel")), "REFLECT");
    EXPECT_EQ(textOf(card("moveEffort")), "~15 min");
    QQuickItem *pane = harness->find("entryDetailPane");
    QQuickItem *strip = harness->find("detailMovesStrip");
    pane->setProperty("contentY",
                      strip->mapToItem(pane->property("contentItem").value<QQuickItem *>(), QPointF()).y() - 40);
    harness->waitForRendering(200);
    // Refused: the move is open again, and nothing is counted.
    tap(card("moveToggle"));
    EXPECT_EQ(status(), "done"); // at once
    ASSERT_TRUE(until([&] { return requests().size() == 1 && status() == "open" && card("moveToggle") && settled(); }));
    EXPECT_EQ(requests().first().jsonMap(),
              (QVariantMap{{"status", "done"}, {"source", "desktop"}, {"move_id", "m1"}}));
    EXPECT_FALSE(visible("detailDoneCaption"));
    // Accepted: made, with its done line and "Undo", and counted even for a single move.
    tap(card("moveToggle"));
    ASSERT_TRUE(until([&] { return status() == "done" && visible("detailDoneCaption"); }));
    EXPECT_EQ(text("detailDoneCaption"), "1 of 1 done");
    ASSERT_TRUE(until([&] { return requests().size() == 2 && card("moveUndo") && settled(); }));
    EXPECT_EQ(textOf(card("moveLabel")), "MADE");
    EXPECT_EQ(textOf(card("moveDoneLine")), QString::fromUtf8(EntryDetailController::kDefaultDoneLine));
    {
        // The done line's (first) line stands level with "Undo" beside it: both have
        // letters as tall ("d", "h"), so their glyphs start on the same pixel row.
        ASSERT_TRUE(harness->waitForRendering(200));
        const QImage image = harness->grab();
        const QRectF band = test::sceneRectOf(card("moveUndo"));
        const auto undo = test::inkRowsOf(image, test::sceneRectOf(card("moveUndoLabel")), band);
        const auto done = test::inkRowsOf(image, test::sceneRectOf(card("moveDoneLine")), band);
        ASSERT_TRUE(undo && done);
        EXPECT_NEAR(done->top, undo->top, 1) << "done line from row " << done->top << ", Undo from " << undo->top;
    }
    EXPECT_FALSE(card("moveAddToList")) << "a made move is not offered for the list";
    EXPECT_FALSE(card("moveToggle"));
    // "Undo" opens it again; "Skip" sets it aside; "Bring it back" opens it again.
    tap(card("moveUndo"));
    ASSERT_TRUE(until([&] { return requests().size() == 3 && status() == "open" && card("moveSkip") && settled(); }));
    EXPECT_EQ(requests().last().jsonMap().value("status"), "open");
    tap(card("moveSkip"));
    ASSERT_TRUE(
        until([&] { return requests().size() == 4 && status() == "dismissed" && card("moveBringBack") && settled(); }));
    EXPECT_EQ(requests().last().jsonMap().value("status"), "dismissed");
    EXPECT_EQ(textOf(card("moveLabel")), "SET ASIDE");
    EXPECT_FALSE(card("moveToggle"));
    tap(card("moveBringBack"));
    ASSERT_TRUE(until([&] { return requests().size() == 5 && status() == "open" && card("moveToggle") && settled(); }));
    EXPECT_EQ(requests().last().jsonMap().value("status"), "open");
    tap(card("moveToggle"));
    ASSERT_TRUE(until([&] { return requests().size() == 6 && status() == "done" && card("moveUndo") && settled(); }));
    // The page keeps the moves it first showed: a new reading of the entry brings the
    // moves' states, not another list.
    Analysis changed = home->entries().first();
    NextMoveOption other;
    other.id = "m9";
    other.text = "Something else altogether";
    changed.nextMoves = QList<NextMoveOption>{other};
    home->adoptEditedEntry(changed);
    harness->waitForRendering(200);
    EXPECT_TRUE(harness->tryFind("moveCard_m1"));
    EXPECT_FALSE(harness->tryFind("moveCard_m9"));
    EXPECT_TRUE(card("moveUndo")) << "as last seen: made";
    harness->waitForRendering(200);
    test::shootLightAndDark(*harness, "desktop-journal-entry-pane-moves", &clock);
    expectNoWarnings();
}

// However narrow the window, every move's card shows whole in the pane with its actions:
// at the program's first size and at the smallest it allows, each card's "I did it",
// "Add to list" and "Skip" lie inside the pane once it is scrolled to them.
TEST_F(DesktopJournalPageTest, EveryMovesActionsAreInSightAtTheFirstAndTheSmallestWindow) {
    for (const QSize size : {QSize(1440, 920), QSize(720, 440)}) {
        SCOPED_TRACE(QStringLiteral("%1 x %2").arg(size.width()).arg(size.height()).toStdString());
        const QDateTime now = clock.now().toLocalTime();
        QVariantMap walk = entry("E0000001", now.addSecs(-3600), "Walked by the river", "Calm, worried about Monday.",
                                 readings({0.42, 0.2, -0.35, 0.55, 0.1, -0.18, 0.3}));
        walk.insert("analysis", QString("Calm by the water, with Monday waiting underneath. ").repeated(3));
        walk.insert("next_moves",
                    QVariantList{QVariantMap{{"id", "m1"}, {"text", "Walk the river path again tomorrow"}},
                                 QVariantMap{{"id", "m2"}, {"text", "Write down what worries you about Monday"}},
                                 QVariantMap{{"id", "m3"}, {"text", "Call a friend"}, {"kind", "connect"}}});
        makeHome({walk});
        unlockJournal();
        showPage(size);
        ASSERT_TRUE(until([&] { return visible("journalRow_E0000001"); }));
        tap("journalRow_E0000001");
        ASSERT_TRUE(until([&] { return text("detailTitle") == "Walked by the river" && visible("moveCard_m3"); }));
        QQuickItem *pane = harness->find("entryDetailPane");
        QQuickItem *content = pane->property("contentItem").value<QQuickItem *>();
        const QRectF window{QPointF(0, 0), QSizeF(size)};
        for (const QString id : {"m1", "m2", "m3"}) {
            QQuickItem *card = harness->find("moveCard_" + id);
            // The pane scrolled down to the card, as far as it goes.
            const qreal top = card->mapToItem(content, QPointF()).y() - 20;
            const qreal most = std::max(0.0, pane->property("contentHeight").toReal() - pane->height());
            pane->setProperty("contentY", std::clamp(top, 0.0, most));
            harness->waitForRendering(100);
            const QRectF seen = pane->mapRectToScene(QRectF(0, 0, pane->width(), pane->height())).intersected(window);
            for (const char *action : {"moveToggle", "moveAddToList", "moveSkip"}) {
                QQuickItem *button = nullptr;
                for (QQuickItem *item : shown(action))
                    if (card->isAncestorOf(item))
                        button = item;
                ASSERT_TRUE(button) << qPrintable(id) << " " << action;
                const QRectF at = button->mapRectToScene(QRectF(0, 0, button->width(), button->height()));
                EXPECT_TRUE(seen.contains(at)) << qPrintable(id) << " " << action << " at " << at.x() << "," << at.y()
                                               << " " << at.width() << "x" << at.height() << " outside " << seen.x()
                                               << "," << seen.y() << " " << seen.width() << "x" << seen.height();
            }
        }
        // Scrolled down to the last card, away from the wave's rows.
        QTest::mouseMove(harness->window(), QPoint(size.width() - 8, size.height() - 8));
        harness->waitForRendering(100);
        test::shootLightAndDark(*harness, QStringLiteral("desktop-journal-entry-pane-moves-%1").arg(size.width()),
                                &clock);
        expectNoWarnings();
        // The next size starts from a fresh window and home.
        harness = std::make_unique<test::QmlHarness>();
        harness->addImportPath(kQmlImportPath);
        useHome.reset();
        home.reset();
        DesktopShellController::resetForTests();
        DesktopSlots::instance().resetForTests();
    }
}

// In a 1024 x 700 window and in the least window (960 x 660), the analysis lies whole
// inside the pane, its lines as wide as the pane leaves them, and the wave's header
// words ("CHARGE" with its level and split words, the engaged count) never lie over
// each other.
TEST_F(DesktopJournalPageTest, TheAnalysisAndTheWavesHeaderWordsFitThePaneAtSmallWindows) {
    for (const QSize size : {QSize(1024, 700), QSize(960, 660)}) {
        SCOPED_TRACE(QStringLiteral("%1 x %2").arg(size.width()).arg(size.height()).toStdString());
        const QDateTime now = clock.now().toLocalTime();
        // Two rows far apart make the reading "divided".
        QVariantMap walk = entry("E0000001", now.addSecs(-3600), "Walked by the river", "Calm, worried about Monday.",
                                 readings({0.9, 0.8, -0.85, 0.75, 0.1, -0.9, 0.6}));
        walk.insert("analysis", QString("Calm by the water, with Monday waiting underneath. ").repeated(6));
        walk.insert("next_moves", QVariantList{QVariantMap{{"id", "m1"}, {"text", "Walk the river path again"}}});
        makeHome({walk});
        unlockJournal();
        showPage(size);
        ASSERT_TRUE(until([&] { return visible("journalRow_E0000001"); }));
        tap("journalRow_E0000001");
        ASSERT_TRUE(until([&] { return text("detailTitle") == "Walked by the river" && visible("detailAnalysis"); }));
        ASSERT_TRUE(until([&] { return visible("waveSplitWord"); }));
        for (int i = 0; i < 20; ++i)
            clock.advance(50);
        ASSERT_TRUE(harness->waitForRendering(200));
        const auto rectOf = [&](const char *name) {
            QQuickItem *item = harness->find(name);
            return item->mapRectToScene(QRectF(QPointF(), item->size()));
        };
        QQuickItem *pane = harness->find("entryDetailPane");
        const QRectF seen =
            pane->mapRectToScene(QRectF(QPointF(), pane->size())).intersected(QRectF(QPointF(), QSizeF(size)));
        const QRectF analysis = rectOf("detailAnalysis");
        EXPECT_GE(analysis.left(), seen.left()) << analysis.left() << " " << seen.left();
        EXPECT_LE(analysis.right(), seen.right()) << analysis.right() << " " << seen.right();
        // Its lines are as wide as its box (none runs past the box's edge).
        QQuickItem *analysisItem = harness->find("detailAnalysis");
        EXPECT_LE(analysisItem->property("contentWidth").toReal(), analysisItem->width() + 0.5);
        EXPECT_GE(analysisItem->width(), 240.0) << "a column of a few words a line";
        // The wave and its header words inside the pane, apart from each other.
        const QRectF wave = rectOf("energyWave");
        EXPECT_LE(wave.right(), seen.right());
        const QRectF split = rectOf("waveSplitWord");
        const QRectF engaged = rectOf("waveEngaged");
        const QRectF charge = rectOf("waveChargeWord");
        EXPECT_FALSE(split.intersects(engaged)) << split.right() << " over " << engaged.left();
        EXPECT_FALSE(charge.intersects(engaged));
        for (const QRectF &words : {split, engaged, charge})
            EXPECT_TRUE(wave.contains(words)) << words.x() << "," << words.y();
        test::shootLightAndDark(*harness, QStringLiteral("desktop-journal-pane-%1").arg(size.width()), &clock);
        // And scrolled down to the analysis.
        QQuickItem *content = pane->property("contentItem").value<QQuickItem *>();
        const qreal most = std::max(0.0, pane->property("contentHeight").toReal() - pane->height());
        pane->setProperty("contentY", std::clamp(analysisItem->mapToItem(content, QPointF()).y() - 60, 0.0, most));
        ASSERT_TRUE(harness->waitForRendering(200));
        test::shootLightAndDark(*harness, QStringLiteral("desktop-journal-pane-analysis-%1").arg(size.width()), &clock);
        expectNoWarnings();
        harness = std::make_unique<test::QmlHarness>();
        harness->addImportPath(kQmlImportPath);
        useHome.reset();
        home.reset();
        DesktopShellController::resetForTests();
        DesktopSlots::instance().resetForTests();
    }
}

// A chip whose words are wider than the pane's chip row is cut to the row with "…" and
// stays inside it; the short ones beside it keep their words whole.
TEST_F(DesktopJournalPageTest, AChipWiderThanThePanesChipRowIsCutToTheRow) {
    const QDateTime now = clock.now().toLocalTime();
    QVariantMap walk = entry("E0000001", now.addSecs(-3600), "Walked by the river", "Calm, worried about Monday.");
    walk.insert("emotions", QVariantList{"calm"});
    walk.insert("keywords",
                QVariantList{"the river path past the old mill and the bridge where the water ran high after "
                             "two days of rain and the reeds lay flat",
                             "Monday"});
    makeHome({walk});
    unlockJournal();
    showPage(QSize(960, 660));
    ASSERT_TRUE(until([&] { return visible("journalRow_E0000001"); }));
    tap("journalRow_E0000001");
    ASSERT_TRUE(until([&] { return text("detailTitle") == "Walked by the river" && visible("detailChips"); }));
    QQuickItem *flow = harness->find("detailChips");
    // A narrow pane, as a narrow window or a dragged split leaves it.
    QQuickItem *pane = harness->find("entryDetailPane");
    pane->setWidth(240);
    ASSERT_TRUE(harness->waitForRendering(200));
    ASSERT_LT(flow->width(), 260.0) << "the row must be narrower than a chip's widest";
    const QRectF row = flow->mapRectToScene(QRectF(QPointF(), flow->size()));
    QStringList whole;
    int cut = 0;
    for (QQuickItem *label : harness->findAll("chipSelectableLabel")) {
        if (!flow->isAncestorOf(label) || !test::QmlHarness::isEffectivelyVisible(label))
            continue;
        QQuickItem *chip = label->parentItem()->parentItem();
        const QRectF box = chip->mapRectToScene(QRectF(QPointF(), chip->size()));
        const QRectF words = label->mapRectToScene(QRectF(QPointF(), label->size()));
        EXPECT_LE(box.right(), row.right() + 0.5) << label->property("text").toString().toStdString();
        EXPECT_LE(words.right(), box.right() - 8 + 0.5) << label->property("text").toString().toStdString();
        const QString shownText = label->property("text").toString();
        if (shownText.endsWith(QChar(0x2026)))
            ++cut;
        else
            whole << shownText;
    }
    EXPECT_EQ(cut, 1);
    EXPECT_EQ(whole, (QStringList{"calm", "Monday"}));
    test::shootLightAndDark(*harness, QStringLiteral("desktop-journal-pane-narrow-chips"), &clock);
    expectNoWarnings();
}

// The header's date line at any width of the pane: the avatar's name follows the date
// whole while there is room, is cut to the room with "…" while a few letters fit, and
// otherwise starts a line of its own under the date; the date, the name and the edited
// mark never lie over one another nor past the pane's column.
TEST_F(DesktopJournalPageTest, TheDateLineKeepsTheAvatarsNameClearOfTheDateAtEveryWidth) {
    const QString name = QStringLiteral("Ada of the Northern Reading Room");
    const QDateTime now = clock.now().toLocalTime();
    QVariantMap walk = entry("E0000001", now.addSecs(-3600), "Walked by the river", "Calm, worried about Monday.");
    walk.insert("avatar_name", name);
    walk.insert("is_edited", true);
    makeHome({walk});
    unlockJournal();
    showPage(QSize(1280, 820));
    ASSERT_TRUE(until([&] { return visible("journalRow_E0000001"); }));
    tap("journalRow_E0000001");
    ASSERT_TRUE(until([&] { return text("detailTitle") == "Walked by the river" && visible("detailAvatar"); }));
    QQuickItem *pane = harness->find("entryDetailPane");
    QQuickItem *date = harness->find("detailDate");
    QQuickItem *avatar = harness->find("detailAvatar");
    QQuickItem *edited = harness->find("detailEdited");
    // The header's column, whose width the line must keep to.
    QQuickItem *header = harness->find("detailChips")->parentItem();
    const auto rectOf = [](QQuickItem *item) { return item->mapRectToScene(QRectF(QPointF(), item->size())); };
    enum class Name { whole, cutBeside, below };
    const struct {
        qreal paneWidth;
        Name name;
        const char *shot;
    } cases[] = {
        {720, Name::whole, nullptr},
        {420, Name::cutBeside, "desktop-journal-pane-date-line-cut"},
        {320, Name::below, "desktop-journal-pane-date-line-below"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.paneWidth);
        pane->setWidth(c.paneWidth);
        ASSERT_TRUE(harness->waitForRendering(200));
        const QRectF column = rectOf(header);
        const QRectF dateBox = rectOf(date), avatarBox = rectOf(avatar), editedBox = rectOf(edited);
        for (const QRectF &box : {dateBox, avatarBox, editedBox}) {
            EXPECT_GE(box.left(), column.left() - 0.5);
            EXPECT_LE(box.right(), column.right() + 0.5);
        }
        EXPECT_FALSE(dateBox.intersects(avatarBox)) << "the name lies over the date";
        EXPECT_FALSE(avatarBox.intersects(editedBox)) << "the edited mark lies over the name";
        EXPECT_FALSE(dateBox.intersects(editedBox)) << "the edited mark lies over the date";
        const QString shown = textOf(avatar);
        switch (c.name) {
        case Name::whole:
            EXPECT_EQ(shown, name);
            EXPECT_DOUBLE_EQ(avatarBox.top(), dateBox.top());
            break;
        case Name::cutBeside:
            EXPECT_TRUE(shown.endsWith(QChar(0x2026)) && shown.size() >= 4 && name.startsWith(shown.chopped(1)))
                << shown.toStdString();
            EXPECT_DOUBLE_EQ(avatarBox.top(), dateBox.top());
            break;
        case Name::below:
            EXPECT_GE(avatarBox.top(), dateBox.bottom() - 0.5);
            EXPECT_NEAR(avatarBox.left(), column.left(), 0.5);
            EXPECT_TRUE(shown == name || name.startsWith(shown.chopped(1))) << shown.toStdString();
            break;
        }
        if (c.shot)
            test::shootLightAndDark(*harness, QString::fromUtf8(c.shot), &clock);
    }
    expectNoWarnings();
}

TEST(EntryDetailRulesTest, OnlyARecordedEntryHasARecording) {
    struct Case {
        std::optional<QString> source;
        std::optional<QString> audio;
        QString recording;
    };
    const QList<Case> cases = {
        {"DEVICE", "journal/u1/a.wav", "journal/u1/a.wav"},
        {"VR", " journal/u1/b.wav ", "journal/u1/b.wav"},
        {"DESKTOP", "journal/u1/c.wav", ""},
        {std::nullopt, "journal/u1/d.wav", ""},
        {"DEVICE", std::nullopt, ""},
        {"DEVICE", "  ", ""},
    };
    for (const Case &c : cases) {
        Analysis entry;
        entry.source = c.source;
        entry.audio = c.audio;
        EXPECT_EQ(EntryDetailController::recordingOf(entry), c.recording) << c.source.value_or("-").toStdString();
    }
}

// The pane's words can be taken away: a drag across the date line, the avatar, the
// edited mark, a chip, a label or the energy headline selects its words, and Ctrl+C
// copies them; so do the waiting panel's lines while an entry is analysed.
TEST_F(DesktopJournalPageTest, APersonSelectsAndCopiesTheWordsOfThePaneWithThePointer) {
    const QDateTime now = clock.now().toLocalTime();
    QVariantMap walk = entry("E0000001", now.addSecs(-3600), "Walked by the river", "Calm but worried about Monday.",
                             readings({0.42, 0.2, -0.35, 0.55, 0.1, -0.18, 0.3}));
    walk.insert("emotions", QStringList{"calm"});
    walk.insert("tags", QStringList{"walks"});
    walk.insert("is_edited", true);
    walk.insert("next_moves", QVariantList{QVariantMap{{"id", "m1"}, {"text", "Plan Monday in ten lines"}}});
    QVariantMap pending = entry("P0000001", now.addSecs(-60), "Analyzing your thoughts....", "Still thinking");
    // The heart usually sits at 0: this walk's open heart makes the headline.
    server.routePrefix("GET", "/api/consciousness/soul/")
        .json(200,
              QVariantMap{{"emaBipolar", QVariantMap{{"heart", 0.0}}}, {"sampleCount", QVariantMap{{"heart", 9}}}});
    makeHome({pending, walk});
    run(home->loadUsualEnergy());
    ASSERT_EQ(home->usualEnergySamples().value("heart").toInt(), 9);
    unlockJournal();
    showPage();
    ASSERT_TRUE(until([&] { return visible("journalRow_E0000001"); }));

    QQuickItem *pane = nullptr;
    // Drags from the item's first word to the end of its last line, the pane scrolled to
    // show it, and gives back what the item then has selected and what Ctrl+C copied.
    auto dragAcross = [&](QQuickItem *item) {
        pane = harness->find("entryDetailPane");
        QQuickItem *content = pane->property("contentItem").value<QQuickItem *>();
        const qreal top = item->mapToItem(content, QPointF()).y();
        if (top < pane->property("contentY").toReal() ||
            top + item->height() > pane->property("contentY").toReal() + pane->height())
            pane->setProperty("contentY", top - 40);
        harness->waitForRendering(200);
        QGuiApplication::clipboard()->clear();
        const QPoint from = item->mapToScene(QPointF(1, std::min<qreal>(6, item->height() / 2))).toPoint();
        const QPoint to = item->mapToScene(QPointF(item->width() - 1, item->height() - 4)).toPoint();
        QTest::mousePress(harness->window(), Qt::LeftButton, {}, from);
        QTest::mouseMove(harness->window(), (from + to) / 2);
        QTest::mouseMove(harness->window(), to);
        QTest::mouseRelease(harness->window(), Qt::LeftButton, {}, to);
        harness->pressKey(Qt::Key_C, Qt::ControlModifier);
        return std::pair{item->property("selectedText").toString(), QGuiApplication::clipboard()->text()};
    };
    auto chip = [&](const QString &words) -> QQuickItem * {
        for (QQuickItem *label : shown("chipSelectableLabel"))
            if (textOf(label) == words)
                return label;
        return nullptr;
    };

    tap("journalRow_E0000001");
    ASSERT_TRUE(until([&] { return text("detailTitle") == "Walked by the river" && visible("detailHeadline"); }));
    ASSERT_TRUE(chip("calm") && chip("walks"));
    ASSERT_FALSE(text("detailDate").isEmpty());
    ASSERT_FALSE(text("detailHeadline").isEmpty());
    struct Case {
        QQuickItem *item;
        QString words;
    };
    const QList<Case> cases{
        {harness->find("detailDate"), text("detailDate")}, {harness->find("detailAvatar"), "Ada"},
        {harness->find("detailEdited"), "  ·  edited"},    {chip("walks"), "walks"},
        {harness->find("detailMovesLabel"), "NEXT MOVES"}, {harness->find("detailHeadline"), text("detailHeadline")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.words.toStdString());
        const auto [selected, copied] = dragAcross(c.item);
        EXPECT_EQ(selected, c.words);
        EXPECT_EQ(copied, c.words);
    }
    // The selected headline still reads: its words keep their dark ink on the light wash.
    {
        QQuickItem *headline = harness->find("detailHeadline");
        harness->waitForRendering(200);
        const QImage image = harness->grab();
        const qreal dpr = image.devicePixelRatio();
        const QRect box = headline->mapRectToScene(QRectF(0, 0, headline->width(), headline->height())).toRect();
        int darkest = 255, lightest = 0;
        for (int y = int(box.top() * dpr); y < int(box.bottom() * dpr); ++y)
            for (int x = int(box.left() * dpr); x < int(box.right() * dpr); ++x) {
                darkest = std::min(darkest, image.pixelColor(x, y).lightness());
                lightest = std::max(lightest, image.pixelColor(x, y).lightness());
            }
        EXPECT_LT(darkest, 90);
        EXPECT_GT(lightest - darkest, 120);
    }
    test::shootLightAndDark(*harness, "desktop-journal-pane-selection", &clock);
    // A selection is the person's to make: the pane's words are never edited by a key.
    harness->pressKey(Qt::Key_Delete);
    EXPECT_EQ(text("detailHeadline"), cases.last().words);

    tap("journalRow_P0000001");
    ASSERT_TRUE(until([&] { return visible("detailAnalysing"); }));
    for (const QString &name : {QString("detailAnalysingTitle"), QString("detailAnalysingNote")}) {
        const QString words = text(name);
        const auto [selected, copied] = dragAcross(harness->find(name));
        EXPECT_EQ(selected, words) << name.toStdString();
        EXPECT_EQ(copied, words) << name.toStdString();
    }
    EXPECT_EQ(text("detailAnalysingTitle"), "Reading your entry");
    expectNoWarnings();
}

TEST_F(DesktopJournalPageTest, ARecordedEntryPlaysItsRecordingInThePane) {
    qputenv("QUILLMERE_AUDIO_OUTPUT", "null");
    const QString path = "journal/" + uid + "/walk.wav";
    auto upload = platform::Platform::instance().storage().putData(path, test::silentWav(1500), "audio/wav");
    run(upload->result());
    QVariantList stored = journal();
    QVariantMap recorded = entry("D0000001", clock.now().toLocalTime().addSecs(-300), "Morning walk",
                                 "Spoken on the way to the station.", readings({0.3, 0.2, 0.1, 0.4, 0.2, 0.1, 0.3}));
    recorded.insert("source", "DEVICE");
    // Device recordings carry their storage address.
    const QString address = "gs://quillmere/" + path;
    recorded.insert("audio", address);
    stored.insert(1, recorded);
    makeHome(stored);
    unlockJournal();
    showPage();
    tap("journalRow_D0000001");
    ASSERT_TRUE(until([&] { return text("detailTitle") == "Morning walk"; }));
    ASSERT_TRUE(until([&] { return visible("audioPlayerPanel"); }));
    EXPECT_TRUE(visible("detailAudio"));
    auto *player = harness->findObject("audioPlayerWidget");
    ASSERT_TRUE(player);
    EXPECT_EQ(player->property("audioUrl").toString(), address);
    ASSERT_TRUE(until([&] { return text("audioPlayerDuration") == "0:01"; }));
    harness->find("entryDetailPane")->setProperty("contentY", 10000);
    harness->find("entryDetailPane")->metaObject()->invokeMethod(harness->find("entryDetailPane"), "returnToBounds");
    test::shootLightAndDark(*harness, "desktop-journal-recording", &clock);

    // An entry written on the desktop has no recording.
    harness->find("entryDetailPane")->setProperty("contentY", 0);
    tap("journalRow_E0000001");
    ASSERT_TRUE(until([&] { return text("detailTitle") == "Walked by the river"; }));
    EXPECT_FALSE(visible("detailAudio"));
    EXPECT_FALSE(harness->exists("audioPlayerWidget"));
    expectNoWarnings();
    qunsetenv("QUILLMERE_AUDIO_OUTPUT");
}

TEST(JournalPageRulesTest, ACardsEnergyDotTakesItsCentresColourOnlyByItsExactName) {
    const QRgb grey = QColor(0x5F, 0x63, 0x68).rgba();
    const QRgb whiteAt70 = QColor::fromRgbF(1, 1, 1, 0.7).rgba();
    struct Case {
        std::optional<QString> name;
        std::optional<QString> centre; // the centre whose colour it takes, none for grey
    };
    const QList<Case> cases = {
        {"Primal Frequency", "root"},
        {"Root Chakra", "root"},
        {"Creative Frequency", "sacral"},
        {"Sacral Chakra", "sacral"},
        {"Power Frequency", "solar"},
        {"Solar Plexus Chakra", "solar"},
        {"Love Frequency", "heart"},
        {"Heart Chakra", "heart"},
        {"Truth Frequency", "throat"},
        {"Throat Chakra", "throat"},
        {"Perception Frequency", "third eye"},
        {"Third Eye Chakra", "third eye"},
        {"Enlightenment Frequency", "crown"},
        {"Crown Chakra", "crown"},
        // Near names are not the names: the wave would know them, the dots do not.
        {"Heart", std::nullopt},
        {"heart chakra", std::nullopt},
        {"Root Chakra ", std::nullopt},
        {"Loading", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        const QString label = c.name.value_or("(none)");
        const QRgb light = energy::energyDotColor(c.name, false).rgba();
        const QRgb dark = energy::energyDotColor(c.name, true).rgba();
        if (c.centre) {
            const QRgb centre = energy::chakraColorFor(*c.centre).rgba();
            EXPECT_NE(centre, grey) << label.toStdString();
            EXPECT_EQ(light, centre) << label.toStdString();
            EXPECT_EQ(dark, centre) << label.toStdString();
        } else {
            EXPECT_EQ(light, grey) << label.toStdString();
            EXPECT_EQ(dark, whiteAt70) << label.toStdString();
        }
    }
}

TEST(JournalRowsModelTest, TheDesktopRowShowsAnyReadingsWhileAPhoneCardLeavesOutRecordingsAndUntitledEntries) {
    const QDateTime now = QDateTime(QDate(2026, 3, 20), QTime(12, 0), Qt::LocalTime);
    auto reading = [](const QString &name, double score) {
        Chakra c;
        c.name = name;
        c.score = score;
        return c;
    };
    const QList<Chakra> three{reading("Crown", 0.2), reading("Heart Chakra", -0.7), reading("Root Chakra", 0.4)};
    Analysis written = dated("W", now, "Written here");
    written.chakras = three;
    Analysis device = dated("D", now.addSecs(-60), "Recorded on the device");
    device.source = QString("DEVICE");
    device.chakras = three;
    Analysis vr = dated("V", now.addSecs(-120), "Recorded in VR");
    vr.source = QString("VR");
    vr.chakras = three;
    Analysis pending = dated("P", now.addSecs(-180), "Analyzing your thoughts....");
    pending.chakras = QList<Chakra>{reading("Loading", 0)};
    Analysis untitled = dated("U", now.addSecs(-240));
    untitled.title.reset();
    untitled.chakras = three;
    const Analysis emptyTitle = dated("E", now.addSecs(-300), "");

    JournalRowsModel model;
    model.show({written, device, vr, pending, untitled, emptyTitle}, JournalRowsModel::Context{});
    auto row = [&](int i) { return model.rowAt(i); };
    // The desktop row: dots whenever the entry has readings, strongest first.
    for (int i : {0, 1, 2, 4}) {
        const QVariantList dots = row(i).value("dots").toList();
        ASSERT_EQ(dots.size(), 3) << i;
        EXPECT_EQ(dots.first().toMap().value("tip").toString(), "Heart Chakra  -0.70") << i;
    }
    EXPECT_EQ(row(3).value("dots").toList().size(), 1);
    EXPECT_TRUE(row(5).value("dots").toList().isEmpty());
    // The phone card: none for a recording from a device or VR; the exact names' colours.
    const QVariantList card = row(0).value("cardDots").toList();
    ASSERT_EQ(card.size(), 3);
    EXPECT_EQ(card.at(0).toMap().value("color").value<QColor>(), energy::chakraColorFor(QString("heart")));
    EXPECT_EQ(card.at(1).toMap().value("color").value<QColor>(), energy::chakraColorFor(QString("root")));
    EXPECT_EQ(card.at(2).toMap().value("darkColor").value<QColor>(), QColor::fromRgbF(1, 1, 1, 0.7));
    EXPECT_TRUE(row(1).value("cardDots").toList().isEmpty());
    EXPECT_TRUE(row(2).value("cardDots").toList().isEmpty());
    // Only a record without any title is untitled; an empty title is being analysed and opens.
    for (int i = 0; i < model.rowCount(); ++i)
        EXPECT_EQ(row(i).value("untitled").toBool(), i == 4) << i;
    EXPECT_TRUE(row(5).value("processing").toBool());
    EXPECT_EQ(row(5).value("title").toString(), "Analysing your thoughts…");
    EXPECT_TRUE(row(5).value("opens").toBool());
}

TEST(JournalRowsModelTest, RowsThatStayAreKeptWhenTheListNarrowsGrowsOrGetsNewerEntries) {
    const QDateTime now = QDateTime(QDate(2026, 3, 20), QTime(12, 0), Qt::LocalTime);
    auto entries = [&](const QString &ids) {
        QList<Analysis> out;
        for (const QChar c : ids)
            out << dated(QString(c), now.addSecs(-3600 * (c.unicode() - 'A')), QString("Entry ") + c);
        return out;
    };
    auto idsIn = [](const JournalRowsModel &model) {
        QString out;
        for (int i = 0; i < model.rowCount(); ++i)
            out += model.rowAt(i).value("key").toString();
        return out;
    };
    struct Step {
        QString ids;
        bool reset;
    };
    // Narrowing, widening again, a page of older entries, a newer entry, then a new
    // order (the only reset).
    const QList<Step> steps = {{"ABCDEF", false},   {"BDF", false},       {"ABCDEF", false},
                               {"ABCDEFGH", false}, {"XABCDEFGH", false}, {"HGF", true}};
    JournalRowsModel model;
    int resets = 0;
    QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { ++resets; });
    for (const Step &step : steps) {
        const int before = resets;
        model.show(entries(step.ids), {now, false, "B", {"C"}});
        EXPECT_EQ(idsIn(model), step.ids);
        EXPECT_EQ(resets - before, step.reset ? 1 : 0) << step.ids.toStdString();
    }
    model.show(entries("ABC"), {now, true, "B", {"C"}});
    const QVariantMap b = model.rowAt(1);
    EXPECT_EQ(b.value("title").toString(), "Entry B");
    EXPECT_TRUE(b.value("selected").toBool());
    EXPECT_TRUE(b.value("obscured").toBool());
    EXPECT_FALSE(b.value("hidden").toBool());
    EXPECT_TRUE(model.rowAt(2).value("hidden").toBool());
    EXPECT_TRUE(model.rowAt(0).value("showDay").toBool());
    EXPECT_TRUE(model.rowAt(0).value("opens").toBool());

    // The page's row shows the readings of every entry that has them; the phone card
    // leaves out those of a recording from a device.
    QList<Analysis> kinds = entries("ABCD");
    for (Analysis &e : kinds)
        e.chakras = QList<Chakra>{Chakra{.name = "Heart Chakra", .score = 0.5}};
    kinds[1].source = "DEVICE";
    kinds[2].isError = true;
    kinds[3].title = "Analyzing your thoughts....";
    model.show(kinds, {now, false, {}, {}});
    QList<int> dots, cardDots;
    for (int i = 0; i < 4; ++i) {
        dots << int(model.rowAt(i).value("dots").toList().size());
        cardDots << int(model.rowAt(i).value("cardDots").toList().size());
    }
    EXPECT_EQ(dots, (QList<int>{1, 1, 1, 1}));
    EXPECT_EQ(cardDots, (QList<int>{1, 0, 1, 1}));
}

TEST_F(DesktopJournalPageTest, AnEmptyListShowsItsEmptyStateAloneEvenWhileAPageLoads) {
    QVariantList many;
    const QDateTime now = clock.now().toLocalTime();
    for (int i = 0; i < 14; ++i)
        many << entry(QString("S%1").arg(i, 7, 10, QChar('0')), now.addSecs(-3600 * (i + 1)),
                      QString("Entry number %1").arg(i), "A line of text for the list.");
    makeHome(many);
    unlockJournal();
    showPage();
    ASSERT_TRUE(until([&] { return visible("journalRow_S0000000"); }));
    ASSERT_TRUE(home->hasMoreEntries());
    EXPECT_TRUE(visible("journalListFooter"));
    // The footer is the list's last item: below the rows, in sight once the list is at its end.
    QQuickItem *list = harness->find("journalList");
    QQuickItem *footer = harness->find("journalListFooter");
    ASSERT_TRUE(list && footer);
    ASSERT_GT(list->property("contentHeight").toReal(), list->height()) << "the rows fill the list";
    EXPECT_GT(footer->mapToItem(list, QPointF()).y(), list->height());
    list->setProperty("contentY",
                      list->property("originY").toReal() + list->property("contentHeight").toReal() - list->height());
    harness->waitForRendering(100);
    const qreal footerTop = footer->mapToItem(list, QPointF()).y();
    EXPECT_LT(footerTop, list->height());
    EXPECT_NEAR(footerTop + footer->height(), list->height(), 1.0);
    test::shootLightAndDark(*harness, "desktop-journal-list-end", &clock);
    list->setProperty("contentY", list->property("originY").toReal());

    harness->typeText("journalSearchInput", "zzz");
    ASSERT_TRUE(until([&] { return visible("journalListEmpty"); }));
    auto *page = harness->findObject("desktopJournalView")->property("controller").value<JournalPageController *>();
    ASSERT_TRUE(page);
    page->loadMore();
    ASSERT_TRUE(page->isLoadingMore());
    harness->waitForRendering(100);
    EXPECT_TRUE(visible("journalListEmpty"));
    EXPECT_FALSE(visible("journalListFooter"));
    EXPECT_TRUE(page->isLoadingMore()); // the page was still loading while looked at
    expectNoWarnings();
}

TEST_F(DesktopJournalPageTest, TheRowsEyeTakesItsOwnClickToHideAndRevealAnEntry) {
    makeHome(journal());
    unlockJournal();
    showPage();
    ASSERT_TRUE(until([&] { return visible("journalRow_E0000002"); }));
    QQuickItem *row = harness->find("journalRow_E0000002");
    auto eyeOf = [&]() -> QQuickItem * {
        for (QQuickItem *eye : harness->findAll("journalRowHide"))
            if (row->isAncestorOf(eye))
                return eye;
        return nullptr;
    };
    QQuickItem *eye = eyeOf();
    ASSERT_NE(eye, nullptr);
    EXPECT_FALSE(test::QmlHarness::isEffectivelyVisible(eye));
    // The pointer over the row shows the eye, and it stays while the pointer is on it.
    const QPoint middle = row->mapToScene(QPointF(row->width() / 2, row->height() / 2)).toPoint();
    QTest::mouseMove(harness->window(), middle);
    ASSERT_TRUE(until([&] { return test::QmlHarness::isEffectivelyVisible(eye); }));
    QTest::mouseMove(harness->window(), eye->mapToScene(QPointF(eye->width() / 2, eye->height() / 2)).toPoint());
    ASSERT_TRUE(until([&] { return eye->property("hovered").toBool(); }));
    EXPECT_TRUE(test::QmlHarness::isEffectivelyVisible(eye));
    harness->screenshot("/tmp/desktop-journal-row-eye.png");
    const QString selectedBefore = harness->text("detailTitle");

    tap(eye);
    ASSERT_TRUE(until([&] { return privacy->isEntryHidden("E0000002"); }));
    // The click was the eye's, not the row's: the pane did not open the entry.
    EXPECT_EQ(harness->text("detailTitle"), selectedBefore);
    EXPECT_NE(selectedBefore, "A long day at work");
    expectNoWarnings();
}

class MoveCardViewTest : public test::CompanionScreenTest {};

// The desktop page's box: three lines of room at least, lines 13.5 × 1.55 high, the
// text as typed, the picture as a small chip (its mark when the file cannot be read),
// and no click on the icon buttons while a save runs.
TEST_F(MoveCardViewTest, TheDesktopComposerShowsItsPictureAsAChipAndKeepsTheTextAsTyped) {
    show("import QtQuick\nimport Quillmere\nRectangle {\n width: 640; height: 360; color: QmDt.contentBg\n"
         " JournalComposerController { id: controller }\n"
         " JournalComposer { objectName: 'box'; x: 16; y: 16; width: 608; composer: controller; desktopLayout: true "
         "}\n}",
         QSize(640, 360));
    auto *composer = qobject_cast<JournalComposerController *>(harness->property("box", "composer").value<QObject *>());
    ASSERT_NE(composer, nullptr);
    const qreal line = 13.5 * 1.55;
    QQuickItem *field = harness->find("composerField");
    const qreal pads = field->property("topPadding").toReal() + field->property("bottomPadding").toReal();
    EXPECT_NEAR(field->parentItem()->parentItem()->height(), 3 * line + pads, 0.5); // empty: three lines of room
    harness->typeText("composerField", "walked by the river. it was calm");
    EXPECT_EQ(composer->text(), "walked by the river. it was calm");
    composer->setText(QString("line\n").repeated(11) + "last");
    ASSERT_TRUE(until([&] {
        return field->property("lineCount").toInt() == 12 && std::abs(field->height() - pads - 12 * line) < 0.5;
    })) << field->height() - pads;
    EXPECT_NEAR(field->parentItem()->parentItem()->height(), 8 * line + pads, 0.5); // then it scrolls

    QTemporaryDir files;
    const QString picture = files.filePath("river.jpg");
    QImage river(64, 48, QImage::Format_RGB32);
    river.fill(QColor("#3a6ea5"));
    ASSERT_TRUE(river.save(picture));
    composer->setSelectedImagePath(picture);
    ASSERT_TRUE(until([&] { return visible("composerChip") && visible("composerChipImage"); }));
    EXPECT_FALSE(visible("composerAttachment"));
    EXPECT_EQ(harness->find("composerChipThumb")->width(), 34);
    EXPECT_EQ(harness->find("composerChipThumb")->height(), 34);
    {
        // Rounded (radius 6) on this harness's software scene graph too; the JPEG is a
        // little off the colour drawn.
        QQuickItem *chip = harness->find("composerChipImage");
        const auto near = [&](QPointF where) {
            harness->waitForRendering(200);
            const QColor c = harness->grab().pixelColor(chip->mapToScene(where).toPoint());
            return std::abs(c.red() - 0x3a) + std::abs(c.green() - 0x6e) + std::abs(c.blue() - 0xa5) < 24;
        };
        ASSERT_TRUE(until([&] { return near({17, 17}); }));
        // Near the corners: each point is rounded to a pixel whose middle lies outside
        // the radius-6 arc (1.5 would be a pixel inside it).
        EXPECT_FALSE(near({0.5, 0.5}));
        EXPECT_FALSE(near({32.5, 32.5}));
    }
    EXPECT_EQ(text("composerChipName"), "river.jpg");
    EXPECT_FALSE(visible("composerChipBroken"));
    EXPECT_EQ(harness->property("composerChipRemove", "tooltip").toString(), "Remove attachment");
    test::shootLightAndDark(*harness, "desktop-journal-composer-chip", &clock);
    // A file that cannot be read shows the picture mark; a path without slashes is its own name.
    composer->setSelectedImagePath("gone.jpg");
    ASSERT_TRUE(until([&] { return visible("composerChipBroken"); }));
    EXPECT_FALSE(visible("composerChipImage"));
    EXPECT_EQ(text("composerChipName"), "gone.jpg");
    tap("composerChipRemove");
    ASSERT_TRUE(until([&] { return !visible("composerChip"); }));
    EXPECT_EQ(composer->selectedImagePath(), QString());

    // While a save hands over (an upload that waits), neither icon button takes a click.
    auto gate = std::make_shared<bool>(false);
    composer->setUploader([gate](QString) -> QCoro::Task<std::optional<QString>> {
        while (!*gate)
            co_await qm::delay(20);
        co_return std::nullopt;
    });
    composer->setHandOver([](const QString &, const QString &, const QString &) { return true; });
    composer->setSelectedImagePath(picture);
    composer->submit();
    ASSERT_TRUE(until([&] { return composer->submitting(); }));
    EXPECT_FALSE(harness->property("composerAttachImage", "enabled").toBool());
    EXPECT_FALSE(harness->property("composerDictateDesktop", "enabled").toBool());
    EXPECT_TRUE(harness->property("composerSave", "busy").toBool());
    *gate = true;
    ASSERT_TRUE(until([&] {
        clock.advance(20);
        return !composer->submitting();
    }));
    EXPECT_TRUE(harness->property("composerAttachImage", "enabled").toBool());
    EXPECT_TRUE(harness->property("composerDictateDesktop", "enabled").toBool());
    EXPECT_TRUE(field->hasActiveFocus());
    expectNoWarnings("Cannot open: file://gone.jpg");
}

// Tab leaves the desktop composer's field for its own buttons (it used to stay in the
// text, so "Save entry" could not be reached by the keys); Ctrl+Tab types a tab.
TEST_F(MoveCardViewTest, TabLeavesTheDesktopComposersFieldForItsButtons) {
    show("import QtQuick\nimport Quillmere\nRectangle {\n width: 640; height: 360; color: QmDt.contentBg\n"
         " JournalComposerController { id: controller }\n"
         " JournalComposer { objectName: 'box'; x: 16; y: 16; width: 608; composer: controller; desktopLayout: true "
         "}\n}",
         QSize(640, 360));
    QQuickItem *field = harness->find("composerField");
    harness->typeText("composerField", "calm");
    field->forceActiveFocus();
    QTest::keyClick(harness->window(), Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(field->property("text").toString(), "calm\t");
    EXPECT_TRUE(field->hasActiveFocus());
    QTest::keyClick(harness->window(), Qt::Key_Tab);
    EXPECT_TRUE(harness->find("composerAttachImage")->hasActiveFocus());
    EXPECT_EQ(field->property("text").toString(), "calm\t") << "Tab moves on instead of typing";
    QTest::keyClick(harness->window(), Qt::Key_Tab);
    EXPECT_TRUE(harness->find("composerDictateDesktop")->hasActiveFocus());
    QTest::keyClick(harness->window(), Qt::Key_Tab);
    EXPECT_TRUE(harness->find("composerSave")->hasActiveFocus());
    harness->waitForRendering(100);
    harness->screenshot(
        QDir(qEnvironmentVariable("QM_SCREENSHOT_DIR", QDir::tempPath())).filePath("journal-composer-keys-save.png"));
    expectNoWarnings();
}

TEST_F(MoveCardViewTest, TheComposerShowsTheAttachedVideoAboveThePictureUntilItIsRemoved) {
    show("import QtQuick\nimport Quillmere\nRectangle {\n width: 640; height: 420; color: QmDt.contentBg\n"
         " property alias composer: controller\n"
         " JournalComposerController { id: controller }\n"
         " JournalComposer { objectName: 'box'; x: 16; y: 16; width: 608; composer: controller }\n}",
         QSize(640, 420));
    auto *composer = qobject_cast<JournalComposerController *>(harness->property("box", "composer").value<QObject *>());
    ASSERT_NE(composer, nullptr);
    EXPECT_FALSE(visible("composerVideo"));
    EXPECT_EQ(harness->property("composerAttach", "color").value<QColor>().alpha(), 0);
    QTemporaryDir files;
    const QString picture = files.filePath("river.jpg");
    QImage river(64, 48, QImage::Format_RGB32);
    river.fill(QColor("#3a6ea5"));
    ASSERT_TRUE(river.save(picture));
    composer->takePicked("/home/me/clips/Harbour at dusk.mov");
    composer->takePicked(picture);
    ASSERT_TRUE(until([&] {
        return visible("composerVideo") && visible("composerAttachment") &&
               harness->find("composerVideo")->y() < harness->find("composerAttachment")->y();
    }));
    EXPECT_EQ(harness->find("composerVideo")->height(), 120);
    // Both previews stand above the text field.
    EXPECT_LT(
        harness->find("composerAttachment")->y(),
        harness->find("composerField")->mapToItem(harness->find("composerVideo")->parentItem(), QPointF(0, 0)).y());
    EXPECT_EQ(text("composerVideoName"), "Harbour at dusk.mov");
    EXPECT_TRUE(visible("composerAttachment"));
    EXPECT_EQ(harness->property("composerAttach", "color").value<QColor>(), QColor("#8E4EC6"));
    test::shootLightAndDark(*harness, "journal-composer-video", &clock);
    // A click on the strip opens the full-screen preview, made on first use; its close
    // button closes it.
    EXPECT_EQ(objectOrNull("journalVideoPreview"), nullptr);
    tap("composerVideo");
    ASSERT_TRUE(until([&] {
        QObject *preview = objectOrNull("journalVideoPreview");
        return preview && preview->property("opened").toBool();
    }));
    EXPECT_EQ(objectOrNull("journalVideoPreview")->property("path").toString(), "/home/me/clips/Harbour at dusk.mov");
    tap("journalVideoPreviewClose");
    ASSERT_TRUE(until([&] { return !objectOrNull("journalVideoPreview")->property("visible").toBool(); }));
    tap("composerVideoRemove");
    ASSERT_TRUE(until([&] { return !visible("composerVideo"); }));
    EXPECT_EQ(composer->selectedVideoPath(), "");
    EXPECT_EQ(composer->selectedImagePath(), picture);
    // The picture fills a strip of the video's height; its × drops it.
    EXPECT_EQ(harness->find("composerAttachment")->height(), 120);
    ASSERT_TRUE(until([&] { return harness->property("composerAttachmentPicture", "status").toInt() == 1; }));
    EXPECT_EQ(harness->find("composerAttachmentPicture")->width(), harness->find("composerAttachment")->width());
    EXPECT_EQ(harness->find("composerAttachmentPicture")->height(), 120);
    tap("composerAttachmentRemove");
    ASSERT_TRUE(until([&] { return !visible("composerAttachment"); }));
    EXPECT_EQ(composer->selectedImagePath(), "");
    expectNoWarnings();
}

TEST_F(MoveCardViewTest, TheRoundButtonOffersDictationOrSendingAndDictationWashesThePage) {
    show("import QtQuick\nimport Quillmere\nRectangle {\n width: 640; height: 420; color: QmDt.contentBg\n"
         " property alias composer: controller\n"
         " JournalComposerController { id: controller }\n"
         " JournalComposer { objectName: 'box'; x: 16; y: 16; width: 608; composer: controller }\n"
         " JournalDictationOverlay { composer: controller }\n}",
         QSize(640, 420));
    auto *composer = qobject_cast<JournalComposerController *>(harness->property("box", "composer").value<QObject *>());
    ASSERT_NE(composer, nullptr);
    // Nothing written, or only spaces: the microphone.
    EXPECT_EQ(harness->property("composerDictate", "icon").toString(), QString(QChar(0xf130)));
    EXPECT_EQ(harness->property("composerDictate", "tooltip").toString(), "Dictate");
    EXPECT_EQ(harness->find("composerAction")->width(), 32);
    EXPECT_EQ(harness->find("composerAction")->property("radius").toReal(), 16);
    EXPECT_LT(harness->property("composerAction", "color").value<QColor>().alpha(), 64) << "a faint accent wash";
    composer->setText("   ");
    EXPECT_EQ(harness->property("composerDictate", "icon").toString(), QString(QChar(0xf130)));
    // A text: the paper plane on the accent.
    composer->setText("Rain on the roof");
    ASSERT_TRUE(
        until([&] { return harness->property("composerDictate", "icon").toString() == QString(QChar(0xf1d8)); }));
    EXPECT_EQ(harness->property("composerAction", "color").value<QColor>().alpha(), 255) << "a full accent disc";
    EXPECT_EQ(harness->property("composerDictate", "tooltip").toString(), "Save entry");
    // One line of text: the field has not grown to three.
    EXPECT_LT(harness->find("composerField")->height(), 13.5 * 1.55 * 2 + 8);
    test::shootLightAndDark(*harness, "journal-composer-send", &clock);

    // While dictating the page is washed from the bottom with the voice wave; the wash
    // takes no clicks.
    QQuickItem *overlay = harness->find("journalDictationOverlay");
    EXPECT_FALSE(overlay->isVisible());
    EXPECT_FALSE(overlay->isEnabled());
    overlay->setVisible(true);
    ASSERT_TRUE(harness->waitForRendering(200));
    EXPECT_EQ(harness->find("journalDictationWave")->childItems().size(), 41) << "40 bars and their repeater";
    EXPECT_NEAR(harness->find("journalDictationWash")->height(), 420 * 0.45, 1);
    test::shootLightAndDark(*harness, "journal-dictation-overlay", &clock);
    expectNoWarnings();
}

// Typed sentence starts become capitals; words dictation writes into the field stay as
// they were recognised.
TEST_F(MoveCardViewTest, DictatedWordsStayAsRecognisedWhileTypedSentenceStartsBecomeCapitals) {
    test::ScriptedBridge bridge;
    SttBridge::install(&bridge);
    show("import QtQuick\nimport Quillmere\nRectangle {\n width: 640; height: 300; color: QmDt.contentBg\n"
         " JournalComposerController { id: controller }\n"
         " JournalComposer { objectName: 'box'; x: 16; y: 16; width: 608; composer: controller }\n}",
         QSize(640, 300));
    auto *composer = qobject_cast<JournalComposerController *>(harness->property("box", "composer").value<QObject *>());
    ASSERT_NE(composer, nullptr);
    harness->typeText("composerField", "rain. more rain");
    EXPECT_EQ(composer->text(), "Rain. More rain");
    EXPECT_EQ(text("composerField"), "Rain. More rain");
    composer->setText(QString());

    tap("composerDictate");
    ASSERT_TRUE(until([&] { return composer->listening() && composer->dictation().session().isListening(); }));
    bridge.hear("walked home. it rained");
    ASSERT_TRUE(until([&] { return text("composerField") == "walked home. it rained"; }));
    harness->waitForRendering(100);
    EXPECT_EQ(composer->text(), "walked home. it rained");
    EXPECT_EQ(text("composerField"), "walked home. it rained");

    // Dictation over, typing capitalises again.
    bridge.transcriptOnStop = QString("walked home. it rained");
    tap("composerDictate");
    ASSERT_TRUE(until([&] { return !composer->listening() && !composer->dictation().session().isStopping(); }));
    EXPECT_EQ(composer->text(), "walked home. it rained");
    composer->setText("walked home. it rained. so");
    EXPECT_EQ(composer->text(), "Walked home. It rained. So");
    EXPECT_EQ(text("composerField"), "Walked home. It rained. So");
    SttBridge::install(nullptr);
    expectNoWarnings();
}

TEST_F(MoveCardViewTest, AMoveMadeOrUndoneChangesItsTintBorderAndGlowTogetherOver260Ms) {
    show("import QtQuick\nimport Quillmere\nRectangle {\n width: 300; height: 220; color: QmDt.contentBg\n"
         " NextMoveCard { x: 20; y: 20; move: ({ id: \"o\", text: \"Walk by the river\", label: \"BODY\", effort: 15, "
         "offered: true }) }\n}",
         QSize(300, 220));
    QObject *card = harness->findObject("moveCard_o");
    QQuickItem *glow = harness->find("moveGlow");
    const auto tint = [&] { return card->property("color").value<QColor>(); };
    const auto edge = [&] { return card->property("border").value<QObject *>()->property("color").value<QColor>(); };
    const QColor openTint = tint();
    const QColor openEdge = edge();
    EXPECT_EQ(glow->opacity(), 0);
    EXPECT_FALSE(glow->isVisible());
    struct Step {
        bool done;
        qreal glowAtEnd;
    };
    for (const Step step : {Step{true, 1.0}, Step{false, 0.0}}) {
        SCOPED_TRACE(step.done);
        const QColor tintBefore = tint();
        const QColor edgeBefore = edge();
        const qreal glowBefore = glow->opacity();
        QVariantMap move = card->property("move").toMap();
        move.insert("done", step.done);
        card->setProperty("move", move);
        // One 260 ms fade carries all three; none has jumped to its end. (The fade is
        // made on the first change: a behaviour's animation is deferred.)
        QObject *fade = card->findChild<QObject *>("moveLookFade");
        ASSERT_NE(fade, nullptr);
        EXPECT_EQ(fade->property("duration").toInt(), 260);
        EXPECT_TRUE(fade->property("running").toBool());
        EXPECT_EQ(tint(), tintBefore);
        EXPECT_EQ(edge(), edgeBefore);
        EXPECT_EQ(glow->opacity(), glowBefore);
        ASSERT_TRUE(until([&] { return !fade->property("running").toBool(); }));
        EXPECT_EQ(glow->opacity(), step.glowAtEnd);
        EXPECT_EQ(glow->isVisible(), step.done);
        if (step.done) {
            EXPECT_EQ(tint().rgb(), QColor(0x34, 0xC7, 0x59).rgb());
            EXPECT_NEAR(tint().alphaF(), 0.06, 0.01);
            EXPECT_EQ(edge().rgb(), QColor(0x34, 0xC7, 0x59).rgb());
            EXPECT_NEAR(edge().alphaF(), 0.45, 0.01);
        } else {
            EXPECT_EQ(tint(), openTint);
            EXPECT_EQ(edge(), openEdge);
        }
    }
    // A change of theme is not a change of the move: it shows at once.
    run(AppThemeService::instance().setBrightnessMode(AppBrightnessMode::dark));
    EXPECT_FALSE(card->findChild<QObject *>("moveLookFade")->property("running").toBool());
    EXPECT_NE(tint(), openTint);
    expectNoWarnings();
}

TEST_F(MoveCardViewTest, EachStateOffersItsOwnActions) {
    show("import QtQuick\nimport Quillmere\nRectangle {\n width: 820; height: 260; color: QmDt.contentBg\n"
         " property var asked: []\n"
         " Row { x: 12; y: 12; spacing: 12\n"
         "  NextMoveCard { move: ({ id: \"o\", text: \"Send the draft to Sam\", label: \"SHIP IT\", icon: \"\\uf135\", "
         "effort: 15, offered: true, listed: false }); onStatusAsked: s => parent.parent.asked.push(\"o:\" + s); "
         "onListAsked: parent.parent.asked.push(\"o:list\") }\n"
         "  NextMoveCard { move: ({ id: \"d\", text: \"Walk by the river\", label: \"MADE\", done: true, effort: 20, "
         "doneLine: \"Another one made. Quietly impressive.\" }); onStatusAsked: s => parent.parent.asked.push(\"d:\" "
         "+ s) }\n"
         "  NextMoveCard { move: ({ id: \"x\", text: \"Call the bank\", label: \"SET ASIDE\", dismissed: true, effort: "
         "5 "
         "}); "
         "onStatusAsked: s => parent.parent.asked.push(\"x:\" + s) }\n"
         " }\n}",
         QSize(820, 260));
    auto within = [&](const QString &card, const QString &child) {
        for (QQuickItem *item : shown(child))
            if (harness->find(card)->isAncestorOf(item))
                return item;
        return static_cast<QQuickItem *>(nullptr);
    };
    EXPECT_TRUE(within("moveCard_o", "moveToggle"));
    EXPECT_TRUE(within("moveCard_o", "moveSkip"));
    EXPECT_TRUE(within("moveCard_o", "moveAddToList"));
    EXPECT_EQ(textOf(within("moveCard_o", "moveEffort")), "~15 min");
    EXPECT_FALSE(within("moveCard_o", "moveUndo"));
    EXPECT_TRUE(within("moveCard_d", "moveUndo"));
    EXPECT_EQ(textOf(within("moveCard_d", "moveDoneLine")), "Another one made. Quietly impressive.");
    EXPECT_FALSE(within("moveCard_d", "moveEffort"));
    EXPECT_TRUE(within("moveCard_d", "moveGlow"));
    EXPECT_FALSE(within("moveCard_o", "moveGlow"));
    EXPECT_TRUE(within("moveCard_x", "moveBringBack"));
    EXPECT_FALSE(within("moveCard_x", "moveToggle"));
    test::shootLightAndDark(*harness, "move-cards");
    tap(within("moveCard_o", "moveSkip"));
    tap(within("moveCard_d", "moveUndo"));
    tap(within("moveCard_x", "moveBringBack"));
    tap(within("moveCard_o", "moveAddToList"));
    EXPECT_EQ(harness->rootObject()->property("asked").toStringList(),
              (QStringList{"o:dismissed", "d:open", "x:open", "o:list"}));
    EXPECT_FALSE(within("moveCard_o", "moveBusy"));
    // While its request runs an open move keeps its actions, a small spinner after them.
    QObject *open = harness->findObject("moveCard_o");
    QVariantMap busy = open->property("move").toMap();
    busy.insert("inFlight", true);
    open->setProperty("move", busy);
    harness->waitForRendering(200);
    QQuickItem *spinner = within("moveCard_o", "moveBusy");
    ASSERT_TRUE(spinner);
    QQuickItem *skip = within("moveCard_o", "moveSkip");
    ASSERT_TRUE(skip);
    EXPECT_GT(spinner->mapToScene(QPointF(0, 0)).x(), skip->mapToScene(QPointF(0, 0)).x());
    // ... and they ask nothing until it has ended.
    tap(skip);
    tap(within("moveCard_o", "moveToggle"));
    tap(within("moveCard_o", "moveAddToList"));
    EXPECT_EQ(harness->rootObject()->property("asked").toStringList().size(), 4);
    expectNoWarnings();
}
