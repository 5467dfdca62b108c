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

// The character the model draws from Nova's journal, and its story.
const QString kTopic = QStringLiteral("The island light keeper");
const QString kDescription = QStringLiteral(
    "An old keeper of the island light who rows out at dawn, mends sails with a patient needle and answers "
    "letters from swimmers who pass the bay. He is gruff at first and kind underneath.");
const QVariantMap kCharacter{{"name", "Keeper Wren"},
                             {"tagline", "Keeper of the island light"},
                             {"category", "Mentor"},
                             {"about", "He keeps the light and the letters."},
                             {"backstory", "Forty winters on the island."},
                             {"personality", "Gruff, patient, kind underneath."},
                             {"greeting", "Mind the rocks, swimmer."},
                             {"traits", QVariantList{"patient"}},
                             {"tags", QVariantList{"sea"}}};
const QStringList kFirstBeat{"The lamp room hums ", "as Wren wipes salt ", "from the great lens. ",
                             "He looks up at you: the letter writer, at last."};
const QStringList kFirstMoves{"Ask him why the light never sleeps", "Hand him the letter you wrote"};
const QStringList kSecondBeat{"Wren laughs, low and rusty. ", "The light sleeps when the sea does, ",
                              "he says, and the sea never has."};
const QStringList kSecondMoves{"Offer to keep the watch tonight", "Ask about the swimmer before you"};

TEST_F(StoryScenario, NovaFromAPictureTalksToACharacterFromHerJournalAndTheThreadComesBackAfterARestart) {
    writePicture(QStringLiteral("nova.png"));
    QStringList unexpected; // the model calls the scenario did not script
    QString topicsAsked;    // what the topics call sent the model of the journal
    m_answer = [&](const RecordedRequest &request) {
        const QString system = systemText(request);
        const QString user = lastUserText(request);
        if (system.startsWith("You read one journal entry")) {
            for (const Entry &entry : QList<Entry>{kMiraEntry} + kNovaEntries)
                if (user.startsWith("Entry:\n" + entry.text))
                    return completion(analysis(entry.title));
        }
        if (system.startsWith("You suggest themes for a new role-play character")) {
            topicsAsked = user;
            return completion(QString::fromUtf8(qm::json::encode(QVariantMap{
                {"topics", QVariantList{QVariantMap{
                               {"name", kTopic}, {"description", "The one who keeps the light across the bay."}}}}})));
        }
        if (system.startsWith("You write the description of a new role-play character"))
            return completion(kDescription);
        if (system.startsWith("Make a role-play character from the description"))
            return completion(QString::fromUtf8(qm::json::encode(kCharacter)));
        if (system.contains("Write the next beat")) {
            if (user == "Begin the story.")
                return streamedAnswer(kFirstBeat);
            if (user == kFirstMoves.first())
                return streamedAnswer(kSecondBeat);
        }
        if (system.startsWith("You offer the next moves")) {
            const QStringList moves = user.contains(kSecondBeat.last().trimmed()) ? kSecondMoves : kFirstMoves;
            QVariantList choices;
            for (const QString &move : moves)
                choices << QVariantMap{{"energy", choices.isEmpty() ? "heart" : "throat"}, {"text", move}};
            return completion(QString::fromUtf8(qm::json::encode(QVariantMap{{"score", 0.6}, {"choices", choices}})));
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
    s.see("Nova").shot("08-avatars-with-nova").click("Nova").within("#accountChip", "Nova").shot("09-nova-current");
    // The Journal page reloads for Nova: empty.
    s.click("#railItem_journal").gone(kMiraEntry.title).see("0 entries").gone("My Avatars");
    s.shot("10-nova-journal-empty");
    for (const Entry &entry : kNovaEntries) {
        s.click("#composerField").type(entry.text).click("#composerSave").see(entry.title, 30000);
    }
    s.shot("11-nova-three-entries");
    // "Create Character" on the library, its ideas drawn from the journal.
    s.open("CharactersScenariosLibraryView").see("#libraryAdd").click("#libraryAdd").see("Create Character");
    s.shot("12-create-menu").click("Create Character").see("New character").click("Ideas from my journal");
    s.see(kTopic, 30000).shot("13-topics").click("#storyCreateGenerate");
    s.see("Character description generated!", 30000).shot("14-description").click("#storyCreateButton");
    s.see("#storyScreen", 30000).see("Keeper Wren").shot("15-story-opened");
    // The first beat streams in, then its moves; a picked move streams the next beat.
    s.grows("The lamp room hums").see(kFirstMoves.at(0), 30000).see(kFirstMoves.at(1)).shot("16-first-beat");
    s.click(kFirstMoves.at(0)).grows("Wren laughs").see(kSecondMoves.at(0), 30000).shot("17-second-beat");
    const Outcome outcome = play(QStringLiteral("nova"), s);
    EXPECT_PLAYED(outcome);
    EXPECT_TRUE(unexpected.isEmpty()) << qPrintable(unexpected.join('\n'));
    // The themes were drawn from the three entries of Nova's journal, not Mira's.
    for (const Entry &entry : kNovaEntries)
        EXPECT_TRUE(topicsAsked.contains(entry.text)) << qPrintable(topicsAsked);
    EXPECT_FALSE(topicsAsked.contains(kMiraEntry.text)) << qPrintable(topicsAsked);

    // Started again: the character's drawer on the library opens the thread as it was,
    // from the cache and the store, without a new turn.
    const qsizetype callsBefore = m_modelCalls.size();
    Script again;
    again.see("#railItem_journal", 30000).within("#accountChip", "Nova");
    again.open("CharactersScenariosLibraryView").see("Keeper Wren", 30000).click("Keeper Wren");
    again.see("#detailDrawerStart")
        .within("#detailDrawerStart", "Talk")
        .shot("01-drawer")
        .click("#detailDrawerStart")
        .see("#storyScreen", 30000);
    again.see("The lamp room hums").see("Wren laughs").see(kFirstMoves.at(0)).see(kSecondMoves.at(0));
    again.idle(2000).shot("02-thread-back").gone("The storyteller", 0);
    const Outcome restarted = play(QStringLiteral("reopened"), again);
    EXPECT_PLAYED(restarted);
    EXPECT_EQ(m_modelCalls.size(), callsBefore) << qPrintable(restarted.modelCalls);
}

} // namespace story_scenario
