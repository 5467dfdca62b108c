#include "features/loops/model/card_context.h"

#include "common/text/time_text.h"
#include "foundation/values.h"

#include <QHash>
#include <QRegularExpression>

#include <cmath>

namespace qm {

namespace {

using ContextAliases = std::initializer_list<const char *>;

// The maps searched for the sources, in order.
QList<QVariantMap> contextPlaces(const QVariantList &sources) {
    QList<QVariantMap> places;
    for (const QVariant &source : sources) {
        const QVariantMap map = mapOf(source);
        places << mapOf(map.value(QStringLiteral("context"))) << map << mapOf(map.value(QStringLiteral("widgetConfig")))
               << mapOf(map.value(QStringLiteral("run"))) << mapOf(map.value(QStringLiteral("agent_task")));
    }
    return places;
}

QString contextFirstText(const QList<QVariantMap> &places, ContextAliases aliases) {
    for (const QVariantMap &place : places) {
        for (const char *alias : aliases) {
            const QString text = CardContext::str(place.value(QLatin1String(alias)));
            if (!text.isEmpty())
                return text;
        }
    }
    return {};
}

// A whole number from 1 to 2^53 - 1, from a number or a text that parses as one.
std::optional<qint64> contextWholeNumber(const QVariant &value) {
    double number = 0;
    if (isWholeNumber(value)) {
        const qint64 whole = value.toLongLong();
        if (whole >= 1 && whole <= 9007199254740991LL)
            return whole;
        return std::nullopt;
    }
    if (isNumber(value)) {
        number = value.toDouble();
    } else {
        const QString text = CardContext::str(value);
        bool ok = false;
        const qint64 whole = text.toLongLong(&ok);
        if (ok) {
            number = static_cast<double>(whole);
        } else {
            number = text.toDouble(&ok);
            if (!ok)
                return std::nullopt;
        }
    }
    if (!std::isfinite(number) || number < 1 || number > 9007199254740991.0 || std::trunc(number) != number)
        return std::nullopt;
    return static_cast<qint64>(number);
}

std::optional<qint64> contextFirstNumber(const QList<QVariantMap> &places, ContextAliases aliases) {
    for (const QVariantMap &place : places) {
        for (const char *alias : aliases) {
            if (const auto number = contextWholeNumber(place.value(QLatin1String(alias))))
                return number;
        }
    }
    return std::nullopt;
}

// Avatars in order of first mention; a later mention replaces the entry in its place
// and keeps a name it had.
class ContextAvatars {
public:
    void add(const QVariant &idValue, const QVariant &nameValue) {
        const QString id = CardContext::str(idValue);
        if (id.isEmpty())
            return;
        QString name = CardContext::str(nameValue);
        if (name.isEmpty())
            name = m_names.value(id);
        if (!m_names.contains(id))
            m_order << id;
        m_names.insert(id, name);
    }
    QVariantList list() const {
        QVariantList out;
        for (const QString &id : m_order) {
            QVariantMap entry{{QStringLiteral("id"), id}};
            if (!m_names.value(id).isEmpty())
                entry.insert(QStringLiteral("name"), m_names.value(id));
            out << entry;
        }
        return out;
    }

private:
    QStringList m_order;
    QHash<QString, QString> m_names;
};

QVariant contextFirstOf(const QVariantMap &map, ContextAliases keys) {
    for (const char *key : keys) {
        const QVariant value = map.value(QLatin1String(key));
        if (!isNull(value))
            return value;
    }
    return {};
}

QString contextShortDay(const QString &text) {
    static const QRegularExpression dayForm(QStringLiteral("^([0-9]{4})-([0-9]{2})-([0-9]{2})$"));
    const QRegularExpressionMatch match = dayForm.match(text);
    if (!match.hasMatch())
        return text;
    const int month = match.captured(2).toInt();
    if (month < 1 || month > 12)
        return text;
    return QString::number(match.captured(3).toInt()) + QLatin1Char(' ') + englishMonthName(month, true);
}

// The avatars the places mention, in order of first mention.
QVariantList contextAvatarsIn(const QList<QVariantMap> &places) {
    ContextAvatars avatars;
    for (const QVariantMap &place : places) {
        for (const char *alias : {"avatars", "concernedAvatars", "concerned_avatars", "avatar_ids", "avatarIds"}) {
            const QVariant list = place.value(QLatin1String(alias));
            if (!isList(list))
                continue;
            for (const QVariant &element : list.toList()) {
                if (element.typeId() == QMetaType::QString) {
                    avatars.add(element, {});
                } else if (isMap(element)) {
                    const QVariantMap avatar = mapOf(element);
                    avatars.add(contextFirstOf(avatar, {"id", "avatarId", "avatar_id"}),
                                contextFirstOf(avatar, {"name", "avatarName"}));
                }
            }
        }
        avatars.add(contextFirstOf(place, {"avatar_id", "avatarId"}),
                    contextFirstOf(place, {"avatar_name", "avatarName"}));
    }
    return avatars.list();
}

} // namespace

QVariantMap CardContext::read(const QVariantList &sources) {
    const QList<QVariantMap> places = contextPlaces(sources);
    QVariantMap out;
    const QString contentTitle = contextFirstText(
        places, {"content_title", "contentTitle", "project_title", "projectTitle", "episode_title", "episodeTitle"});
    if (!contentTitle.isEmpty())
        out.insert(QStringLiteral("content_title"), contentTitle);
    const QString seriesTitle = contextFirstText(
        places, {"series_title", "seriesTitle", "series_name", "seriesName", "collection_title", "collectionTitle"});
    if (!seriesTitle.isEmpty())
        out.insert(QStringLiteral("series_title"), seriesTitle);
    const QString sender =
        contextFirstText(places, {"sender_agent_id", "senderAgentId", "sourceAgent", "agent_id", "agentId"});
    if (!sender.isEmpty())
        out.insert(QStringLiteral("sender_agent_id"),
                   sender == QLatin1String("main") ? QStringLiteral("primary") : sender);
    for (const QVariant &source : sources) {
        if (stringText(mapOf(source).value(QStringLiteral("origin"))) == QLatin1String("manual"))
            out.remove(QStringLiteral("sender_agent_id"));
    }

    if (const auto season = contextFirstNumber(places, {"season_number", "seasonNumber"}))
        out.insert(QStringLiteral("season_number"), *season);
    if (const auto episode =
            contextFirstNumber(places, {"episode_number", "episodeNumber", "item_number", "itemNumber"}))
        out.insert(QStringLiteral("episode_number"), *episode);

    for (const char *key : {"plan_board_id", "plan_sheet_id", "plan_tab_id", "plan_row_id", "plan_episode",
                            "plan_title", "plan_logline", "plan_row_board_id", "plan_kind", "plan_date"}) {
        const QString text = contextFirstText(places, {key});
        if (!text.isEmpty())
            out.insert(QLatin1String(key), text);
    }

    const QVariantList avatarList = contextAvatarsIn(places);
    if (!avatarList.isEmpty())
        out.insert(QStringLiteral("avatars"), avatarList);
    return out;
}

QVariantList CardContext::avatars(const QVariantList &sources) { return contextAvatarsIn(contextPlaces(sources)); }

bool CardContext::placeholderTitle(const QString &title) {
    static const QRegularExpression placeholder(
        QStringLiteral("^(untitled( (video|board|image|track|song|music|project|document|post|design|deck))?|new "
                       "(chat|project|board|document))$"),
        QRegularExpression::CaseInsensitiveOption);
    return placeholder.match(title.trimmed()).hasMatch();
}

QString CardContext::planLine(const QVariantMap &context) {
    if (CardContext::str(context.value(QStringLiteral("plan_row_id"))).isEmpty())
        return {};
    if (CardContext::str(context.value(QStringLiteral("plan_kind"))) == QLatin1String("posts")) {
        const QString day = contextShortDay(CardContext::str(context.value(QStringLiteral("plan_date"))));
        return day.isEmpty() ? QStringLiteral("From your posting calendar")
                             : QStringLiteral("From your posting calendar: ") + day;
    }
    QStringList parts;
    const QString episode = CardContext::str(context.value(QStringLiteral("plan_episode")));
    if (!episode.isEmpty())
        parts << QStringLiteral("Ep ") + episode;
    for (const char *key : {"plan_title", "plan_logline"}) {
        const QString text = CardContext::str(context.value(QLatin1String(key)));
        if (!text.isEmpty())
            parts << text;
    }
    return parts.isEmpty() ? QStringLiteral("From your season plan")
                           : QStringLiteral("From your season plan: ") + parts.join(QStringLiteral(" · "));
}

QStringList CardContext::lines(const QVariantMap &context, const QString &title) {
    QStringList out;
    const bool posts = CardContext::str(context.value(QStringLiteral("plan_kind"))) == QLatin1String("posts");
    const QString series = CardContext::str(context.value(QStringLiteral("series_title")));
    if (!series.isEmpty())
        out << (posts ? QStringLiteral("Calendar: ") : QStringLiteral("Series: ")) + series;
    if (!posts) {
        QStringList parts;
        const QVariant season = context.value(QStringLiteral("season_number"));
        if (!isNull(season))
            parts << QStringLiteral("Season ") + textForm(season);
        const QVariant episode = context.value(QStringLiteral("episode_number"));
        if (!isNull(episode))
            parts << QStringLiteral("Episode ") + textForm(episode);
        out << parts.join(QStringLiteral(" · "));
    }
    const QString content = CardContext::str(context.value(QStringLiteral("content_title")));
    if (!content.isEmpty() && !placeholderTitle(content) && !title.toLower().contains(content.toLower()) &&
        content != series)
        out << content;
    out.removeAll(QString());
    return out;
}

QString CardContext::str(const QVariant &value) { return stringText(value).trimmed(); }

const QStringList &CardContext::keyOrder() {
    static const QStringList keys{QStringLiteral("content_title"),
                                  QStringLiteral("series_title"),
                                  QStringLiteral("sender_agent_id"),
                                  QStringLiteral("season_number"),
                                  QStringLiteral("episode_number"),
                                  QStringLiteral("plan_board_id"),
                                  QStringLiteral("plan_sheet_id"),
                                  QStringLiteral("plan_tab_id"),
                                  QStringLiteral("plan_row_id"),
                                  QStringLiteral("plan_episode"),
                                  QStringLiteral("plan_title"),
                                  QStringLiteral("plan_logline"),
                                  QStringLiteral("plan_row_board_id"),
                                  QStringLiteral("plan_kind"),
                                  QStringLiteral("plan_date"),
                                  QStringLiteral("avatars"),
                                  QStringLiteral("id"),
                                  QStringLiteral("name")};
    return keys;
}

} // namespace qm
