#pragma once
// The in-app quick reply of desktop toasts. Notification servers have no standard
// inline reply, so a toast's "Reply" button asks for this prompt: it brings the window
// forward and shows the toast's title with a text box; "Send" hands the trimmed text
// back as the button's activation (nothing is sent when it is empty), "Cancel" drops it.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace qm {

class QuickReplyRequests : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool open READ isOpen NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString placeholder READ placeholder NOTIFY changed)

public:
    static QuickReplyRequests &instance();
    static QuickReplyRequests *create(QQmlEngine *, QJSEngine *);

    bool isOpen() const { return !m_argument.isEmpty(); }
    QString title() const { return m_title; }
    QString placeholder() const { return m_placeholder; }
    QString argument() const { return m_argument; }

    // Returns whether anything was sent.
    Q_INVOKABLE bool send(const QString &text);
    Q_INVOKABLE void cancel();

Q_SIGNALS:
    void changed();

private:
    QuickReplyRequests();
    void request(const QString &argument, const QString &title, const QString &placeholder);

    QString m_argument;
    QString m_title;
    QString m_placeholder;
};

} // namespace qm
