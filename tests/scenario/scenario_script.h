#pragma once
// What the scenario programs tell the scripted person (qm_scenario_app): a script of
// steps, one per line with its fields split by tabs, and the sign-up and first run a
// fresh home starts with.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

namespace qm::test {

// A script for the scripted person (one step per line, fields by tabs).
class Script {
public:
    Script &see(const QString &words, int ms = 20000) { return add({"see", words, QString::number(ms)}); }
    Script &gone(const QString &words, int ms = 20000) { return add({"gone", words, QString::number(ms)}); }
    Script &click(const QString &what) { return add({"click", what}); }
    Script &hold(const QString &what) { return add({"hold", what}); }
    // Clicks a destination's rail item (or the item named) and logs the time to its first
    // drawn frame.
    Script &visit(const QString &key, const QString &what = {}, int ms = 10000) {
        return add({"visit", key, QString::number(ms), what.isEmpty() ? QStringLiteral("#railItem_") + key : what});
    }
    Script &drag(const QString &from, const QString &to) { return add({"drag", from, to}); }
    Script &within(const QString &name, const QString &words, int ms = 20000) {
        return add({"within", name, words, QString::number(ms)});
    }
    Script &order(const QStringList &topToBottom) { return add(QStringList{"order"} + topToBottom); }
    // inside: "#name" of the item the words must show in ("" for anywhere).
    Script &watch(const QString &words, const QString &inside = {}) { return add({"watch", words, inside}); }
    Script &watched(const QString &words, int ms = 0, const QString &inside = {}) {
        return add({"watched", words, QString::number(ms), inside});
    }
    Script &type(const QString &text) { return add({"type", text}); }
    Script &key(const QString &name) { return add({"key", name}); }
    Script &shot(const QString &name) { return add({"shot", name}); }
    Script &grows(const QString &words, int ms = 30000) { return add({"grows", words, QString::number(ms)}); }
    Script &exists(const QString &path, int ms = 0) { return add({"exists", path, QString::number(ms)}); }
    Script &missing(const QString &path, int ms = 0) { return add({"missing", path, QString::number(ms)}); }
    Script &proc(const QString &words, int ms = 10000) { return add({"proc", words, QString::number(ms)}); }
    Script &noproc(const QString &words, int ms = 10000) { return add({"noproc", words, QString::number(ms)}); }
    Script &rss(const QString &name) { return add({"rss", name}); }
    Script &latency(const QString &name, int ms) { return add({"latency", name, QString::number(ms)}); }
    // Presses Return (the question typed before) and measures the answer until its text
    // ends with the words: frames, flushes, processor time, input lateness.
    Script &answer(const QString &name, const QString &words, int ms = 300000) {
        return add({"answer", name, words, QString::number(ms)});
    }
    // Counts the frames, processor time and wake-ups of ms with nothing happening.
    Script &quiet(const QString &name, int ms) { return add({"quiet", name, QString::number(ms)}); }
    // Waits until the words show and logs the process's age at its first frame and at
    // the first frame that showed them.
    Script &startup(const QString &name, const QString &words, int ms = 30000) {
        return add({"startup", name, words, QString::number(ms)});
    }
    Script &focus(const QString &name) { return add({"focus", name}); }
    Script &keys(const QString &name, int ms = 10000) { return add({"keys", name, QString::number(ms)}); }
    Script &tabTo(const QString &name, int most = 30) { return add({"tabto", name, QString::number(most)}); }
    Script &activate() { return add({"activate"}); }
    Script &idle(int ms) { return add({"idle", QString::number(ms)}); }
    Script &dump() { return add({"dump"}); }
    // Writes the words inside the items named "#name" to the steps' log, between
    // "---- in #name ----" and "---- end ----".
    Script &dumpIn(const QString &name) { return add({"dump", name}); }
    // Writes the object names of the visible items that begin with prefix to the steps' log.
    Script &names(const QString &prefix) { return add({"names", prefix}); }
    Script &opaque(const QString &what) { return add({"opaque", what}); }
    // For ms, the exact words never show in more than n visible texts; n show them at the end.
    Script &count(const QString &words, int n, int ms = 2000) {
        return add({"count", words, QString::number(n), QString::number(ms)});
    }
    // A second person (their own account, avatar "Bo") writes the words to the current avatar.
    Script &peer(const QString &words) { return add({"peer", words}); }
    // The next file the program asks for is this one ("~" is the program's home).
    Script &pick(const QString &path) { return add({"pick", path}); }
    // The root navigator opens the screen on top with the arguments (a JSON object).
    Script &open(const QString &screen, const QString &arguments = {}) { return add({"open", screen, arguments}); }
    // The signed-in person plays one turn (the words) of a story with a published
    // character of that name, as the story screen sends it; the thread then is in the
    // person's local chats as Messages' pull would put it there.
    Script &story(const QString &character, const QString &words) { return add({"story", character, words}); }
    // The steps of more after these.
    Script &then(const Script &more) {
        m_lines.append(more.m_lines);
        return *this;
    }
    QByteArray text() const { return m_lines.join(QLatin1Char('\n')).toUtf8() + '\n'; }

private:
    Script &add(const QStringList &fields) {
        m_lines.append(fields.join(QLatin1Char('\t')));
        return *this;
    }
    QStringList m_lines;
};

inline Script &firstRun(Script &s, const QString &avatarName);

// Account creation with the program's own verification link, sign-in and the
// first run (its avatar named avatarName), ending on the workspace. atFirstRun, when
// given, adds its steps once the first run's first step shows.
inline Script signUpAndFirstRun(const QString &avatarName = QStringLiteral("Nova"),
                                const std::function<void(Script &)> &atFirstRun = {}) {
    Script s;
    // The program's start is the step a busy machine slows most (a suite starts its
    // scenarios together), so the first page has longer than the steps after it.
    s.see("Ready to meet your AI companion?", 60000).shot("01-intro");
    for (int page = 0; page < 5; ++page)
        s.click("Next");
    s.click("Get started").see("More sign in options").click("More sign in options");
    s.see("Don't have an account?").click("Create account").see("Getting started");
    s.click("Enter your email").type("ana@example.org").click("Enter your password").type("correct-horse-42");
    s.shot("02-create-account").click("Create account");
    s.see("the verification link for ana@example.org is kept here").click("Open the verification mail");
    s.see("Your email address is verified").click("#phoneEmailButton").see("Forgot password?");
    // The address and password the person just chose are still in the fields.
    s.click("#signInButton").see("Create Your Avatar").shot("03-first-run");
    if (atFirstRun)
        atFirstRun(s);
    return firstRun(s, avatarName);
}

// The first run from its first step (its avatar named avatarName), ending on the workspace.
inline Script &firstRun(Script &s, const QString &avatarName) {
    // The choices' lists open with a short animation: each choice is clicked once shown.
    s.click("Avatar name").type(avatarName).click("#ageChoice").see("25 to 34").click("25 to 34");
    s.click("#genderChoice").see("Prefer not to say").click("Prefer not to say").click("Continue");
    s.see("Describe your avatar").click("E.g., A cinematic").type("A calm reader with round glasses");
    s.click("Minimal").click("Continue");
    s.see("Step 3 of 6").click("Work or career").click("Continue");
    s.see("Step 4 of 6").click("Fitness").click("Continue");
    s.see("Step 5 of 6").click("I want to have shipped").type("I want to read more");
    s.click("Warm and gentle").click("Meet my avatar");
    s.see("Avatar Created!", 30000).shot("04-avatar-created").click("Enter Quillmere");
    return s;
}

// Signs in to an account made elsewhere, from the introduction, with its e-mail address
// and password.
inline Script signIn(const QString &email, const QString &password) {
    Script s;
    s.see("Ready to meet your AI companion?", 60000);
    for (int page = 0; page < 5; ++page)
        s.click("Next");
    s.click("Get started").see("More sign in options").click("More sign in options");
    s.see("Don't have an account?").click("#phoneEmailButton").see("Forgot password?");
    s.click("Enter your email").type(email).click("Enter your password").type(password);
    return s.click("#signInButton");
}

} // namespace qm::test
