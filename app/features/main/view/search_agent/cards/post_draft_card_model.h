#pragma once
// The post draft card of the agent chat: the post's text in an editable field, kept in
// step with the draft document users/{uid}/social_post_drafts/{draftId} while the
// backend moves it through approval and posting; saving the edited text, sending the
// draft for approval (its sheet when the chat holds its pending item, else a request to
// the website), the published post's links and the copy of the text.
//
// Links of the published post come from the stored draft: only an http or https
// address with a host becomes a button, and it opens through the editor launcher.

#include "models/publishing/action_required_item.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

namespace platform {
class ListenerRegistration;
}

struct PostDraftCardHooks {
    // The chat's pending action-required item that reviews the draft, if any.
    std::function<std::optional<ActionRequiredItem>(const QString &draftId)> pendingItemFor;
    // Opens the approval sheet of the item; completes when it closes. Default: the router.
    std::function<QCoro::Task<void>(ActionRequiredItem item)> openSheet;
    // Default: the Activity board.
    std::function<void()> openActivity;
    // Opens a post's address; true when opened. Default: the editor launcher.
    std::function<QCoro::Task<bool>(QUrl url)> openExternal;
    // A short message over the chat. Default: the program's snack bar.
    std::function<void(const QString &message)> toast;
};

class PostDraftCardModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the chat for a post draft")

    Q_PROPERTY(QString draftId READ draftId CONSTANT)
    Q_PROPERTY(QString headerTitle READ headerTitle NOTIFY changed)
    Q_PROPERTY(QString statusWord READ statusWord NOTIFY changed)
    // "error", "edited", "done", "waiting" or "muted".
    Q_PROPERTY(QString tone READ tone NOTIFY changed)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY changed)
    Q_PROPERTY(bool dirty READ dirty NOTIFY changed)
    Q_PROPERTY(bool posted READ posted NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    Q_PROPERTY(bool notConnected READ notConnected NOTIFY changed)
    Q_PROPERTY(QString outcomeLine READ outcomeLine NOTIFY changed)
    Q_PROPERTY(bool outcomeIsError READ outcomeIsError NOTIFY changed)
    // Each {"platform", "label", "url"}.
    Q_PROPERTY(QVariantList postLinks READ postLinks NOTIFY changed)
    Q_PROPERTY(bool showTryAgain READ showTryAgain NOTIFY changed)
    Q_PROPERTY(bool showCounter READ showCounter NOTIFY changed)
    Q_PROPERTY(QString counterText READ counterText NOTIFY changed)
    Q_PROPERTY(bool counterOver READ counterOver NOTIFY changed)
    Q_PROPERTY(bool showPostOrSchedule READ showPostOrSchedule NOTIFY changed)
    Q_PROPERTY(bool showApproveInActivity READ showApproveInActivity NOTIFY changed)

public:
    static constexpr const char *kView = "features/main/view/search_agent/cards/PostDraftCardView.qml";
    static constexpr int kXLimit = 280;
    // A toast of the card closes by itself after 3 s.
    static constexpr int kToastMs = 3000;

    PostDraftCardModel(QString draftId, QStringList platforms, QString caption, PostDraftCardHooks hooks = {},
                       QObject *parent = nullptr);
    ~PostDraftCardModel() override;

    QString draftId() const { return m_draftId; }
    QString headerTitle() const;
    QString statusWord() const;
    QString tone() const;
    QString text() const { return m_text; }
    void setText(const QString &text);
    bool dirty() const { return m_text.trimmed() != m_saved.trimmed(); }
    bool posted() const;
    bool saving() const { return m_saving; }
    bool notConnected() const { return !m_missing.isEmpty(); }
    QString outcomeLine() const { return m_outcome; }
    bool outcomeIsError() const;
    QVariantList postLinks() const;
    bool showTryAgain() const { return m_state == QLatin1String("partial"); }
    bool showCounter() const;
    QString counterText() const;
    bool counterOver() const;
    bool showPostOrSchedule() const;
    bool showApproveInActivity() const;
    QStringList platforms() const { return m_platforms; }
    QString recordState() const { return m_state; }

    Q_INVOKABLE void save();
    Q_INVOKABLE void sendForApproval();
    Q_INVOKABLE void openLink(const QString &url);
    Q_INVOKABLE void copyText();
    Q_INVOKABLE void openActivity();

    QCoro::Task<void> saveNow();
    QCoro::Task<void> sendForApprovalNow();
    // Takes one snapshot of the draft document (what the live listener does).
    void applyDraft(const QVariantMap &draft);

    // The sentence under the field for a draft: what went wrong, or what is happening.
    static QString outcomeLine(const QVariantMap &draft);
    static QString statusWord(const QString &state, bool saving, bool dirty, bool savedOnce);
    static QString toneOf(const QString &state, bool dirty, const QString &word);
    // Whether the chat slot shows the full card of the draft.
    static bool holdsCard(const QString &draftId, bool liveHoldsIt, const QList<QVariantList> &eventLists,
                          const QString &slotId);
    // Lower-cased, markup and quote marks blanked, white space collapsed, trimmed.
    static QString normalise(const QString &text);
    // Only an http or https address with a host opens as a post link.
    static bool isOpenablePostLink(const QString &address);

Q_SIGNALS:
    void changed();

private:
    void startListening();

    QString m_draftId;
    QString m_text;
    QString m_saved;
    QString m_title;
    QStringList m_platforms;
    QStringList m_missing;
    QString m_state;
    QString m_outcome;
    QList<QPair<QString, QString>> m_links;
    bool m_saving = false;
    bool m_savedOnce = false;
    bool m_gone = false;
    PostDraftCardHooks m_hooks;
    std::unique_ptr<platform::ListenerRegistration> m_listener;
};

} // namespace qm
