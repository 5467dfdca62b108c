#pragma once
// The copy control of a code block: copies its code to the clipboard and shows
// "Copied" for 2 seconds. Every tap starts its own wait; an earlier wait is not
// cancelled, so it may end the copied look of a later tap early.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace qm {

class CodeCopyState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool copied READ copied NOTIFY copiedChanged)

public:
    using QObject::QObject;

    bool copied() const { return m_copied; }
    Q_INVOKABLE void copy(const QString &code);

    static constexpr int kCopiedMs = 2000;

Q_SIGNALS:
    void copiedChanged();

private:
    void setCopied(bool copied);
    bool m_copied = false;
};

} // namespace qm
