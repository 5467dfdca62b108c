// A card's face: the decision without a directory (agents, the person, letters), the
// initial of a name, the avatar form, the decision over a signed-in person's avatars and
// photo on the embedded store (also while the avatars still load), and the face as the
// person sees it.
#include "features/loops/view/parts/activity_face.h"

#include "features/loops/model/board/assignees.h"
#include "foundation/services.h"
#include "parts_view_test.h"
#include "platform/documents/document_store.h"
#include "services/agent/profiles/agent_registry.h"

#include <QImage>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

using namespace qm;

namespace {

const QString kPerson = QString(QChar(FaceSpec::kPersonGlyph));
const QString kFilm = QString(QChar(FaceSpec::kFilmGlyph));
const QString kPicture = QString(QChar(FaceSpec::kPictureGlyph));
const QString kMusic = QString(QChar(FaceSpec::kMusicGlyph));
const QString kBoard = QString(QChar(FaceSpec::kBoardGlyph));
const QString kChat = QString(QChar(FaceSpec::kChatGlyph));

Loop card(const QVariantMap &fields) {
    QVariantMap data{{"text", "Make the trailer"}};
    data.insert(fields);
    return Loop::fromFirestore(QStringLiteral("lp_%1").arg(QString(32, QLatin1Char('a'))), data);
}

struct FaceCaseRow {
    const char *name;
    QVariantMap fields;
    FaceSpec expected;
};

class FaceWithoutDirectory : public ::testing::TestWithParam<FaceCaseRow> {};

TEST_P(FaceWithoutDirectory, DecidesTheFace) {
    EXPECT_EQ(FaceSpec::of(card(GetParam().fields), nullptr), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FaceWithoutDirectory,
    ::testing::Values(
        FaceCaseRow{"NothingIsMe", {}, {FaceCase::me, {}, "Me", kPerson, std::nullopt}},
        FaceCaseRow{
            "TheMeAssigneeIsNoAgent", {{"assignee", "__me__"}}, {FaceCase::me, {}, "Me", kPerson, std::nullopt}},
        FaceCaseRow{"StudioIsTheVideoAgent", {{"assignee", " studio "}}, {FaceCase::kind, {}, {}, kFilm, std::nullopt}},
        FaceCaseRow{"TheRunsAgentComesFirst",
                    {{"assignee", "image"}, {"run", QVariantMap{{"status", "running"}, {"agent_id", "board"}}}},
                    {FaceCase::kind, {}, {}, kBoard, std::nullopt}},
        FaceCaseRow{
            "AnyOtherAgentIsAChatBubble", {{"assignee", "helper"}}, {FaceCase::kind, {}, {}, kChat, std::nullopt}},
        FaceCaseRow{"AnMcpRunWithoutAgentIsAChatBubble",
                    {{"run", QVariantMap{{"status", "running"}, {"driver", "mcp"}}}},
                    {FaceCase::kind, {}, {}, kChat, std::nullopt}},
        // Without a directory no avatar is found, and a named avatar is no face of its own.
        FaceCaseRow{"AnUnresolvedAvatarFallsToTheAgent",
                    {{"avatar_id", "a1"}, {"assignee", "music"}},
                    {FaceCase::kind, {}, {}, kMusic, std::nullopt}}),
    [](const ::testing::TestParamInfo<FaceCaseRow> &info) { return std::string(info.param.name); });

TEST(FaceSpecTest, TheInitialIsTheFirstCharacterAsThePersonSeesIt) {
    EXPECT_EQ(FaceSpec::letter("  luna "), QStringLiteral("L"));
    EXPECT_EQ(FaceSpec::letter(""), QStringLiteral("?"));
    EXPECT_EQ(FaceSpec::letter(" \t "), QStringLiteral("?"));
    EXPECT_EQ(FaceSpec::letter(QString::fromUtf8("élodie")), QString::fromUtf8("É"));
    // An emoji of several code points (woman, joiner, rocket) stays whole.
    const QString astronaut = QString::fromUtf8("\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x9A\x80");
    EXPECT_EQ(FaceSpec::letter(astronaut + " Ada"), astronaut);
    // A letter with a combining accent is one character.
    EXPECT_EQ(FaceSpec::letter(QString::fromUtf8("e\xCC\x81va")), QString::fromUtf8("E\xCC\x81"));
}

TEST(FaceSpecTest, GlyphsByAgentAndTheAvatarForm) {
    EXPECT_EQ(FaceSpec::kindGlyph("Studio"), kFilm);
    EXPECT_EQ(FaceSpec::kindGlyph("VIDEO"), kFilm);
    EXPECT_EQ(FaceSpec::kindGlyph("image"), kPicture);
    EXPECT_EQ(FaceSpec::kindGlyph("music"), kMusic);
    EXPECT_EQ(FaceSpec::kindGlyph("board"), kBoard);
    EXPECT_EQ(FaceSpec::kindGlyph("primary"), kChat);
    EXPECT_EQ(FaceSpec::forAvatar("ghost", "", "", nullptr),
              (FaceSpec{FaceCase::kind, {}, {}, kPicture, std::nullopt}));
    EXPECT_EQ(FaceSpec::forAvatar("ghost", "", "music", nullptr),
              (FaceSpec{FaceCase::kind, {}, {}, kMusic, std::nullopt}));
    EXPECT_EQ(FaceSpec::forAvatar("", " Luna ", "video", nullptr),
              (FaceSpec{FaceCase::letter, {}, "Luna", kPerson, kFilm}));
}

// The person's avatars and photo on the embedded store, through the app's directory.
class FaceDirectoryTest : public test::PartsViewTest {
protected:
    FaceDirectoryTest() { awaitOptions = test::AwaitOptions{20000, 3600LL * 1000, 50}; }
    void SetUp() override {
        PartsViewTest::SetUp();
        ASSERT_TRUE(pictures.isValid());
        Services::instance().remove<AssigneeDirectory>({}, true);
        AgentRegistry::instance().reset();
        email = QStringLiteral("faces.%1@example.com").arg(test::currentTestName().toLower());
        uid = signIn(email);
    }
    void TearDown() override {
        Services::instance().remove<AssigneeDirectory>({}, true);
        AgentRegistry::instance().reset();
        signOutIfSignedIn();
        PartsViewTest::TearDown();
    }
    void put(const QString &path, const QVariantMap &data) {
        run(platform::Platform::instance().documents().set(platform::DocumentStore::doc(path), data));
    }
    // A picture file of one colour; its address.
    QString picture(const QString &name, QColor colour) {
        QImage image(64, 64, QImage::Format_RGB32);
        image.fill(colour);
        const QString path = pictures.filePath(name + ".png");
        image.save(path);
        return QUrl::fromLocalFile(path).toString();
    }
    bool pumpUntil(const std::function<bool()> &done) {
        for (int i = 0; i < 400 && !done(); ++i) {
            clock.advance(5);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return done();
    }
    AssigneeDirectory &loadedDirectory() {
        AssigneeDirectory &directory = AssigneeDirectory::to();
        EXPECT_TRUE(pumpUntil([&] { return directory.loaded(); }));
        return directory;
    }

    QTemporaryDir pictures;
    QString email;
    QString uid;
};

TEST_F(FaceDirectoryTest, AvatarsPicturesBadgesAndThePersonsPhoto) {
    const QString maxPicture = picture("max", Qt::red);
    put("users/" + uid + "/avatars/a1", {{"name", "Max"}, {"imageUrl", " " + maxPicture + " "}});
    put("users/" + uid + "/avatars/l1", {{"name", "Luna"}});
    AssigneeDirectory &directory = loadedDirectory();
    ASSERT_EQ(directory.avatars().size(), 2);

    // A known avatar with a picture, worked on by the music agent.
    EXPECT_EQ(
        FaceSpec::of(card({{"avatar_id", "a1"}, {"run", QVariantMap{{"status", "running"}, {"agent_id", "music"}}}}),
                     &directory),
        (FaceSpec{FaceCase::avatar, maxPicture, "Max", kPerson, kMusic}));
    // An avatar as the assignee is that avatar's face, never a kind face.
    EXPECT_EQ(FaceSpec::of(card({{"assignee", "l1"}}), &directory),
              (FaceSpec{FaceCase::letter, {}, "Luna", kPerson, std::nullopt}));
    // An avatar named in the context, the agent beside it as the badge.
    EXPECT_EQ(FaceSpec::of(card({{"assignee", "board"},
                                 {"context", QVariantMap{{"avatars", QVariantList{QVariantMap{{"id", "l1"}}}}}}}),
                           &directory),
              (FaceSpec{FaceCase::letter, {}, "Luna", kPerson, kBoard}));
    // The video agent is named by the directory.
    EXPECT_EQ(FaceSpec::of(card({{"assignee", "studio"}}), &directory),
              (FaceSpec{FaceCase::kind, {}, "Video agent", kFilm, std::nullopt}));
    EXPECT_EQ(FaceSpec::forAvatar(" a1 ", "Other", "image", &directory),
              (FaceSpec{FaceCase::avatar, maxPicture, "Max", kPerson, kPicture}));
    EXPECT_EQ(FaceSpec::forAvatar("ghost", "Ghost", "", &directory),
              (FaceSpec{FaceCase::letter, {}, "Ghost", kPerson, std::nullopt}));

    // The person's photo once the directory knows it.
    EXPECT_EQ(FaceSpec::of(card({}), &directory).image, QString());
    const QString me = picture("me", Qt::blue);
    put("users/" + uid, {{"currentAvatar", QVariantMap{{"image_url", me}}}});
    ASSERT_TRUE(pumpUntil([&] { return !directory.mePhoto().isEmpty(); }));
    EXPECT_EQ(FaceSpec::of(card({}), &directory), (FaceSpec{FaceCase::me, me, "Me", kPerson, std::nullopt}));
}

TEST_F(FaceDirectoryTest, TheFaceImprovesAsTheAvatarsLoad) {
    const QString maxPicture = picture("max", Qt::red);
    put("users/" + uid + "/avatars/a1", {{"name", "Max"}, {"imageUrl", maxPicture}});
    // The directory knows no avatars while nobody is signed in; signing in loads them.
    run(platform::Platform::instance().auth().signOut());
    ActivityFaceModel face;
    AssigneeDirectory &directory = AssigneeDirectory::to();
    ASSERT_FALSE(directory.loaded());
    face.setCard(ActivityFaceModel::cardMap(
        card({{"avatar_id", "a1"},
              {"context", QVariantMap{{"avatars", QVariantList{QVariantMap{{"id", "a1"}, {"name", "Maxi"}}}}}}})));
    // Still loading: the context's name as a letter.
    EXPECT_EQ(face.faceCase(), "letter");
    EXPECT_EQ(face.name(), "Maxi");
    EXPECT_EQ(face.letter(), "M");
    EXPECT_EQ(signIn(email), uid);
    ASSERT_TRUE(pumpUntil([&] { return directory.loaded(); }));
    EXPECT_EQ(face.faceCase(), "avatar");
    EXPECT_EQ(face.image(), maxPicture);
    EXPECT_EQ(face.name(), "Max");
    EXPECT_EQ(face.badge(), QString());
}

TEST_F(FaceDirectoryTest, TheFacesAsThePersonSeesThem) {
    const QString maxPicture = picture("max", QColor(0xE0, 0x40, 0x40));
    put("users/" + uid + "/avatars/a1", {{"name", "Max"}, {"imageUrl", maxPicture}});
    put("users/" + uid + "/avatars/l1", {{"name", "luna"}});
    put("users/" + uid + "/avatars/b1", {{"name", "Broken"}, {"imageUrl", "file:///nowhere/broken.png"}});
    loadedDirectory();
    harness.setContextProperty(
        "cards",
        QVariantList{ActivityFaceModel::cardMap(card(
                         {{"avatar_id", "a1"}, {"run", QVariantMap{{"status", "running"}, {"agent_id", "music"}}}})),
                     ActivityFaceModel::cardMap(card({{"assignee", "l1"}})),
                     ActivityFaceModel::cardMap(card({{"assignee", "studio"}})), ActivityFaceModel::cardMap(card({})),
                     ActivityFaceModel::cardMap(card({{"avatar_id", "b1"}}))});
    show(R"(
    Row {
        x: 16; y: 16; spacing: 14
        Repeater {
            model: cards
            ActivityFace {
                required property var modelData
                required property int index
                objectName: "face" + index
                card: modelData
            }
        }
        ActivityFace { objectName: "faceAvatar"; avatarName: "Zoe"; sourceAgent: "image"; ringColor: AppTheme.scaffoldBackground }
    }
)",
         QSize(340, 80));
    auto inFace = [&](int index, const QString &name) -> QQuickItem * {
        const QString face = index < 0 ? QStringLiteral("faceAvatar") : QStringLiteral("face%1").arg(index);
        // The picture sits in a loader of its own within the face.
        for (QQuickItem *item : harness.findAll(name))
            for (QQuickItem *up = item->parentItem(); up; up = up->parentItem())
                if (up->objectName() == face)
                    return item;
        return nullptr;
    };
    auto shown = [&](int index, const QString &name) {
        QQuickItem *item = inFace(index, name);
        return item && test::QmlHarness::isEffectivelyVisible(item);
    };
    ASSERT_TRUE(harness.waitUntil([&] { return shown(0, "activityFacePicture"); }));
    ASSERT_TRUE(harness.waitForRendering());

    QQuickItem *first = harness.find("face0");
    EXPECT_EQ(first->width(), 38);
    EXPECT_EQ(first->height(), 38);
    // The avatar's picture with the music badge, 18 wide, 3 beyond the lower right corner.
    EXPECT_FALSE(shown(0, "activityFaceLetter"));
    EXPECT_FALSE(shown(0, "activityFaceGlyph"));
    QQuickItem *badge = inFace(0, "activityFaceBadge");
    ASSERT_TRUE(shown(0, "activityFaceBadge"));
    EXPECT_EQ(badge->width(), 18);
    EXPECT_EQ(badge->x() + badge->width(), 38 + 3);
    EXPECT_EQ(badge->y() + badge->height(), 38 + 3);
    EXPECT_EQ(badge->property("color").value<QColor>().rgba(), AppThemeService::instance().cardColor().rgba());
    // The picture, decoded at the face's size, is cut to the circle by a painted path
    // (the round faces' test looks at its pixels).
    QQuickItem *source = inFace(0, "activityFacePicture");
    EXPECT_EQ(source->property("status").toInt(), 1); // Image.Ready
    EXPECT_EQ(source->property("sourceWidth").toInt(), 38);
    EXPECT_EQ(source->property("sourceHeight").toInt(), 38);
    EXPECT_EQ(source->property("source").toUrl().toString(), maxPicture);

    // An avatar without a picture: its initial in bold at 0.42 of the face.
    ASSERT_TRUE(shown(1, "activityFaceLetter"));
    QQuickItem *letter = inFace(1, "activityFaceLetter");
    EXPECT_EQ(letter->property("text").toString(), "L");
    const QFont font = letter->property("font").value<QFont>();
    EXPECT_DOUBLE_EQ(font.pointSizeF(), 38 * 0.42 * 72 / 96); // 15.96 px, not rounded to whole pixels
    EXPECT_EQ(font.weight(), QFont::Bold);
    EXPECT_FALSE(shown(1, "activityFaceBadge"));
    // The video agent's film on the accent wash, in the accent ink.
    ASSERT_TRUE(shown(2, "activityFaceGlyph"));
    EXPECT_EQ(inFace(2, "activityFaceGlyph")->property("text").toString(), kFilm);
    EXPECT_EQ(inFace(2, "activityFaceGlyph")->property("color").value<QColor>().rgba(),
              AppThemeService::instance().accentInk().rgba());
    // The person without a photo: the person glyph in the secondary text colour.
    ASSERT_TRUE(shown(3, "activityFaceGlyph"));
    EXPECT_EQ(inFace(3, "activityFaceGlyph")->property("text").toString(), kPerson);
    EXPECT_EQ(inFace(3, "activityFaceGlyph")->property("color").value<QColor>().rgba(),
              AppThemeService::instance().textSecondary().rgba());
    // A picture that fails to load shows the avatar's initial in its place (Qt says
    // that it could not open the file, and nothing else).
    ASSERT_TRUE(harness.waitUntil([&] { return shown(4, "activityFaceLetter"); }));
    EXPECT_EQ(inFace(4, "activityFaceLetter")->property("text").toString(), "B");
    EXPECT_FALSE(shown(4, "activityFacePicture"));
    const QStringList warnings = harness.warnings();
    ASSERT_EQ(warnings.size(), 1) << warnings.join("\n").toStdString();
    EXPECT_TRUE(warnings.at(0).contains("Cannot open: file:///nowhere/broken.png")) << warnings.at(0).toStdString();
    // An avatar face by name with its agent's badge in the given ring colour.
    EXPECT_EQ(inFace(-1, "activityFaceLetter")->property("text").toString(), "Z");
    EXPECT_EQ(inFace(-1, "activityFaceBadge")->property("color").value<QColor>().rgba(),
              AppThemeService::instance().scaffoldBackground().rgba());

    test::shootLightAndDark(harness, "activity-faces", &clock);
    EXPECT_EQ(harness.warnings().size(), 1) << harness.warnings().join("\n").toStdString();
}

} // namespace
