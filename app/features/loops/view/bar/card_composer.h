#pragma once
// The inline composer of a board column or an up-next section: what the person types
// becomes a card of that column, due or filed as a card dropped there would be. After
// each card the text empties and the composer stays open for the next; an empty text
// closes it. The chosen assignee stays for the next cards. The view is CardComposer.qml.
//
// A card that could not be created keeps its text, and the store's message shows in the
// composer until the person types or submits again.

#include "features/loops/model/board/boards.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class LoopsController;

class CardComposer : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(CardComposerModel)
    // The page's LoopsController.
    Q_PROPERTY(QObject *controller READ controllerObject WRITE setControllerObject NOTIFY controllerChanged)
    // The column the cards go into: one of the shown board's columns, or a built-in one.
    Q_PROPERTY(QString columnId READ columnId WRITE setColumnId NOTIFY columnIdChanged)
    // Who the next card is for; empty for the person.
    Q_PROPERTY(QString assignee READ assignee WRITE setAssignee NOTIFY assigneeChanged)
    // What is typed.
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    // A card is being created: the acting controls are disabled.
    Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
    // Why the last card could not be created; empty otherwise.
    Q_PROPERTY(QString error READ error NOTIFY stateChanged)

public:
    static constexpr const char *kNoColumn = "This column is no longer on the board.";
    static constexpr const char *kColumnTakesNoCards = "This column does not take new cards.";
    static constexpr const char *kCouldNotCreate = "Could not add the card. Please try again.";

    explicit CardComposer(QObject *parent = nullptr);
    ~CardComposer() override;

    QObject *controllerObject() const;
    void setControllerObject(QObject *controller);
    LoopsController *controller() const;
    void setController(LoopsController *controller);
    const QString &columnId() const { return m_columnId; }
    void setColumnId(const QString &columnId);
    const QString &assignee() const { return m_assignee; }
    void setAssignee(const QString &assignee);
    const QString &text() const { return m_text; }
    void setText(const QString &text);
    bool busy() const { return m_busy; }
    const QString &error() const { return m_error; }

    // The column of `columnId` among the controller's columns, else the built-in
    // columns; none when neither has it.
    std::optional<BoardColumn> column() const;

    // Creates the card of the typed text (see `submitNow`) without waiting for it.
    Q_INVOKABLE void submit();
    // Closes the composer.
    Q_INVOKABLE void close();
    // A key pressed in the field: Escape closes, Ctrl+Enter and Meta+Enter submit (true:
    // the key was used); anything else, Enter alone too, goes on to the field.
    Q_INVOKABLE bool key(int key, int modifiers);

    // Trims the text; closes for an empty one. Otherwise creates the card as a drop on
    // the column at the current local time asks, for the assignee (at once for an agent
    // in a "now" column), then clears the text (unless it was changed meanwhile) and
    // tells the view to take the focus again. Does nothing while a card is being created.
    QCoro::Task<void> submitNow();

Q_SIGNALS:
    void controllerChanged();
    void columnIdChanged();
    void assigneeChanged();
    void textChanged();
    void stateChanged();
    // A card was created: the field takes the focus again.
    void created();
    // The composer asks to be closed.
    void closed();

private:
    void setState(bool busy, const QString &error);
    static QCoro::Task<void> createCard(QPointer<CardComposer> self, QPointer<LoopsController> controller,
                                        QString assignee, BoardColumn column, QString title, QString typed);

    QPointer<LoopsController> m_controller;
    QString m_columnId;
    QString m_assignee;
    QString m_text;
    bool m_busy = false;
    QString m_error;
};

} // namespace qm
