#pragma once
// StoryScreenController: what the story screen shows around one StoryController. The
// page hands in its arguments (character or scenario as a card map with "id",
// characterId, scenarioId, conversationId, fresh); begin() reads the kind and id from
// them (a character unless neither a character card nor characterId is given; the id
// from the character card, the scene card, characterId, scenarioId, in that order),
// creates the thread's controller, loads the card (and waits for a picture still being
// drawn: up to 6 reads, 8, 12, 20, 30 and 45 s apart) and opens the thread.
//
// QML reads: valid, isCharacter, story (the StoryController), title, picture,
// provenance, introText, composerHint, thread (rows for a list that starts at the
// bottom: a "live" row while a turn is written, the messages newest first ("kind"
// "message"), then an "older" row while older messages load and the "intro" row once
// none are left), messageRows, showIntro, showTryAgain, menuEntries, postRequest,
// threads / threadsHeading (after openThreads()), snack (with snackSerial, which
// changes on every snack).

#include "features/story/story_records.h"
#include "services/local/dictation/dictation_toggle.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {
struct CharacterCard;
struct ScenarioCard;
} // namespace qm

namespace qm::story {

class StoryController;

class StoryScreenController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantMap arguments READ arguments WRITE setArguments NOTIFY argumentsChanged)
    Q_PROPERTY(bool valid READ valid NOTIFY storyChanged)
    Q_PROPERTY(bool isCharacter READ isCharacter NOTIFY storyChanged)
    Q_PROPERTY(QString entityId READ entityId NOTIFY storyChanged)
    Q_PROPERTY(qm::story::StoryController *story READ story NOTIFY storyChanged)
    Q_PROPERTY(QString title READ title NOTIFY cardChanged)
    Q_PROPERTY(QString picture READ picture NOTIFY cardChanged)
    Q_PROPERTY(QString introText READ introText NOTIFY cardChanged)
    Q_PROPERTY(QString composerHint READ composerHint NOTIFY cardChanged)
    Q_PROPERTY(QString postRequest READ postRequest NOTIFY cardChanged)
    Q_PROPERTY(QString provenance READ provenance NOTIFY provenanceChanged)
    Q_PROPERTY(QVariantList thread READ thread NOTIFY threadChanged)
    Q_PROPERTY(bool showIntro READ showIntro NOTIFY threadChanged)
    Q_PROPERTY(bool showTryAgain READ showTryAgain NOTIFY noticeRowChanged)
    Q_PROPERTY(int messageRows READ messageRows NOTIFY threadChanged)
    Q_PROPERTY(QVariantList menuEntries READ menuEntries NOTIFY storyChanged)
    Q_PROPERTY(QVariantList threads READ threads NOTIFY threadsChanged)
    Q_PROPERTY(QString threadsHeading READ threadsHeading NOTIFY storyChanged)
    Q_PROPERTY(QString snack READ snack NOTIFY snackChanged)
    Q_PROPERTY(int snackSerial READ snackSerial NOTIFY snackChanged)
    Q_PROPERTY(QObject *composerField READ composerFieldObject CONSTANT)
    Q_PROPERTY(qm::DictationToggle *dictation READ dictation CONSTANT)

public:
    static constexpr int kPictureReads = 6;
    static constexpr const char *kSettingsFailed = "Could not save the settings. Try again.";

    // Hands a request in words to the agent chat (the desktop shell sets it).
    using AgentAsker = std::function<void(const QString &)>;

    explicit StoryScreenController(QObject *parent = nullptr);
    ~StoryScreenController() override;

    static void setAgentAsker(AgentAsker asker);
    // Hands request to the agent chat; without an asker (no desktop shell) it is dropped.
    static void askAgent(const QString &request);
    // The waits before the 2nd to 6th picture read, in ms.
    static const QList<qint64> &pictureWaits();
    // The kind and id the arguments open, or nothing when they name no usable id.
    struct Opening {
        StoryKind kind = StoryKind::character;
        QString id;
    };
    static std::optional<Opening> openingOf(const QVariantMap &arguments);

    QVariantMap arguments() const { return m_arguments; }
    void setArguments(const QVariantMap &arguments);

    bool valid() const { return m_story != nullptr; }
    bool isCharacter() const { return m_kind == StoryKind::character; }
    QString entityId() const { return m_id; }
    StoryController *story() const { return m_story; }
    QString title() const;
    QString picture() const;
    QString introText() const;
    QString composerHint() const;
    QString postRequest() const;
    QString provenance() const { return m_provenance; }
    QVariantList thread() const { return m_thread; }
    bool showIntro() const;
    bool showTryAgain() const;
    int messageRows() const;
    QVariantList menuEntries() const;
    QVariantList threads() const { return m_threads; }
    QString threadsHeading() const;
    QString snack() const { return m_snack; }
    int snackSerial() const { return m_snackSerial; }
    // The composer's text and caret, which dictation writes into, and its dictation
    // (failures come as snacks).
    TextEditingController *composerField() const { return m_composerField; }
    QObject *composerFieldObject() const;
    DictationToggle *dictation() const { return m_dictation; }

    // Starts the screen: the controller, the card and the thread, once, as soon as the
    // event loop turns (storyChanged tells).
    Q_INVOKABLE void begin();
    // Sends the trimmed text; false (and nothing sent) when it is blank or the thread
    // cannot act, so the composer keeps it. A sent text ends a running dictation
    // without its last words and empties the composer.
    Q_INVOKABLE bool send(const QString &text);
    Q_INVOKABLE bool pickMove(int index);
    Q_INVOKABLE bool unfold();
    // The move's text, for the composer (nothing is sent).
    Q_INVOKABLE QString moveText(int index) const;
    Q_INVOKABLE void retry(const QString &messageId);
    // "Try again" of the notice row: clears the notice, then lets the story unfold.
    Q_INVOKABLE void tryAgain();
    Q_INVOKABLE void closeNotice();
    Q_INVOKABLE void loadOlderNear(qreal distanceFromOldest);
    // Loads the thread's settings, then asks the view to show them (settingsRequested).
    Q_INVOKABLE void openSettings();
    Q_INVOKABLE void saveSettings(const QVariantMap &settings);
    // Loads the past threads, then threadsRequested.
    Q_INVOKABLE void openThreads();
    // The page arguments that open another thread of this story: a new one, or the
    // given one (nothing when it is the open thread).
    Q_INVOKABLE QVariantMap freshArguments() const;
    Q_INVOKABLE QVariantMap threadArguments(const QString &conversationId) const;
    // The menu's "post": hands the post request to the agent chat.
    Q_INVOKABLE void askAgent();
    Q_INVOKABLE void dispose();

    QCoro::Task<void> loadCard();
    QCoro::Task<void> waitForPicture();
    QCoro::Task<void> saveSettingsTask(StorySettings settings);
    QCoro::Task<void> settingsTask();
    QCoro::Task<void> threadsTask();

Q_SIGNALS:
    void argumentsChanged();
    void storyChanged();
    void cardChanged();
    void provenanceChanged();
    void threadChanged();
    void noticeRowChanged();
    void threadsChanged();
    void snackChanged();
    void settingsRequested(const QVariantMap &settings);
    void threadsRequested();

private:
    void start();
    void showSnack(const QString &text);
    void rebuildThread();
    QVariantMap baseArguments() const;
    std::optional<QString> creatorId() const;
    bool cardIsPublic() const;
    bool setCardFrom(const QVariantMap &map);

    QVariantMap m_arguments;
    TextEditingController *m_composerField = nullptr;
    DictationToggle *m_dictation = nullptr;
    StoryKind m_kind = StoryKind::character;
    QString m_id;
    StoryController *m_story = nullptr;
    std::unique_ptr<CharacterCard> m_character;
    std::unique_ptr<ScenarioCard> m_scenario;
    QString m_provenance;
    QVariantList m_thread;
    bool m_liveRow = false;
    QVariantList m_threads;
    QString m_snack;
    int m_snackSerial = 0;
    bool m_begun = false;
    bool m_disposed = false;
    std::shared_ptr<int> m_guard = std::make_shared<int>(0);
};

// The working copy of the story settings sheet: the journal switch, the intensity
// and the direction (at most 1,200 characters), and the settings it saves.
class StorySettingsDraft : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool life READ life WRITE setLife NOTIFY changed)
    Q_PROPERTY(QString intensity READ intensity WRITE setIntensity NOTIFY changed)
    Q_PROPERTY(QString direction READ direction WRITE setDirection NOTIFY changed)
    Q_PROPERTY(QString intensityDescription READ intensityDescription NOTIFY changed)
    Q_PROPERTY(QVariantList intensities READ intensities CONSTANT)
    Q_PROPERTY(int directionLength READ directionLength NOTIFY changed)
    Q_PROPERTY(int directionLimit READ directionLimit CONSTANT)

public:
    static constexpr int kDirectionLimit = 1200;
    explicit StorySettingsDraft(QObject *parent = nullptr) : QObject(parent) {}

    bool life() const { return m_life; }
    void setLife(bool life);
    QString intensity() const { return m_intensity; }
    void setIntensity(const QString &intensity);
    QString direction() const { return m_direction; }
    void setDirection(const QString &direction);
    QString intensityDescription() const;
    static QVariantList intensities();
    int directionLength() const;
    int directionLimit() const { return kDirectionLimit; }

    Q_INVOKABLE void reset(const QVariantMap &settings);
    // The settings to save: the switch, the intensity and the direction trimmed.
    Q_INVOKABLE QVariantMap saved() const;

Q_SIGNALS:
    void changed();

private:
    bool m_life = true;
    QString m_intensity = QStringLiteral("honest");
    QString m_direction;
};

} // namespace qm::story
