#pragma once
// Which addresses a media card of the agent chat may load, and the width at which
// it decodes a picture.
//
// An address loads when it is a web address (http or https, any case, with a host)
// or a file:// address inside the application's own storage (isOurStorageUrl: the
// one rule every player, save and preview follows). A path beginning with "/" is a
// file on the computer that made the item and never loads here.
//
// MediaAddress is the same for QML (singleton); empty text stands for "none".

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace qm {

// The address, trimmed, when a card may load it; else none.
std::optional<QString> resolveMediaUrl(const QString &address);
// The real path of the file a file:// address of own storage on this computer names
// (isOurStorageUrl), or empty text for any other address (a cloud address of own
// storage too: it downloads like any web address).
QString ownStorageFile(const QString &address);
// The address, trimmed, is not empty and begins with "/".
bool isLocalMachineMedia(const QString &address);
// resolveMediaUrl gives an address whose path (lower case) names no video file.
bool isDisplayableImageUrl(const QString &address);
// The pixel width for a picture shown logicalWidth wide: times the ratio (2 when the
// screen reports none), rounded, within 64 ... 2048.
int decodeWidthFor(double devicePixelRatio, double logicalWidth);
// Minutes within the hour and seconds, two digits each: 425 s reads "07:05".
QString mediaClockText(qint64 seconds);

class MediaAddress : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE QString resolve(const QString &address) const { return resolveMediaUrl(address).value_or(QString()); }
    Q_INVOKABLE bool isLocalMachine(const QString &address) const { return isLocalMachineMedia(address); }
    Q_INVOKABLE bool isDisplayableImage(const QString &address) const { return isDisplayableImageUrl(address); }
    Q_INVOKABLE int decodeWidth(double devicePixelRatio, double logicalWidth) const {
        return decodeWidthFor(devicePixelRatio, logicalWidth);
    }
    // What a player opens for a loadable address: own storage's file:// address as
    // its local path, a web address unchanged; "" for an address that does not load.
    Q_INVOKABLE QString playSource(const QString &address) const;
    // The address is in the program's own storage (isOurStorageUrl).
    Q_INVOKABLE bool isOwnStorage(const QString &address) const;
    Q_INVOKABLE QString clockText(double seconds) const { return mediaClockText(qint64(seconds)); }
};

} // namespace qm
