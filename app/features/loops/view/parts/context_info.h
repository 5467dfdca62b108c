#pragma once
// What a card's context says in short: the pieces the card's meta line shows (the plan
// row it came from, its series or content title, its season and episode), and the
// notice above the board that queued background work needs a computer running the
// desktop application (ActivityExecutorNotice.qml over `ActivityExecutorNoticeModel`).

#include "features/loops/model/loop.h"

#include <QVariantMap>

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace qm {

class AssigneeDirectory;

class ActivityContextInfo {
public:
    // The small labels under a card's context, in this order: "From: <sender>",
    // "Assigned to: <assignee>", then "For avatar: <name>" per avatar the card concerns.
    // The sender is the context's sending agent, else "Me" for a card made by hand; the
    // assignee is the card's own, else its run's agent, else "Me" for a card without a
    // run or an agent task. An assignee that is an avatar shows among the avatars only.
    // Names come from `directory` (nullptr: none registered; then only "Me" and the
    // avatars that carry their own names show). Pure over the card and the directory.
    static QStringList labels(const Loop &card, const AssigneeDirectory *directory);
    // The same over a display context already read (`Loop::displayContext`).
    static QStringList labels(const Loop &card, const QVariantMap &context, const AssigneeDirectory *directory);

    // The plan line, the series title (else a content title that is no placeholder and
    // not already in the card's text), "S<season>" and "Ep <episode>", those there are.
    static QStringList metaParts(const Loop &card);
};

class ActivityExecutorNoticeModel : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(ActivityExecutorNoticeModel)
    // Whether the notice may show at all (the page has queued work).
    Q_PROPERTY(bool allowed READ allowed WRITE setAllowed NOTIFY changed)
    // Shown: allowed, and none of the person's devices can run activity work.
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString body READ body CONSTANT)
    Q_PROPERTY(QString actionLabel READ actionLabel CONSTANT)

public:
    static constexpr const char *kDownloadPath = "/download";
    static constexpr const char *kBody =
        "Use web to plan, create in an open editor, review and steer work. Keep the desktop app open and signed in on "
        "an awake computer for scheduled tasks and automatic continuation.\n\nA VPS that offers generation tools can "
        "help create media. It does not replace the desktop agent unless it also runs the desktop app.";
    static constexpr const char *kActionLabel = "Get the desktop app";

    explicit ActivityExecutorNoticeModel(QObject *parent = nullptr);

    bool allowed() const { return m_allowed; }
    void setAllowed(bool allowed);
    bool shown() const { return m_shown; }
    QString title() const;
    QString body() const { return QString::fromUtf8(kBody); }
    QString actionLabel() const { return QString::fromUtf8(kActionLabel); }

    // The names of the roster's devices that can run activity work.
    static QStringList computers();

    // Opens the website's download page in the default browser.
    Q_INVOKABLE void getDesktopApp() const;

Q_SIGNALS:
    void changed();

private:
    void refresh();

    bool m_allowed = false;
    bool m_shown = false;
};

} // namespace qm
