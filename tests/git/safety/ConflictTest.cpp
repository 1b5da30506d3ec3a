/*
 * Tests the reading of conflict markers and the resolving of conflicted files, first on strings in
 * memory and then in real repositories. Marker text becomes a ConflictFile of text and block
 * segments, whose joined text must equal the input. In a repository that object also serves as the
 * record of what was shown: resolveConflict gets it back and refuses to write when the file on
 * disk has other bytes. Once no block is left, markResolved stages the path, so the calls run in
 * the order conflictFile, resolveConflict, markResolved.
 */
#include "tests/git/safety/SafetyTestSupport.h"

#include "TovakCore/base/FileIO.h"

#include <sys/stat.h>

using namespace tovak;
using namespace tovak::test;

namespace {

using Choice = ConflictFile::Choice;

// Appends the segments in file order with nothing between them, so a dropped label, space or
// carriage return shows up as a difference from the input.
std::string joined(const ConflictFile& file) {
    std::string out;
    for (const auto& s : file.segments()) out += s.fileText();
    return out;
}

// The file's segments as a compact picture: "T" for a text run, "C" for a block.
std::string shape(const ConflictFile& file) {
    // For example, a text line, a block, a line and a last block give "TCTC".
    std::string out;
    for (const auto& s : file.segments()) out += s.kind == ConflictFile::Segment::Kind::text ? 'T' : 'C';
    return out;
}

} // namespace

// The seven-sign opener counts only at the start of a line and when followed by a space or the
// line's end. A tab, a letter, an eighth sign or leading spaces leave the whole input as text.
TEST(ConflictParser, MarkerTable) {
    struct Case {
        std::string text;
        std::string shape;
        // These fields and the base describe the first block only; later blocks are covered by the
        // shape, the joined text and the index check.
        std::string ours, theirs, oursLabel, theirsLabel;
        // No value means the block has no base section, while an empty string means the section is
        // there but holds no lines.
        std::optional<std::string> base;
    } cases[] = {
        {"", "", "", "", "", "", std::nullopt},
        {"plain\ntext", "T", "", "", "", "", std::nullopt},
        {"<<<<<<<\na\n=======\nb\n>>>>>>>\n", "C", "a\n", "b\n", "", "", std::nullopt},
        {"<<<<<<< HEAD label \r\na\r\n=======\r\nb\r\n>>>>>>> theirs\r\n", "C", "a\r\n", "b\r\n", "HEAD label", "theirs",
         std::nullopt},
        {"<<<<<<<x\n=======\n>>>>>>>\n", "T", "", "", "", "", std::nullopt},
        {"<<<<<<<<\n=======\n>>>>>>>\n", "T", "", "", "", "", std::nullopt},
        {"<<<<<<<\tx\n=======\n>>>>>>>\n", "T", "", "", "", "", std::nullopt},
        {"  <<<<<<< x\n=======\n>>>>>>>\n", "T", "", "", "", "", std::nullopt},
        {"<<<<<<< a\nx\n||||||| base\n=======\ny\n>>>>>>>>\n", "C", "x\n", "y\n", "a", ">", std::string()},
        {"<<<<<<< a\nx\n||||||| b\nold\n||||||| again\n=======\ny\n=======\n>>>>>>> t\n", "C", "x\n", "y\n=======\n", "a", "t",
         std::string("old\n||||||| again\n")},
        {"<<<<<<< a\n======= \n>>>>>>> early\n=======\nt\n>>>>>>> z\n", "C", "======= \n>>>>>>> early\n", "t\n", "a", "z",
         std::nullopt},
        {"<<<<<<< a\n<<<<<<< b\n=======\n>>>>>>> c\n", "C", "<<<<<<< b\n", "", "a", "c", std::nullopt},
        {"before\n<<<<<<< open\nnever closed\n", "TT", "", "", "", "", std::nullopt},
        {"x\n<<<<<<< 1\na\n=======\nb\n>>>>>>> 1\nmid\n<<<<<<< 2\nc\n=======\nd\n>>>>>>> 2", "TCTC", "a\n", "b\n", "1", "1",
         std::nullopt},
        // A combining mark on the seventh sign makes it another character.
        {"<<<<<<<\xCC\x81 x\n=======\n>>>>>>>\n", "T", "", "", "", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ConflictFile file(c.text);
        EXPECT_EQ(shape(file), c.shape);
        EXPECT_EQ(joined(file), c.text) << "joining the segments gives the file back byte for byte";
        std::vector<ConflictBlock> blocks = file.blocks();
        // The index counts blocks and skips text runs: in "TCTC" the second block is segment 3 but
        // has index 1.
        for (size_t i = 0; i < blocks.size(); ++i) EXPECT_EQ(blocks[i].index, static_cast<std::int64_t>(i));
        // Rows that expect only text stop here, since there is no first block to look at.
        if (blocks.empty()) continue;
        EXPECT_EQ(blocks[0].ours, c.ours);
        EXPECT_EQ(blocks[0].theirs, c.theirs);
        EXPECT_EQ(blocks[0].oursLabel, c.oursLabel);
        EXPECT_EQ(blocks[0].theirsLabel, c.theirsLabel);
        EXPECT_EQ(blocks[0].base, c.base);
    }
    // An opener that is never closed starts a text segment of its own, reaching to the end of the
    // file, instead of joining the text before it.
    EXPECT_EQ(ConflictFile("before\n<<<<<<< open\nnever closed\n").segments()[1].text, "<<<<<<< open\nnever closed\n");
}

TEST(ConflictParser, ResolutionsAndAlignment) {
    // The first block has the line "b" on both sides, which the joining of sides and the alignment
    // below treat differently.
    const std::string text = "top\n<<<<<<< ours\na\nb\n=======\nb\nc\n>>>>>>> theirs\nmid\n<<<<<<< o\nx\n=======\ny\n>>>>>>> t\n";
    ConflictFile file(text);
    ASSERT_EQ(file.blocks().size(), 2u);
    // Resolving one block replaces block 1 with "y" and keeps the markers of block 0 as they were.
    EXPECT_EQ(file.resolving(1, Choice::theirs), "top\n<<<<<<< ours\na\nb\n=======\nb\nc\n>>>>>>> theirs\nmid\ny\n");
    // Two blocks have the indexes 0 and 1, so 2 is out of range and gives no text.
    EXPECT_FALSE(file.resolving(2, Choice::ours));
    EXPECT_EQ(file.resolvingAll(Choice::ours), "top\na\nb\nmid\nx\n");
    // Taking both sides does not merge equal lines: "a b" followed by "b c" keeps "b" twice.
    EXPECT_EQ(file.resolvingAll(Choice::oursThenTheirs), "top\na\nb\nb\nc\nmid\nx\ny\n");
    EXPECT_EQ(file.resolvingAll(Choice::theirsThenOurs), "top\nb\nc\na\nb\nmid\ny\nx\n");

    ConflictBlock b;
    // When the first side does not end in a line break, one is put in, or its last line would run
    // into the other side.
    b.ours = "no break";
    b.theirs = "t\n";
    EXPECT_EQ(b.text(Choice::oursThenTheirs), "no break\nt\n");
    // An empty first side gets no such break, which would otherwise leave a blank line at the top.
    b.ours = "";
    EXPECT_EQ(b.text(Choice::oursThenTheirs), "t\n");
    // A CRLF ending already counts as a line break, so nothing is added after it.
    b.ours = "crlf\r\n";
    EXPECT_EQ(b.text(Choice::oursThenTheirs), "crlf\r\nt\n");

    // Ours on the left, theirs on the right: the common line is one context row.
    std::vector<AlignedDiffRow> rows = file.blocks()[0].alignedSides();
    // Ours is "a b" and theirs is "b c": "a" stands alone on the left, "b" is shared, and "c"
    // stands alone on the right.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].old->line.text, "a");
    EXPECT_EQ(rows[0].old->line.kind, DiffLineKind::deletion);
    EXPECT_FALSE(rows[0].new_);
    EXPECT_EQ(rows[1].old->line.text, "b");
    EXPECT_EQ(rows[1].new_->lineNumber, 1);
    EXPECT_EQ(rows[1].old->lineNumber, 2);
    EXPECT_EQ(rows[2].new_->line.text, "c");
    ConflictBlock same;
    same.ours = same.theirs = "1\r\n2\n";
    for (const AlignedDiffRow& r : same.alignedSides()) EXPECT_EQ(r.old->line.kind, DiffLineKind::context);
    ConflictBlock onlyOurs;
    onlyOurs.ours = "1\n2\n";
    for (const AlignedDiffRow& r : onlyOurs.alignedSides()) EXPECT_EQ(r.old->line.kind, DiffLineKind::deletion);
}

// Runs under both conflict styles, because diff3 writes a base section into the markers and merge
// does not.
TEST(ConflictFiles, RealMergesResolveAndMarkResolved) {
    for (const char* style : {"merge", "diff3"}) {
        SCOPED_TRACE(style);
        RepoFixture f;
        f.repo.run(std::string("git config merge.conflictStyle ") + style);
        f.repo.write("c.txt", "one\r\nshared\r\nend\r\n");
        f.repo.write("keep.txt", "k\n");
        f.repo.commitAll("base");
        // Both branches change the middle line of c.txt and add their own both.txt, which gives
        // one content conflict and one add/add conflict. A conflicted merge exits with a failure,
        // hence the "|| true".
        f.repo.run("git checkout -q -b theirs && printf 'one\\r\\ntheirs\\r\\nend\\r\\n' > c.txt && echo theirs > both.txt && "
                   "git add -A && git commit -qm theirs && git checkout -q main && printf 'one\\r\\nours\\r\\nend\\r\\n' > c.txt && "
                   "echo ours > both.txt && git add -A && git commit -qm ours && (git merge -q theirs >/dev/null 2>&1 || true)");
        // The bytes as git left them, kept to compare with and to put back after the edit below.
        const std::string raw = f.repo.read("c.txt");
        std::optional<ConflictFile> file = f.git.conflictFile("c.txt");
        ASSERT_TRUE(file);
        ASSERT_EQ(file->blocks().size(), 1u);
        EXPECT_EQ(joined(*file), raw);
        EXPECT_EQ(file->blocks()[0].ours, "ours\r\n");
        EXPECT_EQ(file->blocks()[0].base.has_value(), std::string(style) == "diff3");
        // The ancestor is found under the merge style too, where the markers hold no base, so it
        // cannot come from the text of the file.
        EXPECT_EQ(f.git.conflictAncestor("c.txt"), "one\r\nshared\r\nend\r\n");
        EXPECT_FALSE(f.git.conflictAncestor("both.txt")) << "added on both sides: no ancestor";

        EXPECT_EQ(errorText([&] { f.git.markResolved("c.txt"); }), "c.txt 里还有 1 处冲突没处理。");
        // The refusal must come before staging: the unmerged index entries are still listed.
        EXPECT_NE(f.repo.run("git ls-files -u -- c.txt"), "") << "nothing staged";
        // The snapshot still matches the disk here, so the error is about index 3 in a file with a
        // single block.
        EXPECT_EQ(errorKind([&] { f.git.resolveConflict("c.txt", 3, Choice::ours, *file); }), TovakError::Kind::invalidSelection);

        // An edit after the file was shown is refused and leaves the file alone.
        f.repo.write("c.txt", raw + "edited\n");
        // No index means resolving the whole file; the comparison with the snapshot applies to
        // that form as well.
        EXPECT_EQ(errorKind([&] { f.git.resolveConflict("c.txt", std::nullopt, Choice::ours, *file); }),
                  TovakError::Kind::staleSnapshot);
        EXPECT_EQ(f.repo.read("c.txt"), raw + "edited\n");
        // With the old bytes back, the same snapshot is valid again for the calls below.
        f.repo.write("c.txt", raw);
        ::chmod((f.repo / "c.txt").c_str(), 0755);

        f.git.resolveConflict("c.txt", 0, Choice::theirsThenOurs, *file);
        EXPECT_EQ(f.repo.read("c.txt"), "one\r\ntheirs\r\nours\r\nend\r\n");
        struct stat st {};
        ::stat((f.repo / "c.txt").c_str(), &st);
        EXPECT_EQ(st.st_mode & 0777, 0755u) << "the file keeps its permissions";
        f.git.markResolved("c.txt");
        EXPECT_EQ(f.repo.run("git ls-files -u -- c.txt"), "");
        // The result has the "theirs" line on top of what HEAD holds, so the path shows up as a
        // staged change.
        EXPECT_EQ(f.repo.run("git diff --cached --name-only -- c.txt"), "c.txt\n");

        std::optional<ConflictFile> both = f.git.conflictFile("both.txt");
        ASSERT_TRUE(both);
        f.git.resolveConflict("both.txt", std::nullopt, Choice::ours, *both);
        EXPECT_EQ(f.repo.read("both.txt"), "ours\n");
    }
}

TEST(ConflictFiles, GuardComparesBytesAndMarkResolvedHandlesGoneFiles) {
    RepoFixture f;
    // The same text in composed and decomposed form: canonically equivalent, different bytes.
    const std::string composed = "<<<<<<< a\ncaf\xC3\xA9\n=======\nx\n>>>>>>> b\n";
    // An accented letter is the two bytes C3 A9 above, and here a plain "e" followed by the
    // combining mark CC 81.
    const std::string decomposed = "<<<<<<< a\ncafe\xCC\x81\n=======\nx\n>>>>>>> b\n";
    f.repo.write("n.txt", composed);
    // Stands for what the user saw; the file is then rewritten in the other form, which a
    // comparison by Unicode equivalence would let through.
    ConflictFile shown(composed);
    f.repo.write("n.txt", decomposed);
    EXPECT_EQ(errorKind([&] { f.git.resolveConflict("n.txt", 0, Choice::theirs, shown); }), TovakError::Kind::staleSnapshot);
    EXPECT_EQ(f.repo.read("n.txt"), decomposed);

    EXPECT_FALSE(f.git.conflictFile("absent.txt"));
    // The committed link is replaced by another one whose target is missing as well, so the path
    // exists but cannot be read through.
    f.repo.run("ln -s nowhere dangling && git add dangling && git commit -qm link && rm dangling && ln -s still-nowhere dangling");
    EXPECT_FALSE(f.git.conflictFile("dangling"));
    f.git.markResolved("dangling");
    EXPECT_EQ(f.repo.run("git ls-files -- dangling"), "") << "a link to nothing counts as gone";
    // The byte FF never occurs in UTF-8. The marker signs after it would matter only if the text
    // were parsed.
    f.repo.write("bad.txt", std::string("\xFF<<<<<<<\n"));
    EXPECT_FALSE(f.git.conflictFile("bad.txt"));
    f.git.markResolved("bad.txt");
    EXPECT_EQ(f.repo.run("git ls-files -- bad.txt"), "bad.txt\n") << "not UTF-8: staged without a marker check";
    f.repo.write("big.txt", "");
    // 33554433 is 32 × 1024 × 1024 + 1, one byte over the limit named in the message; truncate
    // extends the file without writing that much data.
    ASSERT_EQ(::truncate((f.repo / "big.txt").c_str(), 33554433), 0);
    EXPECT_EQ(errorText([&] { f.git.markResolved("big.txt"); }), "big.txt 超过 32 MiB，无法记录撤销。");
    // The size is refused before staging, so the untracked file has not entered the index.
    EXPECT_EQ(f.repo.run("git ls-files -- big.txt"), "");
}
