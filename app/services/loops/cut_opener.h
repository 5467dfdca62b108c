#pragma once
// Opening a rendered cut of a card's run ("/api/studio/local-asset?…" on the website)
// for the person to watch. The website serves a cut only to its owner, so the request
// carries the signed-in person's ID token, and only as the bearer header: the cut is
// fetched here and written, owner-only, into the product folder's "cuts" folder, and
// the local file is opened in the person's default player. No token ever goes into an
// address, so none reaches a browser's history, a player's recent list or a log.
//
// Only paths of the local-asset route are fetched, and only from the website.

#include <QString>

#include <functional>

#include <qcoro/qcorotask.h>

namespace qm {

class CutOpener {
public:
    static constexpr qint64 kFetchTimeoutMs = 120'000;
    static constexpr const char *kRoute = "/api/studio/local-asset?";

    // Opens a local file in the person's default application; true when that worked.
    using FileOpener = std::function<bool(const QString &path)>;

    // Fetches the cut at the website path and opens it; false when the path is not a
    // cut's, nobody is signed in, the website refuses or does not answer in time, the
    // file cannot be written or nothing opened it. Never throws.
    static QCoro::Task<bool> open(QString path);
    // Whether the path is one of the local-asset route ("/api/studio/local-asset?" and
    // a query, no scheme, host or "..").
    static bool isCutPath(const QString &path);
    // The folder the fetched cuts are written to.
    static QString folder();
    // The local file name of a cut: a hash of its path and an extension by the content
    // type ("mp4" when it names none the route serves).
    static QString fileNameFor(const QString &path, const QString &contentType);

    // Seam: nullptr restores the default (the desktop's URL handler on a file address).
    static void setFileOpener(FileOpener opener);
};

} // namespace qm
