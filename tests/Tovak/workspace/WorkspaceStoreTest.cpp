// The store against a real file system: defaults without a file, refusals that never overwrite,
// the path and content checks, modes, and a failed write that leaves the old file alone.
#include "Tovak/workspace/WorkspaceStore.h"

#include "tests/support/TestSupport.h"

#include "TovakCore/base/Error.h"
#include "TovakCore/base/FileIO.h"
#include "TovakCore/base/ProcessIdentity.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cerrno>
#include <dirent.h>
#include <functional>

namespace tovak {
namespace {

using test::TempDir;

// Uses lstat so that a link would report its own mode and not its target's. The mask drops the
// file type and keeps the permission, set-id and sticky bits.
mode_t modeOf(const std::string& path) {
    struct stat st;
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// Hidden names are included, so a leftover temporary file shows up. A folder that cannot be opened
// gives the same empty list as an empty one. The order is whatever readdir returns, so sort the
// result before comparing more than one name.
std::vector<std::string> entries(const std::string& folder) {
    std::vector<std::string> out;
    DIR* d = ::opendir(folder.c_str());
    if (!d) return out;
    while (auto* e = ::readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") out.push_back(n);
    }
    ::closedir(d);
    return out;
}

// Turns the outcome into text that can be compared: empty for success, the message for a store
// failure, and "other: " before anything else derived from std::exception, so a foreign error
// cannot pass for the expected refusal.
std::string failureOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const WorkspaceStoreFailure& e) {
        return e.message();
    } catch (const std::exception& e) {
        return std::string("other: ") + e.what();
    }
    return "";
}

WorkspacePreferences withProject(const std::string& root) {
    WorkspacePreferences p;
    p.projects.push_back(ProjectPreferences::forRoot(root));
    return p;
}

TEST(WorkspaceStore, AbsentFileGivesDefaultsAndCreatesNothing) {
    TempDir dir;
    const std::string folder = dir / "Tovak";
    WorkspaceStore store(folder + "/workspace.json");
    EXPECT_EQ(store.load(), WorkspacePreferences{});
    EXPECT_FALSE(pathExists(folder));
    EXPECT_EQ(store.folder(), folder);

    WorkspacePreferences p = withProject(dir.path());
    p.editorFontSize = 18;
    // Only now does the folder appear: save creates it, private to the user, while the load above
    // had to leave the disk as it was.
    store.save(p);
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(store.path()), 0600u);
    EXPECT_EQ(store.load(), p);
    EXPECT_EQ(entries(folder), std::vector<std::string>{"workspace.json"});
    const std::string text = test::readFile(store.path());
    // The newline and two spaces pin the indentation of a top-level key.
    EXPECT_NE(text.find("\n  \"editorFontFamily\" : \"JetBrains Mono\""), std::string::npos);  // indented, sorted
}

TEST(WorkspaceStore, DefaultAndDemoLocations) {
    const std::string path = WorkspaceStore::defaultPath();
    EXPECT_EQ(path, userConfigDirectory() + "/workspace.json");
    EXPECT_EQ(lastPathComponent(parentPath(path)), "Tovak");
    // Asking for the default path must not create its folder. The test therefore has to run with a
    // configuration directory that holds no Tovak folder yet.
    EXPECT_FALSE(pathExists(parentPath(path)));

    // Unlike the default path, this call creates the folder: its mode is checked below before
    // anything is saved.
    const std::string demo = WorkspaceStore::demoPath();
    const std::string folder = parentPath(demo);
    EXPECT_EQ(lastPathComponent(folder).rfind("Tovak-Settings-", 0), 0u);
    EXPECT_EQ(parentPath(folder), userRuntimeDirectory());
    EXPECT_EQ(modeOf(folder), 0700u);
    WorkspaceStore(demo).save(WorkspacePreferences{});
    EXPECT_EQ(modeOf(demo), 0600u);
    // The demo folder lies in the runtime directory and not in a TempDir, so nothing else here
    // would remove it.
    removeTree(folder);
}

// A file this version cannot read stops load and save with the same message and keeps its bytes.
TEST(WorkspaceStore, UnreadableFilesAreNeverOverwritten) {
    TempDir dir;
    const std::string path = dir / "workspace.json";
    const std::string fix = "。原文件未改动，请先备份或修复 " + path + "。";
    struct Case {
        std::string bytes;
        std::string message;  // exact, or a prefix and suffix around the decoder's text
        bool exact;
    };
    // Two bytes plus the limit less one make one byte over the limit. The padding is only spaces,
    // so the text is still valid JSON and size is the only reason to refuse it.
    std::string big = "{}" + std::string(WorkspaceStore::defaultMaximumBytes - 1, ' ');
    const std::vector<Case> cases = {
        {"", "无法读取个人配置：", false},
        {"not json", "无法读取个人配置：", false},
        {R"({"showTerminal":"yes"})", "无法读取个人配置：", false},
        {R"({"version":2})", "不支持个人配置版本 2（当前支持 1）；原文件不会被覆盖。", true},
        {R"({"editorFontSize":41})", "编辑器字号必须在 8 至 40 之间。", true},
        {R"({"editorTabSize":9})", "编辑器字体、行高或缩进配置无效。", true},
        {big, "个人配置超过 4 MiB，已停止读取；原文件未改动。", true},
    };
    for (const auto& c : cases) {
        // Cuts the trace to 40 bytes, because one case is more than 4 MiB long.
        SCOPED_TRACE(c.bytes.substr(0, 40));
        test::writeFile(path, c.bytes);
        WorkspaceStore store(path);
        const std::string loaded = failureOf([&] { store.load(); });
        // The record being saved is valid, so the refusal comes from the file already on disk:
        // save has to examine that file before it replaces it.
        const std::string saved = failureOf([&] { store.save(WorkspacePreferences{}); });
        if (c.exact) {
            EXPECT_EQ(loaded, c.message);
        } else {
            EXPECT_EQ(loaded.rfind(c.message, 0), 0u) << loaded;
            // Strictly longer than the prefix and suffix together, so the decoder's own
            // explanation must stand between them.
            EXPECT_GT(loaded.size(), c.message.size() + fix.size()) << loaded;
            EXPECT_EQ(loaded.substr(loaded.size() - fix.size()), fix) << loaded;
        }
        EXPECT_EQ(saved, loaded);
        EXPECT_EQ(test::readFile(path), c.bytes);
        EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"workspace.json"});
    }
}

TEST(WorkspaceStore, SizeLimitIsInclusiveOnBothSides) {
    TempDir dir;
    const std::string path = dir / "workspace.json";
    WorkspaceStore store(path);
    // Two bytes plus the limit less two are exactly the limit, which is still accepted.
    test::writeFile(path, "{}" + std::string(WorkspaceStore::defaultMaximumBytes - 2, ' '));
    EXPECT_EQ(store.load(), WorkspacePreferences{});

    // An encoded value of exactly the limit is written; one byte more is refused.
    WorkspacePreferences p;
    p.projects.push_back(ProjectPreferences::forRoot(dir.path()));
    // Measures the document with an empty draft message. Each "x" then adds one byte, as it needs
    // no escaping, so a filler of the limit less this base brings the text to the limit exactly.
    const size_t base = p.toJson().prettyData().size();
    p.projects[0].draftMessage = std::string(WorkspaceStore::defaultMaximumBytes - base, 'x');
    ASSERT_EQ(p.toJson().prettyData().size(), WorkspaceStore::defaultMaximumBytes);
    ::unlink(path.c_str());
    store.save(p);
    EXPECT_EQ(store.load(), p);
    p.projects[0].draftMessage += "x";
    EXPECT_EQ(failureOf([&] { store.save(p); }), "个人配置超过 4 MiB，未保存。");
}

TEST(WorkspaceStore, LinksAtTheFileAreRefusedLinksInTheFolderAreFollowed) {
    TempDir dir;
    const std::string real = dir / "real.json";
    test::writeFile(real, "{}");
    const std::string link = dir / "workspace.json";
    ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
    // A link in place of the file itself is refused for reading and writing alike, even though its
    // target is a valid configuration; the target must keep its bytes.
    WorkspaceStore linked(link);
    const std::string refused = "个人配置必须是普通文件，不能是符号链接或目录；未读取或覆盖。";
    EXPECT_EQ(failureOf([&] { linked.load(); }), refused);
    EXPECT_EQ(failureOf([&] { linked.save(WorkspacePreferences{}); }), refused);
    EXPECT_EQ(test::readFile(real), "{}");

    // The whole settings folder reached through a link: the real folder is used.
    const std::string realFolder = dir / "Tovak";
    ::mkdir(realFolder.c_str(), 0700);
    const std::string folderLink = dir / "settings-link";
    ASSERT_EQ(::symlink(realFolder.c_str(), folderLink.c_str()), 0);
    WorkspaceStore through(folderLink + "/workspace.json");
    through.save(withProject(dir.path()));
    // Looks under the real folder's path, to show that the file landed there and the folder link
    // was followed.
    EXPECT_TRUE(isRegularFile(realFolder + "/workspace.json"));
    EXPECT_EQ(through.load(), withProject(dir.path()));
}

TEST(WorkspaceStore, PathsInsideToolConfigurationAreRefused) {
    TempDir dir;
    const std::string refused = "个人配置路径不能位于 Git 元数据、Git 配置、SmartGit 或 Cursor / VS Code 配置中。";
    // None of these folders exists, so the refusal rests on the path's text alone. The rows with
    // .VSCode, .Cursor and "SmartGit 23" show that neither different case nor a version after the
    // name gets a path accepted.
    for (const char* relative : {"repo/.git/workspace.json", "home/.config/git/x.json", "etc/git/config",
                                        "Users/a/.VSCode/x.json", "a/.Cursor/x.json", "a/SmartGit 23/x.json",
                                        "Library/Application Support/Code/x.json"}) {
        WorkspaceStore store(dir / relative);
        EXPECT_EQ(failureOf([&] { store.load(); }), refused) << relative;
    }
    // A link that leads into a .git folder is refused by its resolved form.
    ::mkdir((dir / ".git").c_str(), 0700);
    ::symlink((dir / ".git").c_str(), (dir / "innocent").c_str());
    EXPECT_EQ(failureOf([&] { WorkspaceStore(dir / "innocent/workspace.json").load(); }), refused);
    EXPECT_EQ(failureOf([&] { WorkspaceStore("relative/workspace.json").load(); }), "个人配置必须使用本地文件的绝对路径。");
    // A path ending in a slash names a folder and no file, and is refused with the same message as
    // a relative path.
    EXPECT_EQ(failureOf([&] { WorkspaceStore(dir / "folder/").load(); }), "个人配置必须使用本地文件的绝对路径。");
}

TEST(WorkspaceStore, LinkChainsDeeperThan31AreRefused) {
    TempDir dir;
    auto chain = [&](int links, const std::string& prefix) {
        ::mkdir((dir / (prefix + "end")).c_str(), 0700);
        for (int i = 0; i < links; ++i) {
            // Link 0 points to 1, 1 to 2, and the last one to the end folder, so chain(31, "a")
            // runs from a0 through a30 to aend. The targets are bare names, resolved in the folder
            // that holds the link.
            const std::string target = i + 1 < links ? prefix + std::to_string(i + 1) : prefix + "end";
            ::symlink(target.c_str(), (dir / (prefix + std::to_string(i))).c_str());
        }
        return dir / (prefix + "0/workspace.json");
    };
    // The end folder is empty, so a chain that is accepted gives the defaults. Linux itself
    // follows up to 40 links, so the refusal at 32 comes from the store's own count.
    EXPECT_EQ(WorkspaceStore(chain(31, "a")).load(), WorkspacePreferences{});
    EXPECT_EQ(failureOf([&] { WorkspaceStore(chain(32, "b")).load(); }), "个人配置路径包含过多符号链接。");
}

TEST(WorkspaceStore, FolderPathThroughARegularFile) {
    TempDir dir;
    test::writeFile(dir / "plain", "x");
    // A lookup through a regular file fails with ENOTDIR, not ENOENT. It must be reported and not
    // taken for an absent file, which would give the defaults.
    EXPECT_EQ(failureOf([&] { WorkspaceStore(dir / "plain/workspace.json").load(); }),
              "检查配置文件失败：" + systemErrorText(ENOTDIR) + "。原配置未主动清空。");
}

TEST(WorkspaceStore, SharedFoldersAreNotMadePrivateButOwnFoldersAre) {
    TempDir dir;
    struct Case {
        std::string name;
        bool saves;
    };
    // All three folders start out equally open and only the name decides: "Tovak" and names such
    // as "Tovak-Settings-abc" count as the store's own and are tightened to 0700, any other is
    // refused and left as it is.
    for (const Case& c : std::vector<Case>{{"settings", false}, {"Tovak", true}, {"Tovak-Settings-abc", true}}) {
        // The mode is set a second time with chmod because the umask can take bits away from the
        // one given to mkdir, and the test needs a real 0755 to start from.
        const std::string folder = dir / c.name;
        ::mkdir(folder.c_str(), 0755);
        ::chmod(folder.c_str(), 0755);
        const std::string got = failureOf([&] { WorkspaceStore(folder + "/workspace.json").save(WorkspacePreferences{}); });
        if (c.saves) {
            EXPECT_EQ(got, "") << c.name;
            EXPECT_EQ(modeOf(folder), 0700u) << c.name;
        } else {
            EXPECT_EQ(got, "个人配置需要专用私有目录（权限 0700）；未修改现有通用目录权限。");
            EXPECT_EQ(modeOf(folder), 0755u);
            // The refusal has to come before the temporary file is created, or that file would be
            // found here.
            EXPECT_TRUE(entries(folder).empty());
        }
    }
    test::writeFile(dir / "afile", "x");
    EXPECT_EQ(failureOf([&] { WorkspaceStore(dir / "afile/sub/workspace.json").save(WorkspacePreferences{}); }).rfind(
                  "检查配置文件失败", 0),
              0u);
}

TEST(WorkspaceStore, ContentValidationOnSave) {
    TempDir dir;
    WorkspaceStore store(dir / "Tovak/workspace.json");
    ::mkdir((dir / "repo").c_str(), 0700);
    ::symlink((dir / "repo").c_str(), (dir / "alias").c_str());
    using Edit = std::function<void(WorkspacePreferences&)>;
    auto tab = [](std::string path) { return EditorTabState{std::move(path), 0, 0, 0}; };
    struct Case {
        const char* what;
        Edit edit;
        std::string message;
    };
    const std::string unsafeTab = "编辑标签包含不安全路径或无效光标位置。";
    // Each row spoils one thing in an otherwise valid project, so the message can only come from
    // that rule. The alias row adds a second path to the same folder: duplicates are found after
    // links are resolved, and the message names the real folder.
    std::vector<Case> cases = {
        {"relative root", [](auto& p) { p.projects[0].rootPath = "repo"; }, "项目路径必须是本地绝对路径。"},
        {"duplicate through link",
         [&](auto& p) { p.projects.push_back(ProjectPreferences::forRoot(dir / "alias")); },
         "项目列表包含重复路径：" + (dir / "repo")},
        {"environment of a real project", [](auto& p) { p.projects[0].environment = {{"A", "b"}}; },
         "真实项目不持久化环境变量；请清空项目环境后保存。"},
        {"101 tabs",
         [&](auto& p) {
             for (int i = 0; i < 101; ++i) p.projects[0].editorTabs.push_back(tab("f" + std::to_string(i)));
         },
         "每个项目最多保存 100 个编辑标签。"},
        {"duplicate profile ids",
         [](auto& p) {
             auto d = DeliveryProfile::make();
             p.projects[0].deliveryProfiles = {d, d};
         },
         "项目的交付配置包含重复标识。"},
        {"selected tab not saved",
         [&](auto& p) {
             p.projects[0].editorTabs = {tab("a")};
             p.projects[0].selectedEditorPath = "b";
         },
         "选中的编辑标签不在已保存标签中。"},
        {"negative scroll", [&](auto& p) { p.projects[0].editorTabs = {EditorTabState{"a", 0, 0, -1}}; }, unsafeTab},
        {"negative selection", [&](auto& p) { p.projects[0].editorTabs = {EditorTabState{"a", -1, 0, 0}}; }, unsafeTab},
        {"duplicate tab", [&](auto& p) { p.projects[0].editorTabs = {tab("a"), tab("a")}; }, unsafeTab},
    };
    // Covers an empty component, a dot, a parent step, an absolute path, a .git folder in
    // different case and an empty path. The lambda copies the pointer because it runs after this
    // loop has ended.
    for (const char* bad : {"a//b", "./a", "a/../b", "/etc/x", "src/.Git/config", ""})
        cases.push_back({bad, [&, bad](auto& p) { p.projects[0].editorTabs = {tab(bad)}; }, unsafeTab});
    for (const auto& c : cases) {
        WorkspacePreferences p = withProject(dir / "repo");
        c.edit(p);
        EXPECT_EQ(failureOf([&] { store.save(p); }), c.message) << c.what;
    }
    // All those saves were refused before anything was created, so checking the content comes
    // ahead of making the folder.
    EXPECT_FALSE(pathExists(dir / "Tovak"));
    // One hundred tabs are still allowed; the row with 101 above is the first count over the
    // limit. The selected path d/f7 is one of those saved.
    WorkspacePreferences hundred = withProject(dir / "repo");
    for (int i = 0; i < 100; ++i) hundred.projects[0].editorTabs.push_back(tab("d/f" + std::to_string(i)));
    hundred.projects[0].selectedEditorPath = "d/f7";
    store.save(hundred);
    EXPECT_EQ(store.load(), hundred);
}

TEST(WorkspaceStore, DemoEnvironmentKeepsOnlyTheDemoVariables) {
    TempDir dir;
    const std::string base = dir / "Tovak-Demo-1";
    ::mkdir(base.c_str(), 0700);
    ::mkdir((base + "/repo").c_str(), 0700);
    ::mkdir((base + "/home").c_str(), 0700);
    WorkspaceStore store(dir / "Tovak/workspace.json");
    // Builds a valid demo project that differs only in its environment. HOME is accepted for the
    // folder beside the repository, under the same demo base.
    auto demo = [&](std::map<std::string, std::string> env) {
        WorkspacePreferences p = withProject(base + "/repo");
        p.projects[0].isDemo = true;
        p.projects[0].environment = std::move(env);
        return p;
    };
    EXPECT_EQ(failureOf([&] {
                  store.save(demo({{"HOME", base + "/home"}, {"HISTFILE", "/dev/null"}, {"GIT_CONFIG_NOSYSTEM", "1"},
                                   {"GIT_CONFIG_GLOBAL", "/dev/null"}, {"GIT_AUTHOR_NAME", "Demo"}}));
              }),
              "");
    const std::string refused = "演示项目环境包含不允许持久化的变量或值：";
    struct Case {
        std::string name, value;
    };
    // One variable per row, so the message can name it. HOME, GIT_AUTHOR_NAME and
    // GIT_CONFIG_NOSYSTEM were accepted above with other values, so here it is the value that is
    // refused. The message gives the name but not the value, which keeps a token out of the error
    // text.
    for (const Case& c : std::vector<Case>{{"GIT_AUTHOR_NAME", "a\nb"}, {"PATH", "/usr/bin"}, {"HOME", "/root"},
                                           {"GIT_CONFIG_NOSYSTEM", "0"}, {"ZDOTDIR", "home"}, {"GITHUB_TOKEN", "x"}}) {
        EXPECT_EQ(failureOf([&] { store.save(demo({{c.name, c.value}})); }),
                  refused + c.name + "。凭据和令牌不能写入个人配置。")
            << c.name;
    }
}

// A write that fails after the temporary file exists leaves the old file and no temporary file.
TEST(WorkspaceStore, FailedWriteLeavesTheOldFileAndNoTemporaryFile) {
    TempDir dir;
    const std::string folder = dir / "Tovak";
    WorkspaceStore store(folder + "/workspace.json");
    store.save(withProject(dir.path()));
    const std::string before = test::readFile(store.path());

    WorkspacePreferences bigger = withProject(dir.path());
    // The draft alone is longer than the old file by 100 bytes, so the new text is sure to exceed
    // the size limit set below, which allows only 10 more.
    bigger.projects[0].draftMessage = std::string(before.size() + 100, 'x');
    struct rlimit saved;
    ::getrlimit(RLIMIT_FSIZE, &saved);
    // Going over the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, write returns EFBIG and the store can handle the failure.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Lowers only the soft limit. The hard one stays, so the old value can be restored without
    // privileges.
    small.rlim_cur = before.size() + 10;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // Only collects the result here; the checks wait until the limit and the handler are restored,
    // because both apply to the whole process, including any file the test runner writes.
    const std::string got = failureOf([&] { store.save(bigger); });
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(got, "写入配置失败：" + systemErrorText(EFBIG) + "。原配置未主动清空。");
    EXPECT_EQ(test::readFile(store.path()), before);
    EXPECT_EQ(entries(folder), std::vector<std::string>{"workspace.json"});
}

TEST(WorkspaceStore, ASaveRemovesWhatAKilledSaveLeftBehind) {
    TempDir dir;
    const std::string folder = dir / "Tovak";
    WorkspaceStore store(folder + "/workspace.json");
    store.save(withProject(dir.path()));
    // A save that was killed: its writer's identity names a process that no longer runs.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // _exit skips the exit handlers and stream buffers inherited from the parent, which would
    // otherwise run or be flushed twice.
    if (child == 0) ::_exit(0);
    // An identity is a process id with its start time. The child's real start time is not needed:
    // it only has to be an identity that no running process has.
    const ProcessIdentity gone{child, ProcessIdentity::current().startTicks + 1};
    // Until it is waited for, an ended child stays as a zombie and its process id still exists, so
    // it must be reaped before the save looks for the writer.
    ASSERT_TRUE(::waitpid(child, nullptr, 0) == child);
    test::writeFile(folder + "/.workspace.json.tmp-" + gone.text() + "-Ab12Z9", "{ \"half");
    store.save(withProject(dir.path()));
    // The half-written file is hidden, but entries() lists hidden names too, so this shows that it
    // was removed and that the second save left none of its own.
    EXPECT_EQ(entries(folder), std::vector<std::string>{"workspace.json"});
}

} // namespace
} // namespace tovak
