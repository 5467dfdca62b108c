#include "foundation/diagnostics.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

using namespace qm;

namespace {
QString readAll(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}
} // namespace

TEST(LogTest, DebugPrintingCanBeSwitchedOffPlainPrintingStays) {
    QStringList lines;
    log::setPrintSink([&](const QString &l) { lines << l; });
    log::setDebugEnabled(false);
    log::debug("tray", "hidden");
    log::print(log::tagged("tray", "shown"));
    log::setDebugEnabled(true);
    log::debug("tray", "visible again");
    log::setPrintSink({});
    EXPECT_EQ(lines, QStringList({"[tray] shown", "[tray] visible again"}));
}

TEST(DiagnosticFileTest, LinesStartWithTheTimeAndTheSeparator) {
    QTemporaryDir dir;
    test::VirtualClock clock(QDateTime(QDate(2026, 5, 1), QTime(8, 30), Qt::UTC));
    ScopedClock use(&clock);
    DiagnosticFile file(dir.filePath("logs/a.log"), {.time = DiagnosticFile::TimeForm::UtcIso});
    ASSERT_TRUE(file.append("first"));
    clock.advance(1500);
    ASSERT_TRUE(file.append("second"));
    EXPECT_EQ(readAll(file.path()),
              QStringLiteral("2026-05-01T08:30:00.000Z first\n2026-05-01T08:30:01.500Z second\n"));
}

TEST(DiagnosticFileTest, LocalTimeWithTwoSpaces) {
    QTemporaryDir dir;
    test::VirtualClock clock;
    ScopedClock use(&clock);
    DiagnosticFile file(dir.filePath("startup.log"),
                        {.time = DiagnosticFile::TimeForm::LocalIso, .separator = QStringLiteral("  ")});
    file.append("hello");
    const QString expected = clock.now().toLocalTime().toString("yyyy-MM-ddTHH:mm:ss.zzz") + "  hello\n";
    EXPECT_EQ(readAll(file.path()), expected);
}

TEST(DiagnosticFileTest, RollOverAndEmptyAtTheLimit) {
    QTemporaryDir dir;
    test::VirtualClock clock;
    ScopedClock use(&clock);
    const QString line(60, QLatin1Char('x'));
    DiagnosticFile rolling(dir.filePath("n.log"), {.limitBytes = 270, .overflow = DiagnosticFile::Overflow::RollOver});
    DiagnosticFile emptying(dir.filePath("m.log"), {.limitBytes = 270, .overflow = DiagnosticFile::Overflow::Empty});
    for (int i = 0; i < 3; ++i) {
        rolling.append(line);
        emptying.append(line);
    }
    EXPECT_FALSE(QFile::exists(dir.filePath("n.log.1")));
    rolling.append("after"); // would pass 270 bytes: the old file moves to .1
    emptying.append("after");
    EXPECT_EQ(readAll(dir.filePath("n.log.1")).count('\n'), 3);
    EXPECT_TRUE(readAll(dir.filePath("n.log")).endsWith(" after\n"));
    EXPECT_EQ(readAll(dir.filePath("n.log")).count('\n'), 1);
    EXPECT_EQ(readAll(dir.filePath("m.log")).count('\n'), 1);
    EXPECT_FALSE(QFile::exists(dir.filePath("m.log.1")));
}

TEST(DiagnosticFileTest, UnwritablePlaceFailsQuietly) {
    DiagnosticFile file("/proc/quillmere-cannot-write/x.log", {});
    EXPECT_FALSE(file.append("lost"));
}

TEST(DiagnosticFileTest, RollOverKeepsItsGenerationsAndChecksTheLimitAsAsked) {
    QTemporaryDir dir;
    test::VirtualClock clock;
    ScopedClock use(&clock);
    QStringList made;
    const QString path = dir.filePath("c.log");
    DiagnosticFile file(path, {.limitBytes = 100,
                               .overflow = DiagnosticFile::Overflow::RollOver,
                               .check = DiagnosticFile::LimitCheck::AlreadyPast,
                               .files = 3,
                               .generationPath = &DiagnosticFile::numberedBeforeExtension,
                               .makeFile = [&](const QString &p) {
                                   made << p;
                                   QFile f(p);
                                   return f.open(QIODevice::WriteOnly);
                               }});
    EXPECT_EQ(file.generationPath(2), dir.filePath("c.2.log"));
    const QString line(60, QLatin1Char('x'));
    file.append("one " + line);
    file.append("two " + line); // the file was not past the limit before this line
    EXPECT_FALSE(QFile::exists(dir.filePath("c.1.log")));
    file.append("three");
    file.append("four " + line);
    file.append("five " + line);
    file.append("six");
    // Generation 1 became generation 2; the oldest lines are in it.
    EXPECT_TRUE(readAll(dir.filePath("c.2.log")).endsWith(" two " + line + "\n"));
    EXPECT_TRUE(readAll(dir.filePath("c.1.log")).endsWith(" four " + line + "\n"));
    EXPECT_TRUE(readAll(path).endsWith(" six\n"));
    EXPECT_EQ(readAll(path).count('\n'), 2);
    EXPECT_FALSE(QFile::exists(dir.filePath("c.3.log")));
    EXPECT_EQ(made, QStringList({path, path, path}));
}

TEST(DiagnosticFileTest, AMissingFolderIsMadeOnlyWhenAsked) {
    QTemporaryDir dir;
    DiagnosticFile kept(dir.filePath("none/x.log"), {.makeFolder = false});
    EXPECT_FALSE(kept.append("lost"));
    EXPECT_FALSE(QFile::exists(dir.filePath("none")));
    DiagnosticFile made(dir.filePath("some/x.log"), {});
    EXPECT_TRUE(made.append("kept"));
}
