#pragma once
// The library device tools: search and thumbnails of the local media library on this
// computer (kept by the local helper service), promoting chosen local items into the
// person's cloud library, and fetching a file from an http(s) address into the local
// library.
//
// A fetch goes only to public addresses: loopback, link-local, private and other
// internal addresses are refused, by name, after the name is resolved and on every
// redirect, and the connection goes to the address that was checked.

#include "services/device/device_tools.h"

#include <QHostAddress>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

namespace qm {

class LibraryTools {
public:
    static constexpr qint64 kMaxFetchBytes = 8'589'934'592LL;
    static constexpr qint64 kConnectTimeoutMs = 30'000;
    static constexpr qint64 kHeadersTimeoutMs = 60'000;
    static constexpr qint64 kBodyTimeoutMs = 600'000;
    static constexpr int kMaxRedirects = 10;
    static constexpr int kMaxPromote = 10;
    static constexpr qint64 kMaxThumbBytes = 65'536;

    static QCoro::Task<QVariantMap> search(QVariantMap args);
    static QCoro::Task<QVariantMap> thumb(QVariantMap args);
    static QCoro::Task<QVariantMap> promote(QVariantMap args);
    static QCoro::Task<DeviceToolResult> fetchToLibrary(QVariantMap args, DeviceToolProgress onProgress);

    // The size band of a byte count ("unknown", "<1MB", "1-50MB", "50-500MB", "0.5-5GB", ">5GB").
    static QString sizeBand(qint64 bytes);
    // The cloud type of a local kind ("video", "audio", "image" or the kind).
    static QString cloudType(const QString &kind);
    // The name and extension a fetched address suggests.
    static QString nameFromUrl(const QString &url);
    static QString extensionFromUrl(const QString &url);
    // Whether an address of that kind may be fetched from (a public address).
    static bool isPublicAddress(const QHostAddress &address);

    // Tests: hosts ("host:port" as written in the address) that are fetched from even
    // though they are not public, such as a test server on 127.0.0.1.
    static void setTrustedHostsForTests(QStringList hosts);
};

} // namespace qm
