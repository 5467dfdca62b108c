#pragma once
// The state of ActivityContextInfo.qml and PlanRow.qml. `ActivityContextInfoModel`
// reads one card (by id through the activity controller, or as a stored card map) and
// gives what the view shows of where it comes from and whom it concerns: the context
// lines, the plan row and the labels of `ActivityContextInfo::labels`. It follows the
// controller's cards and, once registered, the assignee directory's avatars.
// `PlanRowModel` is the row for the plan a card was made from: its line and, when the
// context names the plan's board and sheet, the button that opens the plan in the
// browser (a snack bar says so when the browser does not open).

#include "features/loops/model/loop.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class LoopsController;

class PlanRowModel : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(PlanRowModel)
    // The card's display context.
    Q_PROPERTY(QVariantMap context READ context WRITE setContext NOTIFY changed)
    // "From your season plan: Ep 3 · …"; empty when the context names no plan row.
    Q_PROPERTY(QString line READ line NOTIFY changed)
    // The plan's address on the website; empty without a board id or a sheet id.
    Q_PROPERTY(QString url READ urlText NOTIFY changed)
    Q_PROPERTY(bool hasUrl READ hasUrl NOTIFY changed)
    Q_PROPERTY(QString buttonLabel READ buttonLabel CONSTANT)
    Q_PROPERTY(QString tooltip READ tooltip CONSTANT)

public:
    static constexpr const char *kButtonLabel = "Open plan";
    static constexpr const char *kTooltip = "Opens the plan in your browser. Edit it there.";
    static constexpr const char *kOpenFailed = "Could not open the browser.";
    static constexpr int kOpenFailedMs = 4000;

    explicit PlanRowModel(QObject *parent = nullptr);

    const QVariantMap &context() const { return m_context; }
    void setContext(const QVariantMap &context);
    const QString &line() const { return m_line; }
    QString urlText() const { return m_url ? m_url->toString() : QString(); }
    bool hasUrl() const { return m_url.has_value(); }
    QString buttonLabel() const { return QString::fromLatin1(kButtonLabel); }
    QString tooltip() const { return QString::fromLatin1(kTooltip); }

    // The context's "plan_board_id" and "plan_sheet_id" as text.
    static QString boardIdOf(const QVariantMap &context);
    static QString sheetIdOf(const QVariantMap &context);
    // The plan's address of a context; none when either id is empty.
    static std::optional<QUrl> urlOf(const QVariantMap &context);
    // Opens the plan of a context in the default browser; when that fails and `shownBy`
    // is still there (its row is still shown), the snack bar "Could not open the
    // browser." shows for 4 s. Whether it opened.
    static QCoro::Task<bool> open(QVariantMap context, QPointer<QObject> shownBy);

    // Opens the plan (nothing without an address).
    Q_INVOKABLE void openPlan();

Q_SIGNALS:
    void changed();
    // The plan did not open; the message shown.
    void openFailed(const QString &message);

private:
    QVariantMap m_context;
    QString m_line;
    std::optional<QUrl> m_url;
};

class ActivityContextInfoModel : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(ActivityContextInfoModel)
    // The activity controller (a LoopsController) and the id of the card it holds.
    Q_PROPERTY(QObject *controller READ controllerObject WRITE setController NOTIFY inputsChanged)
    Q_PROPERTY(QString cardId READ cardId WRITE setCardId NOTIFY inputsChanged)
    // Or the card itself as its stored map (with its "id"); used when no controller is set.
    Q_PROPERTY(QVariantMap card READ cardMap WRITE setCardMap NOTIFY inputsChanged)

    Q_PROPERTY(bool found READ found NOTIFY changed)
    // The card's display context (what PlanRow reads).
    Q_PROPERTY(QVariantMap context READ context NOTIFY changed)
    Q_PROPERTY(QStringList lines READ lines NOTIFY changed)
    Q_PROPERTY(QString planLine READ planLine NOTIFY changed)
    Q_PROPERTY(bool hasPlanUrl READ hasPlanUrl NOTIFY changed)
    Q_PROPERTY(QStringList labels READ labels NOTIFY changed)

public:
    explicit ActivityContextInfoModel(QObject *parent = nullptr);

    QObject *controllerObject() const;
    void setController(QObject *controller);
    const QString &cardId() const { return m_cardId; }
    void setCardId(const QString &id);
    const QVariantMap &cardMap() const { return m_cardMap; }
    void setCardMap(const QVariantMap &card);

    bool found() const { return m_card.has_value(); }
    const std::optional<Loop> &card() const { return m_card; }
    const QVariantMap &context() const { return m_context; }
    const QStringList &lines() const { return m_lines; }
    const QString &planLine() const { return m_planLine; }
    bool hasPlanUrl() const { return m_hasPlanUrl; }
    const QStringList &labels() const { return m_labels; }
    // How often what the view shows was worked out anew.
    int refreshes() const { return m_refreshes; }

    // Opens the card's plan in the browser (as PlanRowModel::openPlan).
    Q_INVOKABLE void openPlan();

Q_SIGNALS:
    void inputsChanged();
    void changed();
    void openFailed(const QString &message);

private:
    void refresh();
    void followDirectory();
    std::optional<Loop> readCard() const;

    QPointer<LoopsController> m_controller;
    QMetaObject::Connection m_cardsWatch;
    QMetaObject::Connection m_directoryWatch;
    QString m_cardId;
    QVariantMap m_cardMap;

    std::optional<Loop> m_card;
    QVariantMap m_context;
    QStringList m_lines;
    QString m_planLine;
    bool m_hasPlanUrl = false;
    QStringList m_labels;
    int m_refreshes = 0;
};

} // namespace qm
