#pragma once
// The sheet on which the person reviews a journal entry the agent drafted for them:
// which avatar wrote it, the entry's text to edit in place, "Approve Entry" and
// "Reject". The answer goes through the agent chat (ApprovalSheetHooks::respondInChat);
// the backend saves and analyses an approved entry. The sheet says "Entry saved to your
// journal with AI analysis!" only when the answer confirms both (its action result
// names the saved entry and carries its analysis); any other accepted answer shows the
// answer's own message.

#include "features/approvals/sheets/approval_sheet_hooks.h"
#include "models/publishing/action_required_item.h"
#include "widgets/dialogs/dialog_host.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

namespace qm {

struct JournalSheetOutcome {
    QString title;
    QString message;
    QString tone; // "success", "neutral" or "failure"
    bool operator==(const JournalSheetOutcome &) const = default;
};

class JournalEntrySheetModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("opened by JournalEntrySheetModel::open")
    Q_PROPERTY(QString avatarName READ avatarName CONSTANT)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY changed)
    Q_PROPERTY(bool editing READ editing WRITE setEditing NOTIFY changed)
    Q_PROPERTY(bool submitting READ submitting NOTIFY changed)

public:
    static constexpr const char *kSavedWithAnalysis = "Entry saved to your journal with AI analysis!";
    // How long after the field gains focus the body scrolls to its end.
    static constexpr int kScrollDelayMs = 350;

    explicit JournalEntrySheetModel(ActionRequiredItem item, QObject *parent = nullptr);

    static DialogRoute *open(const ActionRequiredItem &item, QQuickItem *place = nullptr);
    static QCoro::Task<void> show(ActionRequiredItem item, QQuickItem *place = nullptr);

    // The text shown at first: the description, else the body.
    static QString entryContent(const ActionRequiredItem &item);
    // Whether an accepted approval's action result confirms that the entry was saved to
    // the journal ("journal_entry_id", also "entry_id" or "entryId", not blank) and
    // analysed ("analysis" a non-empty map, or "analyzed" true).
    static bool confirmsSavedWithAnalysis(const QVariantMap &actionResult);
    static JournalSheetOutcome outcome(const QString &decision, const SheetAnswerResult &answer);

    QString avatarName() const;
    QString text() const { return m_text; }
    void setText(const QString &text);
    bool editing() const { return m_editing; }
    void setEditing(bool editing);
    bool submitting() const { return m_submitting; }

    Q_INVOKABLE void approve();
    Q_INVOKABLE void reject();
    Q_INVOKABLE void close();
    // Takes the focus from the entry's field (the view drops it on keyboardDismissed).
    Q_INVOKABLE void dismissKeyboard();
    void setRoute(DialogRoute *route) { m_route = route; }

    QCoro::Task<void> handleDecision(QString decision);

Q_SIGNALS:
    void changed();
    void keyboardDismissed();
    // The field gained focus 350 ms ago while the sheet is shown: scroll to the end.
    void scrollToEndRequested();

private:
    bool shown() const { return m_route && m_route->isOpen(); }

    ActionRequiredItem m_item;
    QString m_text;
    bool m_editing = false;
    bool m_submitting = false;
    QPointer<DialogRoute> m_route;
};

} // namespace qm
