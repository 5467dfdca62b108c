#pragma once
// The state and rules of the card editor sheet (LoopEditorSheet.qml): a new card when
// `cardId` is empty, else the card of that id among the controller's cards, read once
// when the sheet opens (later changes of the stored card are not taken in).
//
// The sheet writes through the activity controller: `LoopsController::create` for a new
// card, `LoopsController::edit` for an opened one, `LoopsController::drop` for "Drop".
// A save refuses a title over 280 characters (after trimming) and a detail over 2,000
// (as typed), both counted in UTF-16 units; a failed save or drop shows the failure's
// own text on the error line (a full disk as "Not saved: the disk is full. Make room and
// save again."), and the sheet stays open with the input as it was.
// `closeRequested` tells the sheet to close (after a save or a drop that worked).
//
// The due time is local; the quick times are worked out from the process clock each
// time they are read. The assignee list and the avatar chips follow the assignee
// directory live.

#include "features/loops/model/loop.h"

#include <QDateTime>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace qm {

class LoopsController;

// The card kinds of the editor's chips, in their order.
struct LoopKinds {
    struct Kind {
        const char *key;
        const char *label;
        const char *tooltip;
    };
    static const QList<Kind> &all();
    // The label of a kind key; "Think" for any other key.
    static QString label(const QString &key);
};

class LoopEditorModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The activity controller (a LoopsController); the sheet does nothing without one.
    Q_PROPERTY(QObject *controller READ controller WRITE setController NOTIFY openedChanged)
    // The card to edit, by id; empty for a new card.
    Q_PROPERTY(QString cardId READ cardId WRITE setCardId NOTIFY openedChanged)
    Q_PROPERTY(bool editMode READ editMode NOTIFY openedChanged)
    // The title field takes the keyboard focus when the sheet opens (a new card).
    Q_PROPERTY(bool focusTitle READ focusTitle NOTIFY openedChanged)

    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY stateChanged)
    Q_PROPERTY(QString detail READ detail WRITE setDetail NOTIFY stateChanged)

    // "When": the quick-time chips ({"label", "selected"}), the date and time buttons.
    Q_PROPERTY(QVariantList quickTimes READ quickTimes NOTIFY stateChanged)
    Q_PROPERTY(bool hasDue READ hasDue NOTIFY stateChanged)
    Q_PROPERTY(bool hasTime READ hasTime NOTIFY stateChanged)
    Q_PROPERTY(QString dateLabel READ dateLabel NOTIFY stateChanged)
    Q_PROPERTY(QString timeLabel READ timeLabel NOTIFY stateChanged)
    // Where the date picker opens (the due date, else today; month 1 to 12) and the
    // months it offers, as year * 12 + month - 1.
    Q_PROPERTY(int pickerYear READ pickerYear NOTIFY stateChanged)
    Q_PROPERTY(int pickerMonth READ pickerMonth NOTIFY stateChanged)
    Q_PROPERTY(int pickerDay READ pickerDay NOTIFY stateChanged)
    Q_PROPERTY(int firstPickerMonth READ firstPickerMonth NOTIFY stateChanged)
    Q_PROPERTY(int lastPickerMonth READ lastPickerMonth NOTIFY stateChanged)
    // Where the time picker opens: the due time with a time of day, else 9:00 AM.
    Q_PROPERTY(int pickerHour12 READ pickerHour12 NOTIFY stateChanged)
    Q_PROPERTY(int pickerMinute READ pickerMinute NOTIFY stateChanged)
    Q_PROPERTY(bool pickerPm READ pickerPm NOTIFY stateChanged)

    // "Repeat": the chips ({"key", "label", "selected"}) and, while weekly, the weekday
    // cells ({"day", "letter", "selected"}).
    Q_PROPERTY(QString repeat READ repeat NOTIFY stateChanged)
    Q_PROPERTY(QVariantList repeatChips READ repeatChips NOTIFY stateChanged)
    Q_PROPERTY(bool showWeekdays READ showWeekdays NOTIFY stateChanged)
    Q_PROPERTY(QVariantList weekdayCells READ weekdayCells NOTIFY stateChanged)

    // "Kind": the chips ({"key", "label", "tooltip", "selected"}).
    Q_PROPERTY(QString kind READ kind NOTIFY stateChanged)
    Q_PROPERTY(QVariantList kindChips READ kindChips NOTIFY stateChanged)

    // "Assigned to": the drop-down's entries ({"value", "label"}) and the chosen one
    // ("__me__" for the person).
    Q_PROPERTY(QString assignee READ assignee NOTIFY stateChanged)
    Q_PROPERTY(QVariantList assigneeEntries READ assigneeEntries NOTIFY stateChanged)
    Q_PROPERTY(QStringList assigneeLabels READ assigneeLabels NOTIFY stateChanged)
    Q_PROPERTY(int assigneeIndex READ assigneeIndex NOTIFY stateChanged)
    Q_PROPERTY(QStringList jobFacts READ jobFacts NOTIFY openedChanged)

    // "For avatars": one chip per avatar of the person ({"id", "name", "selected"}).
    Q_PROPERTY(QVariantList avatarChips READ avatarChips NOTIFY stateChanged)
    Q_PROPERTY(QStringList chosenAvatars READ chosenAvatars NOTIFY stateChanged)

    // The status strip of an opened card with a run: its line (empty: no strip), its
    // icon glyph and its tone ("failed", "needs", "accent").
    Q_PROPERTY(QString statusLine READ statusLine NOTIFY openedChanged)
    Q_PROPERTY(QString statusIcon READ statusIcon NOTIFY openedChanged)
    Q_PROPERTY(QString statusTone READ statusTone NOTIFY openedChanged)
    // "Added by your companion, from your journal" and the like; empty for none.
    Q_PROPERTY(QString provenance READ provenance NOTIFY openedChanged)

    Q_PROPERTY(bool saving READ saving NOTIFY stateChanged)
    // A save or a drop is under way: the acting controls are disabled.
    Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
    Q_PROPERTY(QString error READ error NOTIFY stateChanged)
    Q_PROPERTY(QString primaryLabel READ primaryLabel NOTIFY stateChanged)
    // The height the on-screen keyboard takes while it shows (0 without one).
    Q_PROPERTY(qreal keyboardHeight READ keyboardHeight NOTIFY keyboardChanged)

public:
    static constexpr int kTitleLimit = 280;
    static constexpr int kDetailLimit = 2000;

    explicit LoopEditorModel(QObject *parent = nullptr);
    ~LoopEditorModel() override;

    QObject *controller() const;
    void setController(QObject *controller);
    QString cardId() const { return m_cardId; }
    void setCardId(const QString &cardId);
    bool editMode() const { return m_card.has_value(); }
    bool focusTitle() const { return !editMode(); }
    // The card as it was opened.
    const std::optional<Loop> &card() const { return m_card; }

    QString title() const { return m_title; }
    void setTitle(const QString &title);
    QString detail() const { return m_detail; }
    void setDetail(const QString &detail);

    // The quick times' values at `now` (local): "Later today", "Tonight", "Tomorrow",
    // "Next week", and none for "No date".
    static QList<std::optional<QDateTime>> quickTimeValues(const QDateTime &now);
    QVariantList quickTimes() const;
    const std::optional<QDateTime> &due() const { return m_due; }
    bool hasDue() const { return m_due.has_value(); }
    bool hasTime() const { return m_hasTime; }
    QString dateLabel() const;
    QString timeLabel() const;
    int pickerYear() const { return pickerStart().year(); }
    int pickerMonth() const { return pickerStart().month(); }
    int pickerDay() const { return pickerStart().day(); }
    int firstPickerMonth() const;
    int lastPickerMonth() const;
    int pickerHour12() const;
    int pickerMinute() const;
    bool pickerPm() const;

    QString repeat() const { return m_repeat; }
    QVariantList repeatChips() const;
    bool showWeekdays() const { return m_repeat == QLatin1String("weekly"); }
    QVariantList weekdayCells() const;
    const QList<qint64> &weekdays() const { return m_weekdays; }

    QString kind() const { return m_kind; }
    QVariantList kindChips() const;

    QString assignee() const;
    QVariantList assigneeEntries() const;
    QStringList assigneeLabels() const;
    int assigneeIndex() const;
    QStringList jobFacts() const;

    QVariantList avatarChips() const;
    QStringList chosenAvatars() const { return m_avatars; }

    QString statusLine() const;
    QString statusIcon() const;
    QString statusTone() const;
    QString provenance() const;

    bool saving() const { return m_saving; }
    bool busy() const { return m_saving || m_dropping; }
    QString error() const { return m_error; }
    QString primaryLabel() const;
    qreal keyboardHeight() const;

    // The quick-time chip at `index` (in the order of `quickTimes`).
    Q_INVOKABLE void chooseQuickTime(int index);
    // A date from the picker (month 1 to 12): the due time's clock time when it has
    // one, else 09:00; has-time stays as it was.
    Q_INVOKABLE void pickDate(int year, int month, int day);
    // Whether the picker offers the date (1 January of last year to 1 January five
    // years on).
    Q_INVOKABLE bool datePickable(int year, int month, int day) const;
    // A time from the picker, set on the due date (today without one); has-time on.
    Q_INVOKABLE void pickTime(int hour12, int minute, bool pm);
    Q_INVOKABLE void chooseRepeat(const QString &repeat);
    Q_INVOKABLE void toggleWeekday(int day);
    Q_INVOKABLE void chooseKind(const QString &kind);
    // "__me__" clears the assignee; nothing while busy.
    Q_INVOKABLE void chooseAssignee(const QString &value);
    // The drop-down's entry at `index`.
    Q_INVOKABLE void chooseAssigneeAt(int index);
    // Nothing while busy.
    Q_INVOKABLE void toggleAvatar(const QString &avatarId);
    // The primary button: checks the limits and saves; nothing for a blank title or
    // while a save or a drop runs.
    Q_INVOKABLE void save();
    // "Drop" (an opened card only; nothing while busy).
    Q_INVOKABLE void dropCard();
    // The sheet opens (again): its state is filled afresh from the card or the defaults.
    Q_INVOKABLE void reopen();
    // The sheet closed: work still under way finishes without touching the sheet.
    Q_INVOKABLE void dismiss();
    bool isOpen() const { return m_open; }
    // Raised at every filling, so that work of an earlier opening leaves the sheet alone.
    int opening() const { return m_opening; }
    // The end of a save or a drop: the failure's text, or empty when it worked.
    void finishSave(const QString &failure);
    void finishDrop(const QString &failure);

Q_SIGNALS:
    // The controller or the card changed, and the state was filled again.
    void openedChanged();
    // Any of the sheet's state changed.
    void stateChanged();
    // The sheet should close: a save or a drop worked.
    void closeRequested();
    void keyboardChanged();

private:
    void fill();
    void setError(const QString &error);
    QDate pickerStart() const;
    static QDateTime nowLocal();

    QPointer<LoopsController> m_controller;
    QString m_cardId;
    std::optional<Loop> m_card;
    QString m_title;
    QString m_detail;
    QString m_kind = QStringLiteral("reflect");
    std::optional<QDateTime> m_due;
    bool m_hasTime = false;
    QString m_repeat = QStringLiteral("none");
    QList<qint64> m_weekdays;
    QString m_assignee;
    QStringList m_avatars;
    bool m_saving = false;
    bool m_dropping = false;
    QString m_error;
    bool m_open = true;
    int m_opening = 0;
    QMetaObject::Connection m_directoryWatch;
};

} // namespace qm
