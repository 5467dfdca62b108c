#pragma once
// Whether the "Create music" pop-up is open: one flag for the whole process (QML
// singleton MusicStudioPopupState), false at start. open() sets it and close() clears
// it, nothing more; the pop-up shows while it is set, and the shell clears it whenever
// it goes to a destination, so leaving the Music page by any way closes the studio.

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace qm {

class MusicStudioPopupState : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(MusicStudioPopupState)
    QML_SINGLETON
    Q_PROPERTY(bool isOpen READ isOpen NOTIFY isOpenChanged)

public:
    explicit MusicStudioPopupState(QObject *parent) : QObject(parent) {}
    static MusicStudioPopupState &instance();
    static MusicStudioPopupState *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    bool isOpen() const { return m_open; }
    Q_INVOKABLE void open() { set(true); }
    Q_INVOKABLE void close() { set(false); }

Q_SIGNALS:
    void isOpenChanged();

private:
    void set(bool open);
    bool m_open = false;
};

} // namespace qm
