// The preview sides of binary changes, the document text comparison's reading (sentences, OOXML
// and OpenDocument bodies, hostile archives) and the image fitting rule.
#include "Tovak/diff/DocumentText.h"
#include "Tovak/diff/ImageFitting.h"
#include "Tovak/diff/PreviewFiles.h"
#include "tests/Tovak/changes/RepoFixture.h"

#include "TovakCore/base/FileIO.h"

#include <sys/stat.h>
#include <zip.h>

namespace tovak::test {
namespace {

// A zip archive of the entries (deflated), as bytes.
std::string zipOf(const std::vector<std::pair<std::string, std::string>>& entries) {
    TempDir dir("zip-");
    const std::string path = dir / "a.zip";
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    // EXPECT and not ASSERT, since ASSERT returns without a value and cannot be used in a function
    // that returns a string.
    EXPECT_TRUE(archive);
    for (const auto& [name, data] : entries) {
        // The last argument 0 leaves the buffer with the caller, and libzip reads it only in
        // zip_close(). The binding must stay a reference into entries: a copy made in the loop
        // would be gone by then.
        zip_source_t* source = zip_source_buffer(archive, data.data(), data.size(), 0);
        zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE);
    }
    // Closing is what writes the archive to disk, so it has to come before the file is read. The
    // bytes are read before dir goes out of scope.
    EXPECT_EQ(zip_close(archive), 0);
    return readFile(path);
}

// Only the body part matters to these tests; the content types entry is a stub. The argument is
// inserted unescaped, so it must be well-formed XML using the w prefix declared here.
std::string docx(const std::string& paragraphsXML) {
    return zipOf({{"[Content_Types].xml", "<Types/>"},
                  {"word/document.xml",
                   "<?xml version=\"1.0\"?><w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
                   "<w:body>" + paragraphsXML + "</w:body></w:document>"}});
}

// The OpenDocument counterpart: the text sits in content.xml, and the argument may use the text
// prefix declared here. It is inserted unescaped too.
std::string odt(const std::string& paragraphsXML) {
    return zipOf({{"mimetype", "application/vnd.oasis.opendocument.text"},
                  {"content.xml",
                   "<?xml version=\"1.0\"?><office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                   "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body><office:text>" + paragraphsXML +
                       "</office:text></office:body></office:document-content>"}});
}

TEST(DocumentText, SentenceLines) {
    struct Case {
        const char* name;
        std::string in, out;
    };
    // A line ends right after a full-width 。！ or ；, while the ASCII full stop, question mark and
    // semicolon end nothing. The break does not wait for a closing quote, so ” starts the next
    // line. Lines left empty are dropped and the result ends in a newline, which is all that
    // remains of blank input.
    const Case cases[] = {
        {"two Chinese sentences", "今天下雨。明天放晴！", "今天下雨。\n明天放晴！\n"},
        {"ASCII full stop does not end", "Version 1.2 is out. Is it good?", "Version 1.2 is out. Is it good?\n"},
        {"closing quote moves on", "他说：“好。”然后走了", "他说：“好。\n”然后走了\n"},
        {"blank lines and line separators go", "a\n \t \n\nb\u2028c\vd", "a\nb\nc\nd\n"},
        {"CRLF equals LF", "x\r\ny\rz", "x\ny\nz\n"},
        {"nothing", " \t\n", "\n"},
        {"semicolons", "甲；乙; 丙", "甲；\n乙; 丙\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(documenttext::sentenceLines(c.in), c.out) << c.name;
}

TEST(DocumentText, TypesByLowerCasedExtension) {
    EXPECT_EQ(documenttext::documentType("a/B.DOCX"), DocumentType::officeOpenXML);
    EXPECT_EQ(documenttext::documentType("t.dotx"), DocumentType::officeOpenXML);
    EXPECT_EQ(documenttext::documentType("t.odt"), DocumentType::openDocument);
    EXPECT_EQ(documenttext::documentType("t.rtf"), DocumentType::rtf);
    EXPECT_FALSE(documenttext::documentType("t.pdf"));
    // Offering a comparison and being able to read the text are separate answers: an old .doc is
    // offered although word97 is not readable.
    EXPECT_TRUE(documenttext::offersTextComparison("old.doc"));
    EXPECT_FALSE(documenttext::readable(DocumentType::word97));
}

TEST(DocumentText, ReadsDocxAndOdtBodies) {
    TempDir dir("docs-");
    // Runs are joined before sentences are split, so "第二 " and "句！" from two runs form one line.
    // The w:br starts a new line, the empty paragraph adds none, and the leading tab of the last
    // paragraph is trimmed.
    writeFile(dir / "a.docx", docx("<w:p><w:r><w:t>第一句。</w:t></w:r><w:r><w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">第二 </w:t>"
                                   "</w:r><w:r><w:t>句！</w:t><w:br/><w:t>换行</w:t></w:r></w:p><w:p/><w:p><w:r><w:tab/><w:t>tab</w:t></w:r></w:p>"));
    EXPECT_EQ(documenttext::bodyText(dir / "a.docx", "a.docx"), "第一句。\n第二 句！\n换行\ntab\n");
    // text:s with a count of 2 becomes two spaces inside the sentence. The span is read as part of
    // its paragraph, so 三 lands on a new line only because ？ ended the one before.
    writeFile(dir / "a.odt", odt("<text:h>标题</text:h><text:p>一<text:s text:c=\"2\"/>二？<text:span>三</text:span>"
                                 "<text:line-break/>四</text:p>"));
    EXPECT_EQ(documenttext::bodyText(dir / "a.odt", "a.odt"), "标题\n一  二？\n三\n四\n");
    // Only formatting differs: the texts compare equal.
    writeFile(dir / "b.docx", docx("<w:p><w:r><w:rPr><w:i/></w:rPr><w:t>第一句。第二 句！</w:t><w:br/><w:t>换行</w:t></w:r></w:p><w:p><w:r><w:tab/><w:t>tab</w:t></w:r></w:p>"));
    // The runs are also divided differently and the empty paragraph is absent here, yet neither
    // shows in the extracted text.
    EXPECT_EQ(documenttext::bodyText(dir / "b.docx", "b.docx"), documenttext::bodyText(dir / "a.docx", "a.docx"));
}

TEST(DocumentText, DamagedAndHostileArchivesReadNothing) {
    TempDir dir("bad-");
    struct Case {
        const char* name;
        std::string bytes;
    };
    std::vector<std::pair<std::string, std::string>> crowd;
    // The loop includes its bound, so the limit is already passed by one before the body entry is
    // added. That entry is present so that a missing body cannot be the reason for the refusal.
    for (size_t i = 0; i <= documenttext::maximumEntries; ++i) crowd.push_back({"e" + std::to_string(i), ""});
    crowd.push_back({"word/document.xml", "<w:document xmlns:w=\"x\"><w:body><w:p><w:t>x</w:t></w:p></w:body></w:document>"});
    // Each archive fails at a different stage. Cutting at 60 bytes loses the directory a zip keeps
    // at its end. The oversized body is one byte over the cap once inflated, though its spaces
    // compress to very little. The entity case expands to only 4 × 10 = 40 letters, so its size is
    // no reason to refuse it. The broken XML must give no partial text.
    const Case cases[] = {
        {"not a zip", "this is not an archive"},
        {"truncated", docx("<w:p><w:r><w:t>x</w:t></w:r></w:p>").substr(0, 60)},
        {"no body entry", zipOf({{"other.xml", "<a/>"}})},
        {"inflates beyond the cap", zipOf({{"word/document.xml", std::string(documenttext::maximumBodyBytes + 1, ' ')}})},
        {"too many entries", zipOf(crowd)},
        {"entity declarations", zipOf({{"word/document.xml",
                                        "<?xml version=\"1.0\"?><!DOCTYPE d [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>"
                                        "<w:document xmlns:w=\"x\"><w:body><w:p><w:t>&b;</w:t></w:p></w:body></w:document>"}})},
        {"broken xml", zipOf({{"word/document.xml", "<w:document xmlns:w=\"x\"><w:body><w:p>"}})},
    };
    for (const auto& c : cases) {
        writeFile(dir / "d.docx", c.bytes);
        EXPECT_FALSE(documenttext::bodyText(dir / "d.docx", "d.docx")) << c.name;
    }
    EXPECT_FALSE(documenttext::bodyText(dir / "missing.docx", "missing.docx"));
    // The extension is recognised as a type, as tested above, but no body text is returned for it.
    writeFile(dir / "x.rtf", "{\\rtf1 hello}");
    EXPECT_FALSE(documenttext::bodyText(dir / "x.rtf", "x.rtf")) << "rtf takes the cannot-compare path";
}

TEST(PreviewFiles, SidesFromObjectsTheWorkTreeAndBytes) {
    ChangesFixture f;
    // The process id gives each test process its own preview folder, so runs in parallel do not
    // remove or reuse each other's files. It is set before the lease is taken and anything is
    // written.
    previewfiles::setRootSuffix("changes-tests-" + std::to_string(::getpid()));
    // Held until the test ends, because the preview folder is deleted with the last lease and the
    // paths checked below lie in it.
    PreviewFolderLease lease;
    f.repo.write("img/p.png", std::string("\x89PNG old", 8));
    f.repo.commitAll("image");
    // Written after the commit and left uncommitted, so HEAD and the work tree hold different
    // bytes and a side read from the wrong place would be noticed.
    f.repo.write("img/p.png", std::string("\x89PNG new", 8));
    GitRepository& repo = *f.model->project.repository;

    const auto old = previewfiles::loadSide(FileVersion::object("HEAD:img/p.png"), "img/p.png", repo);
    ASSERT_EQ(old.kind, ChangePreviewSide::Kind::file) << old.value;
    EXPECT_EQ(readFile(old.value), std::string("\x89PNG old", 8));
    EXPECT_EQ(lastPathComponent(old.value), "p.png");
    // The file keeps its own name inside a folder with a 24-character name. That lets files with
    // the same name and different content exist side by side.
    EXPECT_EQ(lastPathComponent(parentPath(old.value)).size(), 24u);
    struct stat st {};
    ASSERT_EQ(::stat(previewfiles::previewRoot().c_str(), &st), 0);
    // The mask keeps only the permission bits. 0700 gives the owner full access and everyone else
    // none.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // The same content under the same name is one file; other content another folder.
    EXPECT_EQ(previewfiles::loadSide(FileVersion::bytes(std::string("\x89PNG old", 8)), "x/p.png", repo), old);
    EXPECT_NE(previewfiles::writePreviewFile("other", "p.png"), old.value);
    // An empty name falls back to "file", and a name with directories is cut to its last
    // component, so "../../escape" becomes "escape".
    EXPECT_EQ(lastPathComponent(previewfiles::writePreviewFile("x", "")), "file");
    EXPECT_EQ(lastPathComponent(previewfiles::writePreviewFile("x", "../../escape")), "escape");

    const auto fresh = previewfiles::loadSide(FileVersion::worktree("img/p.png"), "img/p.png", repo);
    ASSERT_EQ(fresh.kind, ChangePreviewSide::Kind::file);
    // No copy is made for this side, so the value is the path of the repository's own file and not
    // one below the preview folder.
    EXPECT_EQ(fresh.value, f.repo / "img/p.png") << "the work-tree file is used in place";

    TempDir outside("outside-");
    writeFile(outside / "secret", "s");
    ::symlink((outside / "secret").c_str(), (f.repo / "link").c_str());
    // A path leading upwards, an absolute path, a symlink out of the repository and an absent name
    // all give the same missing side, not a failure. The link's target does exist, so that result
    // is a refusal and not a failed lookup.
    for (const std::string hostile : {"../outside", "/etc/passwd", "link", "nothing-here"})
        EXPECT_EQ(previewfiles::loadSide(FileVersion::worktree(hostile), hostile, repo).kind, ChangePreviewSide::Kind::missing)
            << hostile;
    // No version at all, as well as an object git cannot find, counts as missing.
    EXPECT_EQ(previewfiles::loadSide(std::nullopt, "a", repo), ChangePreviewSide::missing());
    EXPECT_EQ(previewfiles::loadSide(FileVersion::object("HEAD:absent"), "absent", repo).kind, ChangePreviewSide::Kind::missing);
    EXPECT_EQ(previewfiles::sideMessage(ChangePreviewSide::tooLarge()), "文件超过 64 MiB，没有读出来预览");
    EXPECT_EQ(previewfiles::sideMessage(ChangePreviewSide::failed("x")), "读取失败：x");
    EXPECT_EQ(previewfiles::sizeText(999), "999 字节");
    // Sizes are shown in decimal units: 2300000 / 1000000 gives 2.3 MB, and 999 is still below the
    // first step. The limit in the message above is in binary MiB.
    EXPECT_EQ(previewfiles::sizeText(2300000), "2.3 MB");
}

TEST(PreviewFiles, ObjectsOverTheLimitAreNotRead) {
    ChangesFixture f;
    previewfiles::setRootSuffix("changes-tests-" + std::to_string(::getpid()));
    PreviewFolderLease lease;
    // One byte over the limit and exactly at it: the limit itself is still read.
    f.repo.write("big.bin", std::string(previewfiles::contentLimit + 1, 'x'));
    f.repo.write("edge.bin", std::string(previewfiles::contentLimit, 'x'));
    f.repo.commitAll("big");
    GitRepository& repo = *f.model->project.repository;
    EXPECT_EQ(previewfiles::loadSide(FileVersion::object("HEAD:big.bin"), "big.bin", repo), ChangePreviewSide::tooLarge());
    EXPECT_EQ(previewfiles::loadSide(FileVersion::object("HEAD:edge.bin"), "edge.bin", repo).kind, ChangePreviewSide::Kind::file);
}

TEST(PreviewFiles, TheFolderGoesWithTheLastPreview) {
    previewfiles::setRootSuffix("changes-lease-" + std::to_string(::getpid()));
    std::string root;
    {
        PreviewFolderLease lease;
        previewfiles::writePreviewFile("content", "a.png");
        // The path is kept in a variable outside the block so that it can be checked after the
        // lease has ended.
        root = previewfiles::previewRoot();
        EXPECT_TRUE(isDirectory(root));
    }
    EXPECT_FALSE(pathExists(root));
}

TEST(ImageFitting, FittingRule) {
    using imagefit::Size;
    struct Case {
        const char* name;
        Size pixels, available;
        double inset;
        bool vector;
        Size out;
    };
    // The inset is taken once from each dimension, then one scale serves both sides. The small
    // vector has 500 - 24 = 476 to fill, so its scale is min(476/100, 476/50) = 4.76, giving 476 ×
    // 238. Bitmaps are never enlarged, which caps their scale at 1. For the tiny canvas 20 - 24 is
    // negative and is raised to 1. A zero width counts as one only when the scale is worked out,
    // so the result keeps its 0.
    const Case cases[] = {
        {"small bitmap keeps its size", {100, 50}, {500, 500}, 24, false, {100, 50}},
        {"small vector fills", {100, 50}, {500, 500}, 24, true, {476, 238}},
        {"large bitmap shrinks", {2000, 1000}, {524, 524}, 24, false, {500, 250}},
        {"tiny canvas gives one point", {100, 100}, {20, 20}, 24, true, {1, 1}},
        {"zero pixels count as one", {0, 10}, {100, 100}, 0, false, {0, 10}},
    };
    for (const auto& c : cases) EXPECT_EQ(imagefit::fittedSize(c.pixels, c.available, c.inset, c.vector), c.out) << c.name;
    // Both images cover 200 pixels, so neither is larger. In the next check the old one has 100
    // against 200 and is not the base.
    EXPECT_TRUE(imagefit::oldIsBase({10, 20}, {20, 10})) << "a tie goes to the old image";
    EXPECT_FALSE(imagefit::oldIsBase({10, 10}, {20, 10}));
    // The position becomes a fraction of the width, kept between 0 and 1: 25 of 100 gives 0.25,
    // while positions beyond either edge stop at that edge.
    EXPECT_EQ(imagefit::splitAt(-5, 100), 0);
    EXPECT_EQ(imagefit::splitAt(500, 100), 1);
    EXPECT_EQ(imagefit::splitAt(25, 100), 0.25);
}

} // namespace
} // namespace tovak::test
