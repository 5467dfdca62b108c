#pragma once
// A request to the journal tab: which inner tab to show and whether to focus its
// composer. request() stores both and adds 1 to the value, so every listener is
// told, also of a repeated request.

#include <QObject>

namespace qm {

class JournalTabRequest : public QObject {
    Q_OBJECT
    Q_PROPERTY(int value READ value NOTIFY valueChanged)
public:
    explicit JournalTabRequest(QObject *parent = nullptr) : QObject(parent) {}

    int value() const { return m_value; }
    int journalTab() const { return m_journalTab; }
    bool focusComposer() const { return m_focusComposer; }

    void request(int journalTab, bool focusComposer = false) {
        m_journalTab = journalTab;
        m_focusComposer = focusComposer;
        ++m_value;
        Q_EMIT valueChanged(m_value);
    }

Q_SIGNALS:
    void valueChanged(int value);

private:
    int m_value = 0;
    int m_journalTab = 0;
    bool m_focusComposer = false;
};

} // namespace qm
