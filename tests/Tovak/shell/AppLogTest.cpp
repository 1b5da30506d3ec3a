#include "Tovak/shell/AppLog.h"
#include "Tovak/shell/ShellError.h"
#include "tests/support/TestSupport.h"

#include "TovakCore/base/FileIO.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace tovak {
namespace {

using test::TempDir;

// Standard error of the calls made inside, captured through a real file.
template <class F>
std::string captureStandardError(F&& f) {
    TempDir dir;
    std::string path = dir / "stderr";
    int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int saved = ::dup(STDERR_FILENO);
    ::dup2(file, STDERR_FILENO);
    f();
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    ::close(file);
    return test::readFile(path);
}

TEST(AppLog, AFailureIsOneLineWithCredentialsInURLsMasked) {
    std::string out = captureStandardError([] {
        logFailure("推送失败", ShellError("fatal: unable to access 'https://alice:ghp_secret@github.com/a/b.git/':\n"
                                          "The requested URL returned error: 403"));
        logFailure("启动更新后的重新打开", ShellError(""));
    });
    EXPECT_EQ(out, "local.tovak [error] 推送失败: fatal: unable to access 'https://***@github.com/a/b.git/': "
                   "The requested URL returned error: 403\n"
                   "local.tovak [error] 启动更新后的重新打开: \n");
    EXPECT_EQ(out.find("ghp_secret"), std::string::npos);
}

TEST(AppLog, ResourcesAreFoundInstalledThenBesideTheProgram) {
    TempDir dir;
    std::string program = dir / "bin";
    createDirectories(program);
    EXPECT_FALSE(resourceURL("Brand", program));
    EXPECT_TRUE(menuBarIconFiles(program).empty());
    // The build-tree bundle beside the program.
    createDirectories(dir / "bin/Tovak_Tovak.bundle/Brand/MenuBar");
    test::writeFile(dir / "bin/Tovak_Tovak.bundle/Brand/MenuBar/tovak-18Template@2x.png", "png");
    EXPECT_EQ(resourceURL("Brand", program), dir / "bin/Tovak_Tovak.bundle/Brand");
    EXPECT_EQ(menuBarIconFiles(program), std::vector<std::string>{dir / "bin/Tovak_Tovak.bundle/Brand/MenuBar/tovak-18Template@2x.png"});
    EXPECT_FALSE(mascotImageFile(program));
    // An installed folder that exists but lacks the item does not hide the bundle's.
    createDirectories(dir / "share/Tovak/Fonts");
    EXPECT_EQ(resourceURL("Brand/MenuBar/tovak-18Template@2x.png", program),
              dir / "bin/Tovak_Tovak.bundle/Brand/MenuBar/tovak-18Template@2x.png");
    EXPECT_EQ(resourceURL("Fonts", program), dir / "share/Tovak/Fonts");
    EXPECT_FALSE(resourceURL("ReaderAssets", program));
}

} // namespace
} // namespace tovak
