#pragma once
// The workspace's memory through a tour, beside the bare window's (qm_main_road_measure
// --tour and qm_workspace_memory_bench): the agent page at rest, every destination of
// the rail visited once (each timed from the click to its first drawn frame) and the
// agent page again, then a conversation of short turns; at each point the program's
// resident, private and proportional size and the private memory it wrote beside the bare
// window's, and the aim (on the private memory: 1.3 x on the agent page, 2 x after every
// page and after the turns).
// The model provider answers a turn "Turn N please" with "Answer to N.".
#include "measure_support.h"
#include "scenario_script.h"
#include "support/resident_memory.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <cstdio>
#include <utility>

namespace qm::test::measure {

// Resident, private and proportional sizes in kB (-1 when they could not be read).
struct Memory {
    qint64 resident = -1;
    qint64 own = -1;
    qint64 pss = -1;
    // The private memory written (the part of the private memory that does not move with
    // what other processes map).
    qint64 written = -1;
};

// The bare window's sizes.
inline Memory bareWindowKb(const QString &home, const QString &out) {
    QProcess bare;
    QProcessEnvironment env = environmentFor(home);
    env.insert(QStringLiteral("QM_SCENARIO_OUT"), out);
    bare.setProcessEnvironment(env);
    bare.start(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("qm_bare_window")), {});
    if (!bare.waitForFinished(60000))
        return {};
    const auto m = QRegularExpression(QStringLiteral("rss bare (\\d+) private (-?\\d+) pss (-?\\d+) written (-?\\d+)"))
                       .match(QString::fromUtf8(bare.readAll()));
    return m.hasMatch() ? Memory{m.captured(1).toLongLong(), m.captured(2).toLongLong(), m.captured(3).toLongLong(),
                                 m.captured(4).toLongLong()}
                        : Memory{};
}

// The sizes a step "rss <name> <kB> private <kB> pss <kB> written <kB>" wrote.
inline Memory memoryOf(const QString &steps, const QString &name) {
    const QString line = lineOf(steps, QStringLiteral("rss %1 ").arg(name));
    return line.isEmpty() ? Memory{}
                          : Memory{line.section(QLatin1Char(' '), 2, 2).toLongLong(),
                                   line.section(QLatin1Char(' '), 4, 4).toLongLong(),
                                   line.section(QLatin1Char(' '), 6, 6).toLongLong(),
                                   line.section(QLatin1Char(' '), 8, 8).toLongLong()};
}

// "resident <kB> kB (<ratio> x), private <kB> kB (<ratio> x, aim <= <aim>), PSS <kB> kB
// (<ratio> x)" beside the bare window.
inline QString besideBare(const Memory &m, const Memory &bare, const char *privateAim = nullptr) {
    const auto ratio = [](qint64 a, qint64 b) { return b > 0 ? double(a) / double(b) : 0.0; };
    const double ownRatio = ratio(m.own, bare.own);
    const QString aim = privateAim ? QStringLiteral(", aim <= %1: %2")
                                         .arg(QString::fromLatin1(privateAim))
                                         .arg(ownRatio > 0 && ownRatio <= QString::fromLatin1(privateAim).toDouble()
                                                  ? QStringLiteral("met")
                                                  : QStringLiteral("missed"))
                                   : QString();
    return QStringLiteral("resident %1 kB (%2 x the bare window), private %3 kB (%4 x%5), PSS %6 kB (%7 x), "
                          "written %8 kB (%9 x)")
        .arg(m.resident)
        .arg(ratio(m.resident, bare.resident), 0, 'f', 2)
        .arg(m.own)
        .arg(ownRatio, 0, 'f', 2)
        .arg(aim)
        .arg(m.pss)
        .arg(ratio(m.pss, bare.pss), 0, 'f', 2)
        .arg(m.written)
        .arg(ratio(m.written, bare.written), 0, 'f', 2);
}

// The rail's destinations, in the rail's order (the agent page is where the tour starts),
// each with the item that opens it.
inline const std::pair<const char *, const char *> kTourDestinations[] = {
    {"reminders", nullptr},    {"journal", nullptr},       {"dashboard", nullptr}, {"music", nullptr},
    {"mediaLibrary", nullptr}, {"videos", nullptr},        {"feed", nullptr},      {"meditation", nullptr},
    {"places", nullptr},       {"analytics", nullptr},     {"messages", nullptr},  {"notifications", nullptr},
    {"settings", nullptr},     {"profile", "#accountChip"}};

inline int measureTour(const QString &out, const QString &home, const QString &providerUrl, int turns) {
    Script s;
    s.see("#composer_field", 60000).idle(3000).rss("workspace").shot("01-agent-page");
    for (const auto &[key, opener] : kTourDestinations) {
        const QString what =
            opener ? QString::fromLatin1(opener) : QStringLiteral("#railItem_%1").arg(QString::fromLatin1(key));
        s.see(what, 30000)
            .visit(QString::fromLatin1(key), what)
            .idle(1500)
            .shot(QStringLiteral("visit-%1").arg(QString::fromLatin1(key)));
    }
    s.click("#railItem_agent").see("#composer_field", 30000).idle(5000).rss("after-visits").shot("02-after-visits");
    for (int i = 1; i <= turns; ++i)
        s.click("#composer_field")
            .type(QStringLiteral("Turn %1 please").arg(i))
            .key("Return")
            .see(QStringLiteral("Answer to %1.").arg(i), 60000);
    if (turns > 0)
        s.idle(5000).rss("after-turns").shot("03-after-turns");
    const QString steps = play(QDir(out).filePath(QStringLiteral("tour")), home, providerUrl, s);
    if (steps.isEmpty())
        return 1;
    const Memory bare = bareWindowKb(home, QDir(out).filePath(QStringLiteral("tour")));
    std::printf("first visits (click to first drawn frame, aim under 100 ms):\n");
    for (const auto &[key, opener] : kTourDestinations)
        std::printf("  %s\n", qPrintable(lineOf(steps, QStringLiteral("visit %1 ").arg(QString::fromLatin1(key)))));
    std::printf("memory: bare window resident %lld kB, private %lld kB, PSS %lld kB, written %lld kB\n",
                static_cast<long long>(bare.resident), static_cast<long long>(bare.own),
                static_cast<long long>(bare.pss), static_cast<long long>(bare.written));
    // The aims are on the private memory: the workspace on the agent page within 1.3 x
    // the bare window's, after every page and after the turns within 2 x.
    for (const auto &[name, aim] :
         {std::pair{"workspace", "1.3"}, std::pair{"after-visits", "2"}, std::pair{"after-turns", "2"}}) {
        const Memory m = memoryOf(steps, QString::fromLatin1(name));
        if (m.resident <= 0)
            continue;
        std::printf("memory: %s %s\n", name, qPrintable(besideBare(m, bare, aim)));
    }
    // The written memory at each point by who owns it, from the copies of the mappings
    // the program and the bare window kept (rss-<point>-smaps.txt).
    const QDir tour(QDir(out).filePath(QStringLiteral("tour")));
    const char *const points[] = {"bare", "workspace", "after-visits", "after-turns"};
    QList<QList<std::pair<QString, qint64>>> owners;
    for (const char *point : points) {
        QFile smaps(tour.filePath(QStringLiteral("rss-%1-smaps.txt").arg(QString::fromLatin1(point))));
        owners.append(smaps.open(QIODevice::ReadOnly)
                          ? qm::test::writtenByOwner(smaps.readAll(), QCoreApplication::applicationDirPath())
                          : QList<std::pair<QString, qint64>>{});
    }
    std::printf("written memory by owner, kB (bare window, workspace, after every page, after the turns):\n");
    const auto names = qm::test::writtenByOwner(QByteArray(), QString());
    for (qsizetype row = 0; row < names.size(); ++row) {
        std::printf("  %-20s", qPrintable(names.at(row).first));
        for (const auto &at : owners)
            std::printf(" %8lld", at.isEmpty() ? -1LL : static_cast<long long>(at.at(row).second));
        std::printf("\n");
    }
    // Qt's run-time shader compiler (with glslang) comes with the graphical effects
    // module; the program's own effects have their shaders compiled at build time.
    QFile mapped(QDir(out).filePath(QStringLiteral("tour/rss-after-visits.txt")));
    if (mapped.open(QIODevice::ReadOnly))
        std::printf("run-time shader compiler (libQt6ShaderTools) mapped after every page: %s\n",
                    mapped.readAll().contains("libQt6ShaderTools") ? "yes" : "no");
    return 0;
}

} // namespace qm::test::measure
