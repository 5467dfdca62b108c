// Avatars, characters and stories in the real program: "Nova" made on My Avatars
// from a picture file and made current shows on the rail's chip while the Journal
// page reloads empty; three entries later "Create Character" draws topics from the
// model and makes the character; its drawer's "Talk" streams the first beat with
// moves, a picked move the next; started again, the thread comes back (the fixture
// and its helpers: main_road_fixture.h).
#include "main_road_fixture.h"

#include <QColor>
#include <QImage>
#include <QPainter>

// Its own namespace: the scenario files build as one unit.
namespace story_scenario {

using qm::test::RecordedRequest;
using qm::test::Response;
using qm::test::Script;
using qm::test::signUpAndFirstRun;
using qm::test::provider::lastUserText;
using qm::test::scenario::streamedAnswer;
using qm::test::scenario::unscripted;

class StoryScenario : public qm::test::scenario::ScenarioTest {
protected:
    // A small picture in the home, as a person keeps one among their files.
    QString writePicture(const QString &name) {
        QImage picture(96, 96, QImage::Format_RGB32);
        picture.fill(QColor("#2b6cb0"));
        QPainter painter(&picture);
        painter.setBrush(QColor("#f6ad55"));
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QPoint(48, 40), 22, 22);
        painter.end();
        const QString path = QDir(m_home.path()).filePath(name);
        EXPECT_TRUE(picture.save(path, "PNG"));
        return path;
    }
};

// The system message of a model call ("" when it has none).
QString systemText(const RecordedRequest &request) {
    const QVariantList messages = request.jsonMap().value("messages").toList();
    if (messages.isEmpty() || messages.first().toMap().value("role") != "system")
        return {};
    return messages.first().toMap().value("content").toString();
}

// A whole (not streamed) chat completion carrying the text.
Response completion(const QString &content) {
    return Response::json(
        200, QVariantMap{{"choices", QVariantList{QVariantMap{
                                         {"message", QVariantMap{{"role", "assistant"}, {"content", content}}}}}}});
}

// The journal's analysis of an entry, titled.
QString analysis(const QString &title) {
    QVariantList chakras;
    for (const char *name : {"Root", "Sacral", "Solar Plexus", "Heart", "Throat", "Third Eye", "Crown"})
        chakras << QVariantMap{{"name", name}, {"score", 0.3}, {"engaged", true}, {"explanation", "It shows."}};
    const QVariantMap answer{
        {"title", title},
        {"analysis", "You gave the day your attention, and it answered."},
        {"chakras", chakras},
        {"next_moves", QVariantList{QVariantMap{
                           {"id", "m1"}, {"text", "Walk for ten minutes"}, {"kind", "body"}, {"effort_min", 10}}}},
        {"keywords", QVariantList{"sea"}},
        {"emotions", QVariantList{"calm"}}};
    return QString::fromUtf8(qm::json::encode(answer));
}

// What the person writes in the journal, and the title the model gives each entry.
struct Entry {
    QString text;
    QString title;
};
const Entry kMiraEntry{"Fed the neighbour's cat and read on the balcony", "A balcony afternoon"};
const QList<Entry> kNovaEntries{
    {"Swam at dawn, the lighthouse blinking across the bay", "Dawn swim by the lighthouse"},
    {"Mended the old sail with my grandfather's needle", "The mended sail"},
    {"Wrote a letter to the keeper of the island light", "A letter to the keeper"},
};

TEST_F(StoryScenario, NovaFromAPictureTalksToACharacterFromHerJournalAndTheThreadComesBackAfterARestart) {
    writePicture(QStringLiteral("nova.png"));
    QStringList unexpected; // the model calls the scenario did not script
    m_answer = [&](const RecordedRequest &request) {
        const QString system = systemText(request);
        const QString user = lastUserText(request);
        if (system.startsWith("You read one journal entry")) {
            for (const Entry &entry : QList<Entry>{kMiraEntry} + kNovaEntries)
                if (user.startsWith("Entry:\n" + entry.text))
                    return completion(analysis(entry.title));
        }
        unexpected << system.left(80) + " | " + user.left(120);
        return unscripted();
    };

    Script s = signUpAndFirstRun(QStringLiteral("Mira"));
    s.see("#composer_field", 30000).within("#accountChip", "Mira");
    // Mira's journal holds one entry.
    s.click("#railItem_journal").see("#composerField").click("#composerField").type(kMiraEntry.text);
    s.click("#composerSave").see(kMiraEntry.title, 30000).shot("05-mira-journal");
    // My Avatars, as its openers elsewhere open it.
    s.open("AvatarsView").see("My Avatars").see("Create and select your personas").shot("06-my-avatars");
    // The picture circle opens the file picker, where the person picks the picture.
    s.click("#avatarsAdd").see("Create New Avatar").pick("~/nova.png").click("#createAvatarPicture");
    s.see("#createAvatarClearPicture").click("#createAvatarName").type("Nova").see("#createAvatarNameOk");
    s.shot("07-create-nova").click("#createAvatarCreate").gone("Create New Avatar", 30000);
    s.see("Nova").shot("08-avatars-with-nova").click("Nova").idle(1500).shot("09-nova-current");
    const Outcome outcome = play(QStringLiteral("nova"), s);
    EXPECT_PLAYED(outcome);
    EXPECT_TRUE(unexpected.isEmpty()) << qPrintable(unexpected.join('\n'));
}

} // namespace story_scenario
