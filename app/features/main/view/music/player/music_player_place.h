#pragma once
// Where a music screen puts the app-wide player: collapsed inside the screen's body, or
// expanded over the whole screen. The expansion is the music library controller's (the
// first play expands it, the full player's closing collapses it); a screen reads it and
// the full-screen player sets it each time it is built.

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace qm {

class MusicLibraryController;

class MusicPlayerPlace : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool expanded READ expanded NOTIFY expandedChanged)

public:
    explicit MusicPlayerPlace(QObject *parent = nullptr);
    ~MusicPlayerPlace() override;

    bool expanded() const;
    Q_INVOKABLE void expand();
    Q_INVOKABLE void collapse();

Q_SIGNALS:
    void expandedChanged();

private:
    std::shared_ptr<MusicLibraryController> m_controller;
    bool m_expanded = false;
};

} // namespace qm
