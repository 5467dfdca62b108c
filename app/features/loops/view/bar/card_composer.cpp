#include "features/loops/view/bar/card_composer.h"

#include "core/failure_words.h"
#include "features/loops/controller/loops_controller.h"
#include "features/loops/model/board/board_layout.h"
#include "features/loops/model/time/activity_clock.h"
#include "foundation/async.h"

#include <exception>

namespace qm {

CardComposer::CardComposer(QObject *parent) : QObject(parent) {}

CardComposer::~CardComposer() = default;

QObject *CardComposer::controllerObject() const { return m_controller.data(); }

LoopsController *CardComposer::controller() const { return m_controller.data(); }

void CardComposer::setControllerObject(QObject *controller) {
    setController(qobject_cast<LoopsController *>(controller));
}

void CardComposer::setController(LoopsController *controller) {
    if (controller == m_controller)
        return;
    m_controller = controller;
    Q_EMIT controllerChanged();
}

void CardComposer::setColumnId(const QString &columnId) {
    if (columnId == m_columnId)
        return;
    m_columnId = columnId;
    Q_EMIT columnIdChanged();
}

void CardComposer::setAssignee(const QString &assignee) {
    if (assignee == m_assignee)
        return;
    m_assignee = assignee;
    Q_EMIT assigneeChanged();
}

void CardComposer::setText(const QString &text) {
    if (text == m_text)
        return;
    m_text = text;
    Q_EMIT textChanged();
    // Typing again puts the last failure away.
    if (!m_error.isEmpty())
        setState(m_busy, QString());
}

std::optional<BoardColumn> CardComposer::column() const {
    if (m_controller) {
        for (const BoardColumn &column : m_controller->columns())
            if (column.id == m_columnId)
                return column;
    }
    for (const BoardColumn &column : BoardColumn::defaults())
        if (column.id == m_columnId)
            return column;
    return std::nullopt;
}

void CardComposer::submit() { spawn(submitNow()); }

void CardComposer::close() { Q_EMIT closed(); }

bool CardComposer::key(int key, int modifiers) {
    if (key == Qt::Key_Escape) {
        close();
        return true;
    }
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    if (enter && (modifiers & (Qt::ControlModifier | Qt::MetaModifier))) {
        submit();
        return true;
    }
    return false;
}

void CardComposer::setState(bool busy, const QString &error) {
    if (busy == m_busy && error == m_error)
        return;
    m_busy = busy;
    m_error = error;
    Q_EMIT stateChanged();
}

QCoro::Task<void> CardComposer::submitNow() {
    if (m_busy)
        co_return;
    const QString title = m_text.trimmed();
    if (title.isEmpty()) {
        setState(false, QString());
        Q_EMIT closed();
        co_return;
    }
    if (!m_controller)
        co_return;
    const std::optional<BoardColumn> target = column();
    if (!target) {
        setState(false, QString::fromLatin1(kNoColumn));
        co_return;
    }
    auto creating = createCard(QPointer<CardComposer>(this), m_controller, m_assignee, *target, title, m_text);
    co_await std::move(creating);
}

QCoro::Task<void> CardComposer::createCard(QPointer<CardComposer> self, QPointer<LoopsController> controller,
                                           QString assignee, BoardColumn column, QString title, QString typed) {
    const BoardDrop drop = BoardLayout::dropAction(ActivityClock::now(), column);
    if (drop.refused || drop.markDone) {
        self->setState(false, QString::fromLatin1(kColumnTakesNoCards));
        co_return;
    }
    self->setState(true, QString());
    LoopsController::CreateOptions options;
    options.columnId = drop.columnId;
    options.startNowIfAgent = column.rule == QLatin1String("now");
    // On a full disk the card stays on the board, marked not saved, and the composer closes.
    options.keptOnAFullDisk = true;
    QString failure;
    try {
        auto creating = controller->create(assignee, drop.at, drop.hasTime, title, options);
        co_await std::move(creating);
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what()).trimmed().isEmpty() ? QString() : FailureWords::reasonOf(error);
        if (failure.isEmpty())
            failure = QString::fromLatin1(kCouldNotCreate);
    } catch (...) {
        failure = QString::fromLatin1(kCouldNotCreate);
    }
    if (!self)
        co_return;
    self->setState(false, failure);
    if (!failure.isEmpty())
        co_return;
    // What was typed while the card was being written stays.
    if (self->m_text == typed)
        self->setText(QString());
    Q_EMIT self->created();
}

} // namespace qm
