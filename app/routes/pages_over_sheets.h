#pragma once
// Screens opened from a sheet or a dialog. The root navigator's pages lie under the
// dialog layer, so a page pushed there from an open sheet would stay hidden behind it.
// A page over the sheets is instead a route of the dialog layer above the top one,
// holding the screen's view (RoutePage) with its page record; the sheet stays open
// beneath and shows again when the page goes.
//
// While such a page is the layer's top route, the screens' Navigator acts on these
// pages: a screen pushed from it opens over it too, and going back closes it.

#include "widgets/dialogs/dialog_host.h"

#include <QString>
#include <QVariantMap>

namespace qm {

class PagesOverSheets {
public:
    static constexpr const char *kView = "routes/PageOverSheet.qml";

    // Opens the screen's page above the dialog layer's top route (on the window of
    // that route, else of the navigator's place); a screen without a view of its own
    // shows the plain page that names it, as on the root navigator. nullptr when there
    // is nothing to show it on, or for a story page without a usable id. `name` is the
    // page's name (the screen's by default).
    static DialogRoute *openScreen(const QString &screen, const QVariantMap &arguments, const QString &name = {});
    // The same for a named route of the route table; nullptr for a name outside it.
    static DialogRoute *openNamed(const QString &path, const QVariantMap &arguments);
    // The dialog layer's top route when it is one of these pages.
    static DialogRoute *topPage();
    // Closes the top route when it is one of these pages.
    static bool closeTop();
    // Closes every one of these pages.
    static void closeAll();
};

} // namespace qm
