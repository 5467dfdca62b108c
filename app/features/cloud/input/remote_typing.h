#pragma once
// The typing engine of the remote screen: turns what is typed or dictated here into
// the control channel's messages through three actions the page gives it (a key
// combination, a named key's full press, a run of plain text). Text is walked by
// user-perceived characters: line breaks go out as Enter, tabs as Tab, everything
// else as text runs between them.

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

namespace qm {

// One named key of the remote computer: its label, its key code, its name in key
// combinations and the glyph that stands for it (empty for none).
struct RemoteKey {
    QString label;
    int code = 0;
    QString name;
    QString icon;

    static const RemoteKey &enter();
    static const RemoteKey &tab();
};

class RemoteTyping : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hostIsMac READ hostIsMac WRITE setHostIsMac NOTIFY hostIsMacChanged)

public:
    struct Actions {
        std::function<void(const QString &combination)> combination;
        std::function<void(const RemoteKey &key)> key;
        std::function<void(const QString &text)> text;
    };
    explicit RemoteTyping(Actions actions, QObject *parent = nullptr);

    bool hostIsMac() const { return m_hostIsMac; }
    void setHostIsMac(bool mac);

    // Types the text through the actions; true when a line break (Enter) went out.
    bool emitText(const QString &text);
    // Sends a key combination ("ctrl+shift+t") as it is.
    void combination(const QString &combination);
    // The modifiers to add to the next press: nothing latches one here, so none.
    QStringList takeModsForPress() { return {}; }
    // After this the engine sends nothing more.
    void dispose();
    bool disposed() const { return m_disposed; }

Q_SIGNALS:
    void hostIsMacChanged();

private:
    Actions m_actions;
    bool m_hostIsMac = false;
    bool m_disposed = false;
};

} // namespace qm
