#pragma once
// Links inside the agent's messages: which in-app item a link of the product's own
// site stands for, and opening a tapped link (in the application where it can, else
// in the editor, else in the browser).

#include <QString>
#include <QUrl>

#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class ItemLinkRouter {
public:
    // "http"/"https" on the website host or its "www." subdomain.
    static bool isOwn(const QUrl &link);
    // "doc", "board", "image", "video", "chat", "activity", "music", "file" or none.
    static std::optional<QString> kindOf(const QString &text);
    static QCoro::Task<void> open(QString text);
};

} // namespace qm
