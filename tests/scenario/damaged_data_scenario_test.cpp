// A damaged document store in the real program: start-up stops at the damaged-data
// screen instead of a dark window; the person confirms starting over, the program goes
// on to its first run on an empty store, and the damaged file is kept byte for byte
// (the fixture and its helpers: main_road_fixture.h).
#include "main_road_fixture.h"

// Its own namespace: the scenario files build as one unit.
namespace damaged_data_scenario {

using qm::test::Script;

class DamagedDataScenario : public qm::test::scenario::ScenarioTest {};

TEST_F(DamagedDataScenario, AGarbledDocumentStoreStopsAtTheScreenAndStartsOverOnlyWhenConfirmed) {
    const QString folder = m_home.path() + "/.local/share/Quillmere/firestore";
    ASSERT_TRUE(QDir().mkpath(folder));
    QByteArray garbled(64 * 1024, '\0');
    for (int i = 0; i < garbled.size(); ++i)
        garbled[i] = static_cast<char>((i * 131 + 7) & 0xFF);
    {
        QFile f(folder + "/documents.sqlite");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(garbled);
    }
    Script s;
    s.see("Some of your data cannot be read", 30000)
        .see("documents.sqlite is not a database")
        .see("Nothing has been changed or deleted")
        .idle(400)
        .shot("01-damaged-data");
    s.click("#damagedDataStartOver").see("Nothing is deleted.").shot("02-confirm");
    s.click("#damagedDataCancel").gone("Nothing is deleted.", 5000);
    s.click("#damagedDataStartOver").click("#damagedDataConfirm");
    s.gone("Some of your data cannot be read", 20000).see("Ready to meet your AI companion?", 30000).shot("03-fresh");
    const Outcome started = play(QStringLiteral("start-over"), s, true);
    EXPECT_PLAYED(started);

    const QStringList kept = QDir(folder).entryList({"documents.sqlite.damaged-*"}, QDir::Files);
    ASSERT_EQ(kept.size(), 1) << kept.join(", ").toStdString();
    QFile f(folder + "/" + kept[0]);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), garbled);
    EXPECT_TRUE(QFileInfo(folder + "/documents.sqlite").size() > 0);
}

} // namespace damaged_data_scenario
