#pragma once
// Web addresses as the logs may show them. A signed address carries its signature,
// token or key in the query (and a user name or password may sit before the host), so
// a log line names only the scheme, the host and the path.

#include <QString>
#include <QUrl>

namespace qm {

// "scheme://host/path": no user, password, port, query or fragment. A text that is not
// an address with a scheme gives "(address)", never the text itself.
QString addressForLog(const QUrl &address);
QString addressForLog(const QString &address);

// The text with every web address in it ("scheme://…" up to the next blank or quote)
// shortened as addressForLog does; the rest unchanged.
QString addressesForLog(const QString &text);

// An account's id as the logs may show it: "(account)", or "(none)" for an empty id.
// The id names the person in every store, so a log line never carries it.
QString accountForLog(const QString &uid);

} // namespace qm
