#pragma once
// Who can play a story, and saving a story's edits, with the person asked first when
// the backend says the story names real people from their life.
//
// StoryPeopleQuestion is the question's state for its dialog (StoryPeopleDialog.qml):
// ask() shows it and completes with the answer; answer() or dismiss() closes it (a
// dismissal counts as no). A question asked while another is open answers the older
// one no. The screen that owns it calls close() when it goes: an open question is
// answered no and nothing is asked again.
//
// applyStoryVisibility gives the flag now in force, or nothing when nothing changed
// (its failures end in one toast); saveStoryEdit runs a save that takes the
// confirm-people flag and gives whether it saved.

#include "features/story/story_records.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm::story {

class StoryPeopleQuestion : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the screen that asks")
    Q_PROPERTY(bool asking READ asking NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(QString keepLabel READ keepLabel NOTIFY changed)
    Q_PROPERTY(QString goLabel READ goLabel NOTIFY changed)

public:
    explicit StoryPeopleQuestion(QObject *parent = nullptr);
    ~StoryPeopleQuestion() override;

    bool asking() const { return m_pending != nullptr; }
    QString title() const { return m_title; }
    QString text() const { return m_text; }
    QString keepLabel() const;
    QString goLabel() const;
    bool closed() const { return m_closed; }

    // True only when the person confirms.
    QCoro::Task<bool> ask(QStringList people, bool editing);
    Q_INVOKABLE void answer(bool confirmed);
    Q_INVOKABLE void dismiss() { answer(false); }
    void close();

Q_SIGNALS:
    void changed();

private:
    struct Pending;
    std::shared_ptr<Pending> m_pending;
    QString m_title;
    QString m_text;
    bool m_editing = false;
    bool m_closed = false;
};

using StoryToast = std::function<void(const QString &)>;

// Asks whether to go on with a story that names people of the person's own life; true
// only when the person confirms ("Publish anyway", or "Save anyway" when editing).
QCoro::Task<bool> confirmPeople(StoryPeopleQuestion *question, QStringList people, bool editing = false);

// Sets who can play the story. When the backend says it names people and the
// question's screen is still there, the person is asked: "Publish anyway" publishes
// with their confirmation, anything else makes the story private.
QCoro::Task<std::optional<bool>> applyStoryVisibility(StoryPeopleQuestion *question, StoryToast toast, StoryKind kind,
                                                      QString entityId, bool isPublic);

// save(false); a refusal that names people is asked about (editing) and, once
// confirmed, saved again with save(true). A StoryEditError ends in a toast of its
// message and false; any other failure reaches the caller.
QCoro::Task<bool> saveStoryEdit(StoryPeopleQuestion *question, StoryToast toast,
                                std::function<QCoro::Task<void>(bool confirmPeople)> save);

} // namespace qm::story
