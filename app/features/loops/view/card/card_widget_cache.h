#pragma once
// The card views of a board or a page kept from one redraw to the next. A view is
// made again only when its card is a different card object, the theme changed, or the
// caller's flags for it (focus, slot, time block, a muted column...) changed.
//
// The same card object: the activity controller hands out the previous card while its
// content is unchanged, and that copy shares every map it holds with the card the view
// was made for. `sameCardObject` tests that sharing (and compares the card's plain
// texts and numbers), so a card read anew from the store makes its view again even
// when it reads the same, and the test costs a few pointer compares.
//
// The theme stamp: whether the brightness in force is light, the accent and the card
// colour as 32-bit ARGB numbers, joined by "/"; empty when the theme cannot be read.

#include "features/loops/model/loop.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>

namespace qm {

class AppThemeService;

class CardCacheRules {
public:
    static QString themeStamp(const AppThemeService *theme);
    // The process theme's stamp.
    static QString themeStamp();
    static bool sameCardObject(const Loop &a, const Loop &b);
};

template <class View>
class CardWidgetCache {
public:
    using Maker = std::function<View()>;
    using StampReader = std::function<QString()>;

    explicit CardWidgetCache(StampReader stamp = [] { return CardCacheRules::themeStamp(); })
        : m_stamp(std::move(stamp)) {}

    // The cached view of the card while it is still valid, else a new one from maker.
    View card(const Loop &card, const QVariantList &flags, const Maker &maker) {
        const QString stamp = m_stamp ? m_stamp() : QString();
        const auto found = m_entries.constFind(card.id);
        if (found != m_entries.cend() && found->stamp == stamp && found->flags == flags &&
            CardCacheRules::sameCardObject(found->card, card))
            return found->view;
        Entry entry{card, flags, stamp, maker()};
        View view = entry.view;
        m_entries.insert(card.id, std::move(entry));
        return view;
    }

    // Drops the views of all cards but these.
    void retainOnly(const QStringList &ids) {
        const QSet<QString> keep(ids.cbegin(), ids.cend());
        for (auto it = m_entries.begin(); it != m_entries.end();) {
            if (keep.contains(it.key()))
                ++it;
            else
                it = m_entries.erase(it);
        }
    }

    qsizetype size() const { return m_entries.size(); }
    bool contains(const QString &id) const { return m_entries.contains(id); }

private:
    struct Entry {
        Loop card;
        QVariantList flags;
        QString stamp;
        View view;
    };
    StampReader m_stamp;
    QHash<QString, Entry> m_entries;
};

} // namespace qm
