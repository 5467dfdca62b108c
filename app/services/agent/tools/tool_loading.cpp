#include "services/agent/tools/tool_loading.h"
#include "services/agent/tools/tool_names.h"

#include <QHash>

namespace qm {

namespace {

QStringList words(std::initializer_list<const char *> items) {
    QStringList out;
    out.reserve(static_cast<qsizetype>(items.size()));
    for (const char *item : items)
        out.append(QString::fromLatin1(item));
    return out;
}

// Named tools whose group is fixed before the group table is consulted.
const QList<QPair<QString, QStringList>> &fixedGroups() {
    static const QList<QPair<QString, QStringList>> groups = {
        {QStringLiteral("computer"),
         words({"read", "edit", "write", "glob", "grep", "list_dir", "file_op", "workspace_info", "bash", "python",
                "code", "browse", "plugins", "install_from_url", "notify_user"})},
        {QStringLiteral("core"), words({"fetch_page", "recall", "task", "close_editor"})},
        {QStringLiteral("social"),
         words({"draft_post", "social_post_browser", "account_sign_in", "linkedin_sponsor_browser"})},
        {QStringLiteral("life"), words({"life_day", "journal", "whatsapp"})},
    };
    return groups;
}

const QSet<QString> &coreTools() {
    static const QSet<QString> tools = [] {
        const QStringList list = words({"activity_run",
                                        "ask_editor",
                                        "ask_linked_editor",
                                        "open_editor",
                                        "check_editor",
                                        "stop_editor",
                                        "editors",
                                        "delegate",
                                        "sessions",
                                        "list_devices",
                                        "list_open_tabs",
                                        "read_open_tab",
                                        "manage_tasks",
                                        "request_decision",
                                        "avatars",
                                        "playbook",
                                        "directives",
                                        "find_skills",
                                        "use_skill",
                                        "save_skill",
                                        "web_search",
                                        "read_page",
                                        "inspect_media",
                                        "analyze_video",
                                        "search_media",
                                        "recall_conversations",
                                        "recall_recent_work",
                                        "calculator",
                                        "get_recent_posts",
                                        "customize_avatar",
                                        "read_skill",
                                        "research_board",
                                        "read_board"});
        return QSet<QString>(list.begin(), list.end());
    }();
    return tools;
}

const QString kCore = QStringLiteral("core");
const QString kComputer = QStringLiteral("computer");

// Tool name to group, built once from the fixed groups, the core tools and the table.
const QHash<QString, QString> &groupIndex() {
    static const QHash<QString, QString> index = [] {
        QHash<QString, QString> out;
        for (const auto &[group, tools] : fixedGroups()) {
            for (const QString &tool : tools) {
                if (!out.contains(tool))
                    out.insert(tool, group);
            }
        }
        for (const QString &tool : coreTools()) {
            if (!out.contains(tool))
                out.insert(tool, kCore);
        }
        for (const ToolLoading::Group &group : ToolLoading::groupTable()) {
            for (const QString &tool : group.tools) {
                if (!out.contains(tool))
                    out.insert(tool, group.name);
            }
        }
        return out;
    }();
    return index;
}

QStringList requestedGroups(const QVariantMap &arguments) {
    QStringList raw;
    const QVariant groups = arguments.value(QStringLiteral("groups"));
    if (groups.typeId() == QMetaType::QVariantList || groups.typeId() == QMetaType::QStringList) {
        for (const QVariant &item : groups.toList())
            raw.append(item.toString());
    }
    const QVariant group = arguments.value(QStringLiteral("group"));
    if (group.typeId() == QMetaType::QString)
        raw.append(group.toString());
    QStringList out;
    for (const QString &name : raw) {
        const QString clean = name.trimmed().toLower();
        if (!clean.isEmpty() && !out.contains(clean))
            out.append(clean);
    }
    return out;
}

} // namespace

const QList<ToolLoading::Group> &ToolLoading::groupTable() {
    static const QList<Group> table = {
        {QStringLiteral("activity"),
         QStringLiteral("The person's Activity list and calendar: reminders, tasks, appointments, follow-ups"),
         words({"loops", "calendar"})},
        {QStringLiteral("social"),
         QStringLiteral("Social media: post drafts and schedules, content plans and calendars, ideas, analytics, "
                        "comments, ads, blog"),
         words({"publish", "draft_social_interaction", "content_plan", "content_schedule", "content_ideas",
                "sheet_post", "get_post_comments", "get_social_activity", "sync_social_analytics", "social_scraper",
                "ads_management", "blog_post", "fetch_inspiration_tone", "social_media_upload",
                "manage_scheduled_posts"})},
        {QStringLiteral("feed"),
         QStringLiteral("The Quillmere feed: read posts and comments, post, comment, like, follow"),
         words({"feed_timeline", "feed_comments", "feed_post", "feed_comment", "feed_like", "feed_follow",
                "feed_delete"})},
        {QStringLiteral("make"),
         QStringLiteral("Make media in one step: pictures, songs, guided meditations, voice and scene audio, "
                        "carousels; model and voice catalogues, transcription"),
         words({"image_generation", "music_generation", "meditation_generation", "carousel_generation", "gen_catalog",
                "gen_scene_audio", "voice_catalog", "model_guide", "model_note", "video_model_quote",
                "music_track_search", "transcribe"})},
        {QStringLiteral("video"),
         QStringLiteral("Video projects: start or edit a video or song project, screenplay, cuts, music videos, "
                        "exports, app demos, motion graphics"),
         words({"manage_project",
                "create_media",
                "add_library_media",
                "add_slide",
                "add_text",
                "cut_by_transcript",
                "record_on_phone",
                "present_screenplay",
                "start_music_video",
                "start_project_from_media",
                "materialize_media",
                "measure_audio",
                "export_video",
                "make_video_project",
                "render_video",
                "video_project",
                "video_make_shots",
                "video_make_sound",
                "video_review",
                "video_wait",
                "video_render",
                "sync_project_media",
                "publish_project_assets",
                "read_screenplay",
                "app_demo",
                "app_demo_compose",
                "app_demo_scout",
                "hyperframes",
                "get_song_lyrics",
                "recordings",
                "export_project",
                "render_composition",
                "record_app_demo",
                "hyperframes_add"})},
        {QStringLiteral("work"),
         QStringLiteral("The person's other projects: read a video project or image composition, past projects, "
                        "duplicate, rename"),
         words({"read_project", "read_image_project", "recall_past_projects", "duplicate_project", "rename_project"})},
        {QStringLiteral("library"),
         QStringLiteral("Files and media library: search and filter the Library, local files, import from the web, "
                        "read documents"),
         words({"search_library", "list_local_files", "local_files", "mark_media_library_asset",
                "rate_media_library_asset", "use_media_library_asset", "import_web_media", "find_web_media",
                "fetch_to_library", "read_document", "read_file", "library_search", "library_thumb",
                "library_promote"})},
        {QStringLiteral("catalog"),
         QStringLiteral("Music catalogue and series: albums, series, seasons, episodes, pricing, covers, publishing "
                        "tracks"),
         words({"collections", "collection_publish", "episode_delete", "series_pricing", "series_insights",
                "publish_item", "save_track", "set_track_cover", "regenerate_cover"})},
        {QStringLiteral("courses"),
         QStringLiteral("Courses the person sells: drafts, lessons, price, on sale, funnel numbers, course emails"),
         words({"courses", "course_publish", "course_funnel", "course_emails"})},
        {QStringLiteral("avatar"),
         QStringLiteral("Change an avatar: profile, story and brief, reference images, automation, journal, memory, "
                        "delete"),
         words({"avatar_profile", "avatar_delete", "avatar_automation", "avatar_journal", "avatar_life",
                "avatar_memory", "find_avatars_in_sync"})},
        {QStringLiteral("stories"),
         QStringLiteral("Characters and scenarios: read playthroughs, create, edit, redraw, publish"),
         words({"stories", "story_create", "story_publish", "story_update", "story_redraw_picture"})},
        {QStringLiteral("life"),
         QStringLiteral("The person's own life: journal, inner state and wellness, movement and places, coaching, "
                        "astrology, WhatsApp (their own and a linked business number, with its lead chats; "
                        "connecting it; which chats became sales), connected apps"),
         words({"journal_search", "recall_journal",  "get_inner_state", "get_inner_story", "get_user_wellness_state",
                "life_track",     "sense_now",       "astrology",       "coaching",        "connectors",
                "whatsapp_learn", "whatsapp_status", "whatsapp_link",   "whatsapp_unlink", "whatsapp_settings",
                "whatsapp_chats", "whatsapp_read",   "whatsapp_search", "whatsapp_send",   "whatsapp_leads",
                "whatsapp_sales", "whatsapp_connect"})},
        {QStringLiteral("blocks"),
         QStringLiteral("Design blocks: find, read, share and reuse motion-graphic and layout blocks"),
         words({"find_blocks", "get_block", "browse_shared_blocks", "use_shared_block", "publish_block", "delete_block",
                "list_blocks", "save_block"})},
        {QStringLiteral("computer"),
         QStringLiteral("The person's own computer and cloud phone: run commands and Python, local generation, "
                        "browser automation, their apps (MCP), cloud Android, music playback"),
         words({"run_command",
                "run_python",
                "browser_use",
                "mcp_tools",
                "mcp_call",
                "gen_install",
                "gen_start",
                "gen_status",
                "gen_restart",
                "gen_cancel",
                "gen_adopt",
                "gen_maintenance",
                "android_create",
                "android_destroy",
                "android_list",
                "android_status",
                "android_screen_open",
                "android_screen_close",
                "android_screen_answer",
                "android_screen_sources",
                "music_control"})},
    };
    return table;
}

QStringList ToolLoading::groupNames() {
    QStringList out;
    for (const Group &g : groupTable())
        out.append(g.name);
    return out;
}

QStringList ToolLoading::loadableGroupNames() {
    QStringList out = groupNames();
    out.removeAll(kComputer);
    return out;
}

const QSet<QString> &ToolLoading::alwaysOffered() {
    static const QSet<QString> tools = {QStringLiteral("loops"), QStringLiteral("publish"),
                                        QStringLiteral("video_model_quote")};
    return tools;
}

const QStringList &ToolLoading::editorProductionTools() {
    static const QStringList tools =
        words({"editors", "open_editor", "ask_editor", "check_editor", "stop_editor", "activity_run", "read_skill",
               "manage_tasks", "notify_user", "avatars", "get_recent_posts", "playbook", "publish", "image_generation",
               "draft_post", "inspect_media", "search_library", "export_project", "recall_recent_work"});
    return tools;
}

QString ToolLoading::groupOf(const QString &toolName) { return groupIndex().value(toolName, kComputer); }

bool ToolLoading::inAGroup(const QString &toolName) {
    if (alwaysOffered().contains(toolName))
        return false;
    const QString group = groupOf(toolName);
    return group != kCore && group != kComputer;
}

bool ToolLoading::isDeferred(const QString &toolName, const QStringList &loadedGroups) {
    if (toolName == tools::kLoadTools || !inAGroup(toolName))
        return false;
    return !loadedGroups.contains(groupOf(toolName));
}

QStringList ToolLoading::offered(const QStringList &catalogueNames, const QStringList &loadedGroups) {
    QStringList names = catalogueNames;
    names.removeAll(tools::kLoadTools);
    QStringList out;
    bool anyDeferred = false;
    for (const QString &name : names) {
        if (!inAGroup(name))
            out.append(name);
        if (isDeferred(name, loadedGroups))
            anyDeferred = true;
    }
    if (anyDeferred || !loadedGroups.isEmpty())
        out.append(tools::kLoadTools);
    for (const QString &group : loadedGroups) {
        for (const QString &name : names) {
            if (inAGroup(name) && groupOf(name) == group)
                out.append(name);
        }
    }
    return out;
}

QStringList ToolLoading::offeredInProduction(const QStringList &names) {
    QStringList out;
    for (const QString &tool : editorProductionTools()) {
        if (names.contains(tool))
            out.append(tool);
    }
    return out;
}

QVariantList ToolLoading::offerDeclarations(const QVariantList &declarations, const QStringList &loadedGroups) {
    auto nameOf = [](const QVariant &decl) {
        return decl.toMap().value(QStringLiteral("function")).toMap().value(QStringLiteral("name")).toString();
    };
    QStringList names;
    QHash<QString, QVariant> byName;
    for (const QVariant &decl : declarations) {
        const QString name = nameOf(decl);
        names.append(name);
        byName.insert(name, decl);
    }
    QVariantList out;
    for (const QString &name : offered(names, loadedGroups)) {
        if (name == tools::kLoadTools) {
            const LocalTool t = loadToolsTool();
            const QVariantMap function{{QStringLiteral("name"), t.name},
                                       {QStringLiteral("description"), t.description},
                                       {QStringLiteral("parameters"), t.parameters}};
            out.append(QVariantMap{{QStringLiteral("type"), QStringLiteral("function")},
                                   {QStringLiteral("function"), function}});
        } else {
            out.append(byName.value(name));
        }
    }
    return out;
}

QList<QPair<QString, QStringList>> ToolLoading::groupsOf(const QStringList &names) {
    QList<QPair<QString, QStringList>> out;
    for (const Group &group : groupTable()) {
        QStringList mine;
        for (const QString &name : names) {
            if (inAGroup(name) && groupOf(name) == group.name)
                mine.append(name);
        }
        if (!mine.isEmpty())
            out.append({group.name, mine});
    }
    return out;
}

QString ToolLoading::description() {
    QStringList lines{QStringLiteral(
        "Your tool list holds what most work needs. The rest is kept in groups: load a group when the job needs it, "
        "and its tools are in your list from your next step for the rest of this conversation. Load before you say "
        "something cannot be done; do not load a group you have no use for.")};
    for (const Group &group : groupTable()) {
        if (group.name != kComputer)
            lines.append(QStringLiteral("- ") + group.name + QStringLiteral(": ") + group.description);
    }
    return lines.join(QLatin1Char('\n'));
}

QVariantMap ToolLoading::parameters() {
    const QVariantMap items{{QStringLiteral("type"), QStringLiteral("string")},
                            {QStringLiteral("enum"), loadableGroupNames()}};
    const QVariantMap groups{{QStringLiteral("type"), QStringLiteral("array")},
                             {QStringLiteral("items"), items},
                             {QStringLiteral("description"), QStringLiteral("The groups to load.")}};
    return {{QStringLiteral("type"), QStringLiteral("object")},
            {QStringLiteral("properties"), QVariantMap{{QStringLiteral("groups"), groups}}},
            {QStringLiteral("required"), QStringList{QStringLiteral("groups")}}};
}

LocalTool ToolLoading::loadToolsTool() {
    LocalTool tool;
    tool.name = tools::kLoadTools;
    tool.description = description();
    tool.parameters = parameters();
    tool.readOnly = false;
    tool.slow = false;
    return tool;
}

QVariantMap ToolLoading::load(const QVariantMap &arguments, const QStringList &availableTools,
                              QStringList &loadedGroups) {
    const QStringList requested = requestedGroups(arguments);
    const auto loadable = groupsOf(availableTools);
    QStringList loadableNames;
    for (const auto &entry : loadable)
        loadableNames.append(entry.first);
    if (requested.isEmpty()) {
        return {{QStringLiteral("success"), false},
                {QStringLiteral("error"), QStringLiteral("Say which groups to load: ") +
                                              loadableNames.join(QStringLiteral(", ")) + QLatin1Char('.')}};
    }
    QVariantMap loaded;
    QStringList already;
    QStringList notAvailable;
    for (const QString &name : requested) {
        if (loadedGroups.contains(name)) {
            already.append(name);
            continue;
        }
        const qsizetype at = loadableNames.indexOf(name);
        if (at >= 0) {
            loadedGroups.append(name);
            loaded.insert(name, loadable.at(at).second);
        } else {
            notAvailable.append(name);
        }
    }
    QVariantMap out{{QStringLiteral("success"), !loaded.isEmpty() || !already.isEmpty()}};
    if (!loaded.isEmpty())
        out.insert(QStringLiteral("loaded"), loaded);
    if (!already.isEmpty())
        out.insert(QStringLiteral("already_loaded"), already);
    if (!notAvailable.isEmpty()) {
        out.insert(QStringLiteral("not_available"), notAvailable);
        out.insert(QStringLiteral("note_not_available"),
                   QStringLiteral("Nothing to load under ") + notAvailable.join(QStringLiteral(", ")) +
                       QStringLiteral(" on this computer. The groups here are: ") +
                       loadableNames.join(QStringLiteral(", ")) + QLatin1Char('.'));
    }
    if (!loaded.isEmpty()) {
        out.insert(QStringLiteral("note"), QStringLiteral("These tools are in your list from your next step. Call "
                                                          "them then, with the arguments their definitions ask for."));
    }
    return out;
}

QVariantMap ToolLoading::notLoadedYet(const QString &toolName, QStringList &loadedGroups) {
    const QString group = groupOf(toolName);
    if (!loadedGroups.contains(group))
        loadedGroups.append(group);
    const QString error = QLatin1Char('"') + toolName +
                          QStringLiteral("\" was not in your tool list yet. Its group, \"") + group +
                          QStringLiteral("\", is loaded now: call it again from your next step, with the arguments "
                                         "its definition asks for.");
    return {{QStringLiteral("success"), false}, {QStringLiteral("not_run"), true}, {QStringLiteral("error"), error}};
}

bool ToolLoading::holdsBack(const QString &toolName, const QStringList &loadedGroups, const CallFacts &facts) {
    return !facts.excluded && facts.localTool && isDeferred(toolName, loadedGroups) && facts.available &&
           !facts.productionMode && (facts.attended || !facts.coordinator);
}

} // namespace qm
