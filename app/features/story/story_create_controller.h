#pragma once
// StoryCreateController: the sheet in which the person makes a new character or scene.
// They describe it (idea chips, or an idea drawn from their journal: themes from the
// newest ten entries, one chosen, a description written for it), choose who can play
// it and create it through the backend; created() then carries the story screen's
// arguments for the new item. Failures and hints come as toast (with toastSerial).
//
// QML reads: kind, description (also written), isPublic (also written), creating,
// drawing (a journal step runs), drawingText, ideaChips, title, subtitle, hint,
// createLabel, whoText, topics (after journalIdeas(): maps with "name" and
// "description"), picture (the address of the person's own uploaded picture, sent
// with the creation), checkingPicture (an upload runs), pictureLabel, people (the
// question asked before a story naming real people is made public), toast,
// toastSerial.

#include "features/story/story_visibility.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

namespace qm::story {

class StoryCreateController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString kind READ kind WRITE setKind NOTIFY kindChanged)
    Q_PROPERTY(QString description READ description WRITE setDescription NOTIFY descriptionChanged)
    Q_PROPERTY(bool isPublic READ isPublic WRITE setPublic NOTIFY publicChanged)
    Q_PROPERTY(bool creating READ creating NOTIFY busyChanged)
    Q_PROPERTY(bool drawing READ drawing NOTIFY busyChanged)
    Q_PROPERTY(QString drawingText READ drawingText NOTIFY busyChanged)
    Q_PROPERTY(QStringList ideaChips READ ideaChips NOTIFY kindChanged)
    Q_PROPERTY(QString title READ title NOTIFY kindChanged)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY kindChanged)
    Q_PROPERTY(QString hint READ hint NOTIFY kindChanged)
    Q_PROPERTY(QString createLabel READ createLabel NOTIFY busyChanged)
    Q_PROPERTY(QString whoText READ whoText NOTIFY publicChanged)
    Q_PROPERTY(QVariantList topics READ topics NOTIFY topicsChanged)
    Q_PROPERTY(QString picture READ picture NOTIFY pictureChanged)
    Q_PROPERTY(bool checkingPicture READ checkingPicture NOTIFY pictureChanged)
    Q_PROPERTY(QString pictureLabel READ pictureLabel NOTIFY pictureChanged)
    Q_PROPERTY(qm::story::StoryPeopleQuestion *people READ people CONSTANT)
    Q_PROPERTY(QString toast READ toast NOTIFY toastChanged)
    Q_PROPERTY(int toastSerial READ toastSerial NOTIFY toastChanged)
    // "info", or "error" for a failed or empty answer from the backend.
    Q_PROPERTY(QString toastKind READ toastKind NOTIFY toastChanged)

public:
    static constexpr int kMinimumDescription = 20;
    static constexpr const char *kPictureFailed = "That picture could not be uploaded.";
    static constexpr int kJournalItems = 10;
    static constexpr int kTopicNameShown = 20;

    // The journal entries of the current avatar, newest first (tests hand in their own).
    using JournalSource = std::function<QCoro::Task<QVariantList>()>;
    static void setJournalSource(JournalSource source);

    explicit StoryCreateController(QObject *parent = nullptr);
    ~StoryCreateController() override;

    QString kind() const { return m_scene ? QStringLiteral("scenario") : QStringLiteral("character"); }
    void setKind(const QString &kind);
    QString description() const { return m_description; }
    void setDescription(const QString &description);
    bool isPublic() const { return m_public; }
    void setPublic(bool isPublic);
    bool creating() const { return m_creating; }
    bool drawing() const { return !m_drawingText.isEmpty(); }
    QString drawingText() const { return m_drawingText; }
    QStringList ideaChips() const;
    QString title() const;
    QString subtitle() const;
    QString hint() const;
    QString createLabel() const;
    QString whoText() const;
    QVariantList topics() const { return m_topics; }
    QString picture() const { return m_picture; }
    bool checkingPicture() const { return m_checkingPicture; }
    QString pictureLabel() const;
    StoryPeopleQuestion *people() const { return m_people; }
    QString toast() const { return m_toast; }
    int toastSerial() const { return m_toastSerial; }
    QString toastKind() const { return m_toastKind; }

    // The journal items sent to the backend: the ten newest entries as {"date",
    // "entry", "title"}; an unreadable entry is skipped.
    static QVariantList journalItems(const QVariantList &entries, const QDateTime &now);
    // One line from the user document: the rounded location, then the known answers.
    static QString preferencesText(const QVariantMap &userDoc);
    // The topics of a topics answer ("topics", else "suggestions"; texts become names).
    static QVariantList topicsOf(const QVariantMap &answer);
    // The line under "Creating …" for a topic name.
    static QString basedOn(const QString &topicName);

    Q_INVOKABLE void useChip(int index);
    Q_INVOKABLE void journalIdeas();
    Q_INVOKABLE void closeTopics();
    Q_INVOKABLE void generateFromTopic(int index);
    Q_INVOKABLE void create();
    // The person's own picture: picked (the picker belongs to place's window), then
    // uploaded; a failure keeps the earlier one.
    Q_INVOKABLE void pickPicture(QQuickItem *place);
    Q_INVOKABLE void removePicture();
    // The request that hands the design to the agent.
    Q_INVOKABLE QString agentRequest() const;
    // Sends that request to the agent chat (the sheet closes first).
    Q_INVOKABLE void designWithAgent();
    Q_INVOKABLE void close();

    QCoro::Task<void> journalTask();
    QCoro::Task<void> describeTask(QVariantMap topic);
    QCoro::Task<void> createTask();
    QCoro::Task<void> pictureTask(QPointer<QQuickItem> place);

Q_SIGNALS:
    void kindChanged();
    void descriptionChanged();
    void publicChanged();
    void busyChanged();
    void topicsChanged();
    void pictureChanged();
    void toastChanged();
    // The story screen's arguments for the item just made.
    void created(const QVariantMap &storyArguments);

private:
    QCoro::Task<QString> preferences();
    void showToast(const QString &text, bool error = false);
    void setDrawing(const QString &text);
    QString kindWord() const { return m_scene ? QStringLiteral("Scene") : QStringLiteral("Character"); }

    bool m_scene = false;
    QString m_description;
    bool m_public = false;
    bool m_creating = false;
    bool m_closed = false;
    QString m_drawingText;
    QVariantList m_journal;
    QVariantList m_topics;
    QString m_picture;
    bool m_checkingPicture = false;
    StoryPeopleQuestion *m_people = nullptr;
    QString m_toast;
    int m_toastSerial = 0;
    QString m_toastKind = QStringLiteral("info");
    std::shared_ptr<int> m_guard = std::make_shared<int>(0);
};

} // namespace qm::story
