#pragma once
// Which routines script the posting browser runs: the copy shipped with the program
// ("assets/social_post/routines.js"), or a newer signed download of
// "public/social-post/routines.json" from the program's public storage. A download is
// tried at most once an hour (10 s limit, no credentials; a failed try also waits the
// hour), taken only when its version is above the last one taken and it verifies
// (SocialRoutinesTrust), and used only while its version is above the shipped copy's.
// The script itself is not stored: each start begins with the shipped copy. The newest
// version taken is remembered across starts ("routines-version.json" in the private data
// folder's "social-post"), so a signed but older document presented after a restart is
// refused as it would have been before (the same version is taken again).

#include <QDateTime>
#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class PostingRoutines {
public:
    static constexpr qint64 kFetchEveryMs = 3'600'000;
    static constexpr qint64 kFetchTimeoutMs = 10'000;
    static constexpr const char *kObjectPath = "public/social-post/routines.json";
    static constexpr const char *kStorageEnvVar = "QUILLMERE_PUBLIC_STORAGE_URL";
    static constexpr const char *kDefaultStorage = "https://storage.googleapis.com/quillmere-app.appspot.com";

    struct Options {
        // The document's address; empty: the public storage's address + kObjectPath.
        QString url;
        // Base64 of the public key; empty: the routines' own key.
        QString publicKeyBase64;
        // The shipped copy's text; none: the asset.
        std::optional<QString> builtIn;
        // Where the newest version taken is remembered; empty: the private data folder's.
        QString versionFile;
    };

    PostingRoutines() = default;
    explicit PostingRoutines(Options options) : m_options(std::move(options)) {}

    // The routines text to run; never empty-handed (the shipped copy at worst).
    QCoro::Task<QString> routines();

    // The address a download is fetched from.
    QString documentUrl() const;
    // The shipped routines script.
    static QString shippedRoutines();

    qint64 fetchedVersion() const { return m_fetchedVersion; }
    // The newest version taken by this or an earlier start (0: none).
    qint64 rememberedVersion();
    QString versionFile() const;
    QDateTime lastFetch() const { return m_lastFetch; }

private:
    QCoro::Task<void> fetch();

    Options m_options;
    std::optional<QString> m_builtIn;
    std::optional<QString> m_fetched;
    qint64 m_fetchedVersion = 0;
    std::optional<qint64> m_remembered;
    QDateTime m_lastFetch = QDateTime::fromMSecsSinceEpoch(0);
};

} // namespace qm
