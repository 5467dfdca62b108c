#include "services/browser/linkedin_sponsor_browser.h"

namespace qm {

QString LinkedInSponsorBrowser::stepSubject(const QString &step) {
    const QString s = step.trimmed().toLower();
    if (s == QLatin1String("find"))
        return QStringLiteral("finding your post");
    if (s == QLatin1String("request"))
        return QStringLiteral("asking LinkedIn to sponsor your post");
    if (s == QLatin1String("approve"))
        return QStringLiteral("approving it as you");
    if (s == QLatin1String("attach"))
        return QStringLiteral("adding your post to the campaign");
    return {};
}

} // namespace qm
