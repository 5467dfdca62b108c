#pragma once
// The sheet on which the person allows or refuses what an avatar's automation wants to
// do on a social platform (like, follow, comment, reply, repost, direct message): what
// and where, the post's context and the avatar's reason, the text the avatar wrote
// (at most 2,000 characters, counted as a person sees them), and the answer, sent
// straight to the action-required queue. A post opens in the application, through its
// platform's app link, or as its https address through the editor launcher's website
// check; any other address is never opened.

#include "features/approvals/sheets/decisions/interaction_sheet_rules.h"
#include "models/publishing/action_required_item.h"
#include "widgets/dialogs/dialog_host.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

namespace qm {

class InteractionApprovalSheetModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("opened by InteractionApprovalSheetModel::open")
    Q_PROPERTY(QString heading READ heading CONSTANT)
    Q_PROPERTY(QString subheading READ subheading CONSTANT)
    Q_PROPERTY(QString headerIcon READ headerIcon CONSTANT)
    // The "Going to" chips: "id" ("avatar", "post", "conversation"), "icon", "brand", "label".
    Q_PROPERTY(QVariantList chips READ chips CONSTANT)
    Q_PROPERTY(QString postContext READ postContext CONSTANT)
    Q_PROPERTY(QString reason READ reason CONSTANT)
    Q_PROPERTY(bool editable READ editable CONSTANT)
    Q_PROPERTY(QString textLabel READ textLabel CONSTANT)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY changed)
    Q_PROPERTY(int maxLength READ maxLength CONSTANT)
    // "12/2000".
    Q_PROPERTY(QString counter READ counter NOTIFY changed)
    Q_PROPERTY(bool canTalk READ canTalk CONSTANT)
    Q_PROPERTY(QString summary READ summary CONSTANT)
    Q_PROPERTY(bool external READ external CONSTANT)
    Q_PROPERTY(bool canCopy READ canCopy NOTIFY changed)
    Q_PROPERTY(QString copyLabel READ copyLabel CONSTANT)
    Q_PROPERTY(QString openLabel READ openLabel CONSTANT)
    Q_PROPERTY(QString openIcon READ openIcon CONSTANT)
    Q_PROPERTY(bool openIconBrand READ openIconBrand CONSTANT)
    Q_PROPERTY(QString notice READ notice CONSTANT)
    Q_PROPERTY(QString accountLine READ accountLine CONSTANT)
    Q_PROPERTY(QString approveLabel READ approveLabel NOTIFY changed)
    Q_PROPERTY(QString rejectLabel READ rejectLabel CONSTANT)
    Q_PROPERTY(bool submitting READ submitting NOTIFY changed)

public:
    explicit InteractionApprovalSheetModel(ActionRequiredItem item, QObject *parent = nullptr);

    static DialogRoute *open(const ActionRequiredItem &item, QQuickItem *place = nullptr);
    static QCoro::Task<void> show(ActionRequiredItem item, QQuickItem *place = nullptr);

    QString heading() const { return m_type.heading; }
    QString subheading() const { return InteractionSheetRules::subheading(m_item); }
    QString headerIcon() const { return m_type.icon; }
    QVariantList chips() const;
    QString postContext() const { return m_item.config.postContentPreview.value_or(QString()); }
    QString reason() const { return m_item.config.interactionReason.value_or(QString()); }
    bool editable() const { return m_type.editable; }
    QString textLabel() const { return m_type.textLabel; }
    QString text() const { return m_text; }
    // Keeps at most the first 2,000 characters.
    void setText(const QString &text);
    int maxLength() const { return InteractionSheetRules::kTextLimit; }
    QString counter() const;
    bool canTalk() const { return m_type.editable && !m_item.eventId.trimmed().isEmpty(); }
    QString summary() const { return InteractionSheetRules::summary(m_item); }
    bool external() const { return InteractionSheetRules::isExternalPlatform(platform()); }
    bool canCopy() const { return m_type.editable && !m_submitting && !m_text.trimmed().isEmpty(); }
    QString copyLabel() const { return InteractionSheetRules::copyLabel(m_type.copyNoun); }
    QString openLabel() const { return InteractionSheetRules::openLabel(platform()); }
    QString openIcon() const { return InteractionSheetRules::platformIcon(platform()); }
    bool openIconBrand() const { return InteractionSheetRules::platformIconIsBrand(platform()); }
    QString notice() const { return InteractionSheetRules::externalNotice(InteractionSheetRules::typeOf(m_item)); }
    QString accountLine() const { return InteractionSheetRules::accountLine(m_item.avatarName); }
    QString approveLabel() const;
    QString rejectLabel() const { return external() ? QStringLiteral("Dismiss") : QStringLiteral("Reject"); }
    bool submitting() const { return m_submitting; }

    Q_INVOKABLE void approve();
    Q_INVOKABLE void reject();
    Q_INVOKABLE void copyText();
    Q_INVOKABLE void openChip(const QString &id);
    Q_INVOKABLE void openPostButton();
    Q_INVOKABLE void talkAbout();
    Q_INVOKABLE void close();
    void setRoute(DialogRoute *route) { m_route = route; }

    // Sends the answer (nothing while one is on its way).
    QCoro::Task<void> respond(bool approve);
    // Opens the post: in the application for the own feed, else its app link or its
    // https address; the "Post" notice when nothing took it.
    static QCoro::Task<void> openPost(QString postId, QString preview, QString address, QString platform);

Q_SIGNALS:
    void changed();

private:
    QString platform() const { return m_item.config.interactionPlatform.value_or(QString()); }
    bool shown() const { return m_route && m_route->isOpen(); }

    ActionRequiredItem m_item;
    InteractionType m_type;
    QString m_text;
    bool m_submitting = false;
    QPointer<DialogRoute> m_route;
};

} // namespace qm
