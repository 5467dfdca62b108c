#pragma once
// What a card's work is about: the content it makes, the series or posting calendar it
// belongs to, season and episode, the plan row it came from, the agent that sent it
// and the avatars it concerns. The same facts arrive under many spellings and in many
// places (the card's "context" map, the top of the card document, an approval's
// "widgetConfig", the run and "agent_task" maps); `read` gathers them into one map
// with fixed snake_case keys, and `planLine` / `lines` give the short lines a card
// shows under its title. Nothing here fails: a value of an unexpected kind counts as
// absent.
//
// The normalised map holds, each only when found: "content_title", "series_title",
// "sender_agent_id" (texts; "main" is stored as "primary"), "season_number",
// "episode_number" (whole numbers from 1, as qint64), the plan keys "plan_board_id",
// "plan_sheet_id", "plan_tab_id", "plan_row_id", "plan_episode", "plan_title",
// "plan_logline", "plan_row_board_id", "plan_kind", "plan_date" (texts) and "avatars"
// (a list of {"id", "name" when known}, in order of first mention).

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

namespace qm {

class CardContext {
public:
    // The normalised context of the sources, earlier sources first. For each source the
    // places searched are, in order: its "context", the source itself, its
    // "widgetConfig", its "run" and its "agent_task". A source that is not a map counts
    // as an empty one. A source whose "origin" is "manual" (made by the person) leaves
    // no sending agent.
    static QVariantMap read(const QVariantList &sources);
    // Only the "avatars" of `read` (empty when none): what the who-filter asks of every card.
    static QVariantList avatars(const QVariantList &sources);

    // Whether a title says nothing ("Untitled", "untitled video", "New board" ...).
    static bool placeholderTitle(const QString &title);

    // "From your posting calendar: 4 Mar", "From your season plan: Ep 3 · Title", or
    // empty when the context names no plan row.
    static QString planLine(const QVariantMap &context);

    // The lines to show under a card titled `title`: the series (or calendar), season
    // and episode, and the content title when it adds something. No empty lines.
    static QStringList lines(const QVariantMap &context, const QString &title);

    // A value as text: trimmed when it is a text, else empty.
    static QString str(const QVariant &value);

    // The keys of the normalised map in the order `read` fills them, then the keys of an
    // avatar entry: the order in which a context is written out.
    static const QStringList &keyOrder();
};

} // namespace qm
