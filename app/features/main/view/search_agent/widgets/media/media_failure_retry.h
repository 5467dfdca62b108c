#pragma once
// The "Retry" of a media step that failed in a turn (QML MediaFailureRetry): asks the
// chat whether the step really failed (a picture, song or video that was made after
// all is shown, one still being made is followed again, and nothing is asked of the
// person), and otherwise hands back the prompt to adjust in the regenerate sheet.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

namespace qm {

class SearchAgentController;

class MediaFailureRetry : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *chat READ chat WRITE setChat NOTIFY chatChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

public:
    explicit MediaFailureRetry(QObject *parent = nullptr);

    QObject *chat() const;
    void setChat(QObject *chat);
    bool busy() const { return m_busy; }

    // "image", "music" or "video" by the tool's name, else the name trimmed and in
    // lower case.
    static QString kindOf(const QString &toolName);

    Q_INVOKABLE void retry(const QString &executionId, const QString &toolName);
    QCoro::Task<void> runRetry(QString executionId, QString toolName);

Q_SIGNALS:
    void chatChanged();
    void busyChanged();
    // The failed run's prompt, for the person to adjust; kind as kindOf gives it.
    void promptReady(const QString &prompt, const QString &kind);

private:
    QPointer<SearchAgentController> m_chat;
    bool m_busy = false;
};

} // namespace qm
