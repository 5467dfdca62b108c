// The profile half of BrowserOsHost: BrowserOS's profile list, the matching of an avatar
// to its own profile, the browser context of an avatar's editors and the binding of a
// lane (one MCP connection to BrowserOS) to an avatar's profile.

#include "services/browser/browseros/browseros_host.h"

#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "services/browser/browseros/browseros_devtools.h"
#include "services/mcp/mcp_registry.h"

#include <QRegularExpression>
#include <QSet>

namespace qm {

namespace {

QStringList namesOf(const QVariantList &profiles) {
    QStringList out;
    for (const QVariant &profile : profiles)
        out << readString(mapOf(profile), "name");
    return out;
}

// The distinct names, each once, in their order.
QStringList distinct(const QStringList &names) {
    QStringList out;
    for (const QString &name : names) {
        if (!out.contains(name))
            out << name;
    }
    return out;
}

BrowserOsHost::ProfileMatch decided(const QStringList &collected) {
    const QStringList names = distinct(collected);
    if (names.size() == 1)
        return {{}, names.first()};
    return {names, std::nullopt};
}

} // namespace

QVariantList BrowserOsHost::_profilesOf(const QVariantMap &answer) {
    const QVariantMap result = mapOf(answer.value(QStringLiteral("result")));
    std::optional<QVariantMap> container;
    const QVariant structured = result.value(QStringLiteral("structuredContent"));
    if (isMap(structured)) {
        container = mapOf(structured);
    } else {
        for (const QVariant &item : listOf(result.value(QStringLiteral("content")))) {
            if (!isMap(item))
                continue;
            const std::optional<QVariantMap> decoded =
                json::decodeMap(stringText(mapOf(item).value(QStringLiteral("text"))).toUtf8());
            if (decoded && isList(decoded->value(QStringLiteral("profiles")))) {
                container = decoded;
                break;
            }
        }
    }
    QVariantList out;
    if (!container)
        return out;
    for (const QVariant &profile : listOf(container->value(QStringLiteral("profiles")))) {
        if (isMap(profile))
            out << QVariant(mapOf(profile));
    }
    return out;
}

QCoro::Task<std::optional<QVariantList>> BrowserOsHost::profiles(bool fresh) {
    const qint64 now = Clock::instance().nowMs();
    if (!fresh && m_profiles && now - m_profiles->readMs < kProfilesCacheMs)
        co_return std::optional<QVariantList>(m_profiles->list);
    try {
        auto choosing = preferredApp();
        const std::optional<QString> app = co_await std::move(choosing);
        if (!app)
            co_return std::nullopt;
        auto calling = callTool(*app, QStringLiteral("browser_profiles"),
                                QVariantMap{{QStringLiteral("action"), QStringLiteral("list")}},
                                QString::fromLatin1(kEditorsLane));
        const QVariantMap answer = co_await std::move(calling);
        if (!readBool(answer, "ok"))
            co_return std::nullopt;
        const QVariantList list = _profilesOf(answer);
        m_profiles = CachedProfiles{list, Clock::instance().nowMs()};
        co_return list;
    } catch (const std::exception &e) {
        log::debug(browseros::logTag(), QStringLiteral("could not read the profiles: ") + QString::fromUtf8(e.what()));
    }
    co_return std::nullopt;
}

QString BrowserOsHost::_normProfile(const QString &text) {
    static const QRegularExpression others(QStringLiteral("[^\\p{L}\\p{M}\\p{N}]+"),
                                           QRegularExpression::UseUnicodePropertiesOption);
    return text.toLower().replace(others, QStringLiteral(" ")).trimmed();
}

QStringList BrowserOsHost::_nameKeys(const QString &normalised) {
    if (normalised.isEmpty())
        return {};
    QStringList keys{normalised};
    const QString prefix = QStringLiteral("avatar ");
    if (normalised.startsWith(prefix)) {
        const QString rest = normalised.mid(prefix.size()).trimmed();
        if (!rest.isEmpty())
            keys << rest;
    } else {
        keys << prefix + normalised;
    }
    return keys;
}

BrowserOsHost::ProfileMatch BrowserOsHost::matchProfile(const QString &wanted, const QStringList &profileNames,
                                                        const QString &avatarId, const QStringList &otherAvatarNames) {
    QStringList candidates;
    for (const QString &name : profileNames) {
        const QString trimmed = name.trimmed();
        if (!trimmed.isEmpty())
            candidates << trimmed;
    }
    const QString exact = wanted.trimmed();
    if (!exact.isEmpty() && candidates.contains(exact))
        return {{}, exact};
    const QString wantedNorm = _normProfile(wanted);
    for (const QString &key : _nameKeys(wantedNorm)) {
        QStringList collected;
        for (const QString &candidate : std::as_const(candidates)) {
            if (_normProfile(candidate) == key)
                collected << candidate;
        }
        if (!collected.isEmpty())
            return decided(collected);
    }
    const QString idNorm = _normProfile(avatarId);
    if (!idNorm.isEmpty()) {
        QSet<QString> otherKeys;
        for (const QString &other : otherAvatarNames) {
            const QString norm = _normProfile(other);
            if (norm.isEmpty() || norm == wantedNorm)
                continue;
            for (const QString &key : _nameKeys(norm))
                otherKeys.insert(key);
        }
        if (!otherKeys.contains(idNorm)) {
            QStringList collected;
            for (const QString &candidate : std::as_const(candidates)) {
                if (_normProfile(candidate) == idNorm)
                    collected << candidate;
            }
            if (!collected.isEmpty())
                return decided(collected);
        }
    }
    return {};
}

QString BrowserOsHost::profileClashMessage(const QString &avatarName, const QStringList &clash) {
    QStringList names;
    for (const QString &name : clash)
        names << browseros::quoted(name);
    return QStringLiteral("Two BrowserOS profiles look like ") + avatarName + QStringLiteral("'s: ") +
           names.join(QStringLiteral(" and ")) +
           QStringLiteral(". Nothing was done from either, or from your own profile. Rename one in BrowserOS so "
                          "only one is named after ") +
           avatarName + QStringLiteral(", then try again.");
}

QCoro::Task<std::optional<QString>> BrowserOsHost::profileContextFor(QString avatarName) {
    const QString key = avatarName.trimmed().toLower();
    const qint64 now = Clock::instance().nowMs();
    const auto cached = m_editorContexts.constFind(key);
    if (cached != m_editorContexts.cend() && now - cached->foundMs < kEditorContextMs)
        co_return std::optional<QString>(cached->contextId);
    const QString lane = QString::fromLatin1(kEditorsLane);
    try {
        auto choosing = preferredApp();
        const std::optional<QString> app = co_await std::move(choosing);
        if (!app)
            co_return std::nullopt;
        auto listing = callTool(*app, QStringLiteral("browser_profiles"),
                                QVariantMap{{QStringLiteral("action"), QStringLiteral("list")}}, lane);
        const QVariantMap answer = co_await std::move(listing);
        const QVariantList list = _profilesOf(answer);
        std::optional<QString> matched;
        if (!key.isEmpty()) {
            const ProfileMatch match = matchProfile(avatarName, namesOf(list));
            if (!match.clash.isEmpty()) {
                log::debug(browseros::logTag(), QStringLiteral("two profiles look like ") +
                                                    browseros::quoted(avatarName) + QStringLiteral("'s: ") +
                                                    match.clash.join(QStringLiteral(", ")));
                co_return std::nullopt;
            }
            matched = match.name;
        }
        std::optional<QVariantMap> picked;
        for (const QVariant &profile : list) {
            const QVariantMap map = mapOf(profile);
            if (matched && readString(map, "name").trimmed() == *matched) {
                picked = map;
                break;
            }
        }
        if (!picked) {
            for (const QVariant &profile : list) {
                const QVariantMap map = mapOf(profile);
                if (readString(map, "directory") == QLatin1String("Default")) {
                    picked = map;
                    break;
                }
            }
        }
        if (!picked)
            co_return std::nullopt;
        std::optional<QVariantMap> usable;
        if (readBool(*picked, "loaded") && !readString(*picked, "browserContextId").isEmpty()) {
            usable = picked;
        } else {
            auto loading = callTool(*app, QStringLiteral("browser_profiles"),
                                    QVariantMap{{QStringLiteral("action"), QStringLiteral("load")},
                                                {QStringLiteral("name"), readString(*picked, "name")}},
                                    lane);
            co_await std::move(loading);
            auto relisting = callTool(*app, QStringLiteral("browser_profiles"),
                                      QVariantMap{{QStringLiteral("action"), QStringLiteral("list")}}, lane);
            const QVariantMap again = co_await std::move(relisting);
            const QString directory = readString(*picked, "directory");
            for (const QVariant &profile : _profilesOf(again)) {
                const QVariantMap map = mapOf(profile);
                if (readString(map, "directory") == directory)
                    usable = map;
            }
        }
        const QString context = usable ? readString(*usable, "browserContextId").trimmed() : QString();
        if (context.isEmpty())
            co_return std::nullopt;
        m_editorContexts.insert(key, EditorContext{context, Clock::instance().nowMs()});
        const QString who = avatarName.trimmed().isEmpty() ? QStringLiteral("(no avatar)") : avatarName;
        log::debug(browseros::logTag(), QStringLiteral("editors for ") + browseros::quoted(who) +
                                            QStringLiteral(" open in profile ") +
                                            browseros::quoted(readString(*picked, "name")));
        co_return context;
    } catch (const std::exception &e) {
        log::debug(browseros::logTag(), QStringLiteral("profile lookup failed for ") + browseros::quoted(avatarName) +
                                            QStringLiteral(": ") + QString::fromUtf8(e.what()));
    }
    co_return std::nullopt;
}

QCoro::Task<QStringList> BrowserOsHost::ownAvatarNames() {
    if (!m_ownAvatarNames)
        co_return QStringList();
    try {
        auto reading = m_ownAvatarNames();
        const QStringList names = co_await std::move(reading);
        co_return names;
    } catch (const std::exception &) {
        co_return QStringList();
    }
}

QCoro::Task<BrowserOsHost::ProfileName> BrowserOsHost::profileNameFor(QString avatarName, QString avatarId) {
    auto reading = profiles();
    const std::optional<QVariantList> list = co_await std::move(reading);
    if (!list)
        co_return ProfileName{{}, false, std::nullopt};
    QStringList others;
    if (!avatarId.trimmed().isEmpty()) {
        auto naming = ownAvatarNames();
        others = co_await std::move(naming);
    }
    const ProfileMatch match = matchProfile(avatarName, namesOf(*list), avatarId, others);
    co_return ProfileName{match.clash, true, match.name};
}

bool BrowserOsHost::listsAWindow(const QVariant &result) {
    static const QRegularExpression window(QStringLiteral("Window \\d+ \\("));
    const QString text =
        result.typeId() == QMetaType::QString ? result.toString() : QString::fromUtf8(json::encode(result));
    return window.match(text).hasMatch();
}

QCoro::Task<BrowserOsHost::LaneBinding> BrowserOsHost::bindLaneToAvatar(QString lane, QString avatarName,
                                                                        QString avatarId) {
    if ((avatarName.trimmed().isEmpty() && avatarId.trimmed().isEmpty()) || lane.isEmpty())
        co_return LaneBinding{false, std::nullopt};
    auto reading = profiles(true);
    const std::optional<QVariantList> list = co_await std::move(reading);
    if (!list)
        co_return LaneBinding{false, std::nullopt};
    QStringList others;
    if (!avatarId.trimmed().isEmpty()) {
        auto naming = ownAvatarNames();
        others = co_await std::move(naming);
    }
    const ProfileMatch match = matchProfile(avatarName, namesOf(*list), avatarId, others);
    if (!match.clash.isEmpty())
        co_return LaneBinding{false, profileClashMessage(avatarName, match.clash)};
    if (!match.name)
        co_return LaneBinding{false, std::nullopt};
    const QString name = *match.name;
    const QString refusal = QStringLiteral("BrowserOS would not switch to the profile ") + browseros::quoted(name) +
                            QStringLiteral(", so this was not done from another profile. Open BrowserOS, then try "
                                           "again.");
    try {
        auto choosing = preferredApp();
        const std::optional<QString> app = co_await std::move(choosing);
        if (!app)
            co_return LaneBinding{false, refusal};
        auto targeting = callTool(
            *app, QStringLiteral("browser_target"),
            QVariantMap{{QStringLiteral("action"), QStringLiteral("set")}, {QStringLiteral("name"), name}}, lane);
        const QVariantMap target = co_await std::move(targeting);
        if (!readBool(target, "ok"))
            co_return LaneBinding{false, refusal};
        auto loading = callTool(*app, QStringLiteral("browser_profiles"),
                                QVariantMap{{QStringLiteral("action"), QStringLiteral("load")}}, lane);
        co_await std::move(loading);
        auto listing = callTool(*app, QStringLiteral("windows"),
                                QVariantMap{{QStringLiteral("action"), QStringLiteral("list")}}, lane);
        const QVariantMap windows = co_await std::move(listing);
        if (!listsAWindow(windows.value(QStringLiteral("result")))) {
            log::debug(browseros::logTag(), QStringLiteral("profile ") + browseros::quoted(name) +
                                                QStringLiteral(" has no window: opening one"));
            auto creating = callTool(*app, QStringLiteral("windows"),
                                     QVariantMap{{QStringLiteral("action"), QStringLiteral("create")}}, lane);
            co_await std::move(creating);
        }
        log::debug(browseros::logTag(),
                   QStringLiteral("run ") + lane + QStringLiteral(" works in profile ") + browseros::quoted(name));
        co_return LaneBinding{true, std::nullopt};
    } catch (const std::exception &e) {
        log::debug(browseros::logTag(), QStringLiteral("could not point run ") + lane + QStringLiteral(" at ") +
                                            browseros::quoted(name) + QStringLiteral(": ") +
                                            QString::fromUtf8(e.what()));
    }
    co_return LaneBinding{false, refusal};
}

} // namespace qm
