#pragma once
// The names of the agent's tools that code tests against or builds calls of, spelled
// once. The tables that list many names as data (the tool groups, the step labels
// and words, the approval classes) keep their own lists.

#include <QLatin1String>

namespace qm::tools {

// Answered by the loop itself.
inline constexpr QLatin1String kLoadTools("load_tools");
inline constexpr QLatin1String kManageTasks("manage_tasks");

// Sub-agents, editors and activity cards.
inline constexpr QLatin1String kTask("task");
inline constexpr QLatin1String kEditors("editors");
inline constexpr QLatin1String kOpenEditor("open_editor");
inline constexpr QLatin1String kAskEditor("ask_editor");
inline constexpr QLatin1String kCheckEditor("check_editor");
inline constexpr QLatin1String kStopEditor("stop_editor");
inline constexpr QLatin1String kActivityRun("activity_run");
inline constexpr QLatin1String kResearchBoard("research_board");
inline constexpr QLatin1String kNotifyUser("notify_user");
inline constexpr QLatin1String kLoops("loops");

// Files and commands on this computer.
inline constexpr QLatin1String kRead("read");
inline constexpr QLatin1String kWrite("write");
inline constexpr QLatin1String kEdit("edit");
inline constexpr QLatin1String kGlob("glob");
inline constexpr QLatin1String kGrep("grep");
inline constexpr QLatin1String kListDir("list_dir");
inline constexpr QLatin1String kBash("bash");
inline constexpr QLatin1String kPython("python");
inline constexpr QLatin1String kCode("code");

// The web and outside apps.
inline constexpr QLatin1String kWebSearch("web_search");
inline constexpr QLatin1String kFetchPage("fetch_page");
inline constexpr QLatin1String kBrowse("browse");
inline constexpr QLatin1String kBrowserUse("browser_use");
inline constexpr QLatin1String kMcpCall("mcp_call");
inline constexpr QLatin1String kReadSkill("read_skill");

// Media and posts.
inline constexpr QLatin1String kImageGeneration("image_generation");
inline constexpr QLatin1String kMusicGeneration("music_generation");
inline constexpr QLatin1String kVideoWait("video_wait");
inline constexpr QLatin1String kVideoRender("video_render");
inline constexpr QLatin1String kRenderComposition("render_composition");
inline constexpr QLatin1String kExportProject("export_project");
inline constexpr QLatin1String kSaveBlock("save_block");
inline constexpr QLatin1String kHyperframesAdd("hyperframes_add");
inline constexpr QLatin1String kDraftPost("draft_post");
inline constexpr QLatin1String kPublish("publish");
inline constexpr QLatin1String kSocialMediaUpload("social_media_upload");
inline constexpr QLatin1String kSocialPostBrowser("social_post_browser");
inline constexpr QLatin1String kLinkedInSponsorBrowser("linkedin_sponsor_browser");
inline constexpr QLatin1String kAdsManagement("ads_management");
inline constexpr QLatin1String kWhatsApp("whatsapp");

} // namespace qm::tools
