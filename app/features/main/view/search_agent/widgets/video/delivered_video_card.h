#pragma once
// The delivered video card's own side (QML DeliveredVideoCardState): the four things
// the card reaches outside itself for, each a replaceable hook, so the card can run
// without network pictures, a video engine or a browser.
//
// - poster: a cover address to the picture source the card shows (the address
//   itself, loaded through the shared network image cache);
// - player: a video address to the player the card makes when the poster is
//   tapped: {"component": the player's QML file, "properties": what it is made
//   with} (VideoPlayerWidget for the playable source, autoplay, not looping);
// - openEditor: an editor path to the opening of the web studio (EditorLauncher);
// - onComputer: whether the program runs on a computer (always, here); the link
//   "Open in the editor" shows only when it answers true.

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>

#include <qcoro/qcorotask.h>

namespace qm {

struct DeliveredVideoHooks {
    std::function<QString(const QString &address)> poster;
    std::function<QVariantMap(const QString &address)> player;
    std::function<QCoro::Task<void>(QString editorPath)> openEditor;
    std::function<bool()> onComputer;

    // What the program uses.
    static DeliveredVideoHooks defaults();
};

class DeliveredVideoCardState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool onComputer READ onComputer CONSTANT)

public:
    using QObject::QObject;

    // The hooks every card made from now on uses; a hook left empty keeps its default.
    static void setHooks(DeliveredVideoHooks hooks);
    static void resetHooks();
    static const DeliveredVideoHooks &hooks();

    bool onComputer() const;
    Q_INVOKABLE QString poster(const QString &address) const;
    Q_INVOKABLE QVariantMap player(const QString &address) const;
    // Opens the studio on the project's scene list; nothing for an empty id.
    Q_INVOKABLE void openEditor(const QString &projectId) const;
};

} // namespace qm
