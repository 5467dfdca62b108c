#pragma once
// The coding agent's installation: the Codex command-line agent, an outside program
// published on npm as "@openai/codex", downloaded on demand at one pinned version into
// ".quillmere/codex-cli/<version>" and run with its own home ".quillmere/codex" (never
// the person's own ~/.codex). The runtime says whether the person switched coding on,
// which state the settings card shows, installs and locates the program, writes the
// agent's config.toml for the loopback model bridge and names the model it uses.
//
// Safety of the program that receives the coding token:
// - the download is the pinned version's platform tarball, streamed to disk while it
//   is hashed, and is unpacked only when its SHA-512 equals the integrity the registry
//   published for that exact version (kept in this program, not fetched beside the
//   tarball);
// - only that verified copy is ever located: a program called "codex" that happens to
//   be on the person's PATH could be anything, and the app server hands its program
//   the bridge's token, so it is not used.

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

// In the order callers compare by.
enum class CodingAgentState { off, notInstalled, installing, ready, failed };

QString codingAgentStateName(CodingAgentState state);

// Where one host's package comes from and the hash it must have.
struct CodexPackage {
    QString registry; // the npm registry's address, without a trailing "/"
    QString version;
    QString suffix;       // the npm platform suffix: "linux-x64", "linux-arm64"
    QString triple;       // the target triple of the program inside: "x86_64-unknown-linux-musl"
    QByteArray integrity; // "sha512-<base64>", as the registry publishes it

    // "<registry>/@openai/codex/-/codex-<version>-<suffix>.tgz".
    QString tarballUrl() const;
    // The pinned package of this computer; none on a processor it is not built for.
    static std::optional<CodexPackage> pinnedForHost();
    // The npm suffix of a processor name ("x86_64", "arm64" ...); empty when unknown.
    static QString suffixFor(const QString &architecture);
    // The target triple of a suffix; empty for any other suffix.
    static QString tripleFor(const QString &suffix);
};

class CodexRuntime : public QObject {
    Q_OBJECT
public:
    static constexpr const char *kVersion = "0.147.0";
    static constexpr const char *kRegistry = "https://registry.npmjs.org";
    static constexpr const char *kEnabledKey = "qm_coding_agent_enabled";
    static constexpr const char *kModelKey = "qm_coding_agent_model";
    static constexpr const char *kDefaultModel = "deepseek/deepseek-v4.1-flash";
    static constexpr qint64 kDownloadLimitMs = 1'200'000;
    static constexpr qint64 kUnpackLimitMs = 600'000;
    // Far above the real package (some tens of MB); a larger body is refused.
    static constexpr qint64 kMaxDownloadBytes = 1024LL * 1024 * 1024;

    static CodexRuntime &instance();
    static void resetInstanceForTests();

    QCoro::Task<CodingAgentState> state();
    QCoro::Task<bool> isInstalled();
    // The verified program of the pinned version, or none.
    QCoro::Task<std::optional<QString>> locate();

    // The stored switch (false until the settings box is open).
    bool enabled() const;
    // Stores the switch; switching on installs when the program is missing.
    QCoro::Task<void> setEnabled(bool on, std::function<void(QString)> progress = {});
    // True when the pinned version is installed and found afterwards; false at once
    // while another install runs.
    QCoro::Task<bool> install(std::function<void(QString)> progress = {});
    // Bytes of every file under root().
    QCoro::Task<qint64> installedBytes();
    // Writes codexHome()/config.toml for the loopback bridge on port.
    QCoro::Task<void> writeConfig(int port);
    // The model the agent asks for: the stored model, else the default.
    QString model() const;

    bool installing() const { return m_installing; }
    std::optional<QString> lastError() const { return m_lastError; }

    // Another package for this computer (tests serve one from a loopback registry).
    void setPackage(std::optional<CodexPackage> package) { m_package = std::move(package); }
    std::optional<CodexPackage> package() const { return m_package; }

    static QString root();
    static QString codexHome();
    static QString versionDir();
    static QString stagingDir();
    // The program's place inside an unpacked package of the triple.
    static QStringList executableCandidates(const QString &versionFolder, const QString &triple);
    // The text of config.toml.
    static QString configText(const QString &model, int port);
    // A TOML basic string of text (quotes, backslashes and control characters escaped).
    static QString tomlString(const QString &text);

Q_SIGNALS:
    // An install began or ended, or the switch was set.
    void changed();

private:
    CodexRuntime();
    QCoro::Task<void> download(CodexPackage package, QString target);

    bool m_installing = false;
    std::optional<QString> m_lastError;
    std::optional<CodexPackage> m_package;
};

} // namespace qm
