#pragma once
// Editor tabs of one piece of work in BrowserOS share one window and one tab group named
// after the work. openInEpisodeWindow places one new editor tab: beside a tab of the same
// group when one is open, else beside another page of the avatar's profile (a page of the
// website first), else in a new window out of sight; then it labels the tab into the
// group (BrowserOsHost::label).
//
// Every operation here speaks to BrowserOS's DevTools port as readyPort gave it; the
// profile context is the avatar's browser context (profileContextFor), empty when the
// avatar has no known profile.

#include <QHash>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class BrowserOsEpisodes {
public:
    // The failure when no tab could be opened.
    static constexpr const char *kRefused = "BrowserOS refused to open the editor";

    // Opens address in the work's window and group. memory: the BrowserOS editor tab
    // memory, entries with "id", "group" and "groupId". Answers the new tab {"id", "url",
    // "group" (when the trimmed title is not empty), "groupId" (when labelling gave one)};
    // throws BrowserOsError(kRefused) when no tab opened, and passes the failures of the
    // anchor page's socket on.
    static QCoro::Task<QVariantMap> _openInEpisodeWindow(int port, QString profileContext, QString address,
                                                         QString groupTitle, QVariantList memory);
    // Opens address from the anchor page as if the person had clicked a link; the new
    // tab's target id, or none when no new page with that address appeared within 25
    // looks 200 ms apart.
    static QCoro::Task<std::optional<QString>> _openBeside(int port, QString anchorId, QString address,
                                                           QSet<QString> pagesBefore);

    // The DevTools page list (GET /json/list, 5 s): maps with "id", "url", "title",
    // "type", "webSocketDebuggerUrl"; none when BrowserOS does not answer.
    static QCoro::Task<std::optional<QVariantList>> pageList(int port);
    // Target id -> browser context id of every page (Target.getTargets); empty on failure.
    static QCoro::Task<QHash<QString, QString>> _pageContexts(int port);
    // Brings a tab to the front of its window (Target.activateTarget); failures ignored.
    static QCoro::Task<void> _activate(int port, QString targetId);
    // Opens address in a new background window far off screen, in the given browser
    // context when not empty; the new target id, empty when BrowserOS gave none.
    static QCoro::Task<QString> _openOutOfSight(int port, QString address, QString profileContext);
};

} // namespace qm
