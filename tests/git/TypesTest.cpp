/*
 * Checks the plain data types of the git layer and the parsers that fill them, mostly from literal
 * values, with a small temporary file for the stamps. Text from git becomes line counts and stash
 * entries, while snapshots and file changes go out to JSON and come back. Much of it pins down the
 * difference between an absent value and an empty or false one, in equality as well as in
 * decoding. The undo tests compare steps by kind and content and check which paths a step reports.
 */
#include "TovakCore/git/RepositoryTypes.h"
#include "TovakCore/git/Stash.h"
#include "TovakCore/git/FileStamp.h"
#include "TovakCore/git/UndoTypes.h"

#include "TovakCore/base/Time.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <unordered_set>

using namespace tovak;

namespace {

// Pins the flags that follow from the two status letters. A conflict is a U on either side or the
// same letter twice as AA or DD, so AD is an ordinary staged file deleted afterwards. A dot or
// blank means no change on that side, and "?" counts as working but not as staged. New in the
// worktree depends on the second letter: AA is new, AU is not.
TEST(FileChange, DerivedFlagsTable) {
    struct Case { const char* i; const char* w; bool untracked, conflict, staged, working, isNew; };
    const Case cases[] = {
        {"?", "?", true, false, false, true, true},
        {".", "M", false, false, false, true, false},
        {"M", ".", false, false, true, false, false},
        {"M", "M", false, false, true, true, false},
        {".", "A", false, false, false, true, true},
        {"U", "U", false, true, true, true, false},
        {"A", "U", false, true, true, true, false},
        {"U", "D", false, true, true, true, false},
        {"A", "A", false, true, true, true, true},
        {"D", "D", false, true, true, true, false},
        {"A", "D", false, false, true, true, false},
        {" ", " ", false, false, false, false, false},
    };
    for (const auto& c : cases) {
        FileChange f("p", std::nullopt, c.i, c.w, false);
        SCOPED_TRACE(std::string(c.i) + c.w);
        EXPECT_EQ(f.isUntracked(), c.untracked);
        EXPECT_EQ(f.isConflict(), c.conflict);
        EXPECT_EQ(f.hasStaged(), c.staged);
        EXPECT_EQ(f.hasWorking(), c.working);
        EXPECT_EQ(f.isNewInWorktree(), c.isNew);
    }
}

// The revision stays out of both equality and hash, which must agree for the set to merge a and b
// into one element.
TEST(FileChange, IdentityIgnoresRevisionAndKeepsAStoredFalse) {
    FileChange a("p", std::nullopt, ".", "M", false), b = a;
    b.revision = "other";
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.hash(), b.hash());
    std::unordered_set<FileChange, FileChangeHash> set{a, b};
    EXPECT_EQ(set.size(), 1u);
    EXPECT_EQ(a.toJson().find("submodule"), nullptr);
    // A false given to the constructor is not written to JSON, but a false read from JSON is kept
    // as a stored value. So the decoded change differs from a, though neither is a submodule.
    auto decoded = FileChange::fromJson(*Json::parse(R"({"path":"p","indexCode":".","worktreeCode":"M","submodule":false})"));
    ASSERT_TRUE(decoded);
    EXPECT_FALSE(decoded->isSubmodule());
    EXPECT_NE(*decoded, a);
    EXPECT_EQ((RemoteBranch{"feature/x", "origin", "abc"}).id(), "origin/feature/x");
}

TEST(LineCount, ParseNumstatTable) {
    using R = std::vector<std::pair<std::string, LineCount>>;
    const std::string Z("\0", 1);
    struct Case { std::string text; R expected; };
    // A rename leaves the third field empty and puts the old and new names in the next two pieces;
    // the counts go to the new name, and a rename cut short gives nothing. Binary files, shown
    // with dashes, are left out. Only the first two tabs separate fields, so a tab in a name
    // survives. Junk is skipped without ending the parse, signs are accepted ("+4" is 4, "-0" is
    // 0), and a repeated path is kept twice.
    const Case cases[] = {
        {"3\t1\ta.txt" + Z, {{"a.txt", {3, 1}}}},
        {"-\t-\tbin.png" + Z, {}},
        {"2\t0\t" + Z + "old.txt" + Z + "new.txt" + Z, {{"new.txt", {2, 0}}}},
        {"2\t0\t" + Z, {}},
        {"2\t0\t" + Z + "old.txt", {}},
        {"", {}},
        {"1\t2\twith\ttab" + Z, {{"with\ttab", {1, 2}}}},
        {"1\t1\ta" + Z + "junk" + Z + "+4\t-0\tb" + Z, {{"a", {1, 1}}, {"b", {4, 0}}}},
        {"1\t1\ta" + Z + "1\t1\ta" + Z, {{"a", {1, 1}}, {"a", {1, 1}}}},
    };
    for (const auto& c : cases) EXPECT_EQ(LineCount::parseNumstat(c.text), c.expected);
}

TEST(Snapshot, JsonFormAndItsRules) {
    // Behind is 0 and unpushed is not given, so the constructor fills unpushed from ahead, which
    // is 3.
    RepositorySnapshot s("/work/a b", "main", std::string("abc"), {FileChange("x", std::string("y"), "R", ".", false)},
                         {CommitSummary{"abc", "ab", "subject", 978307200.0 + 10.5}}, {"main"}, {"origin"}, "fp",
                         std::string("origin/main"), 3, 0, std::nullopt, RepositoryOperation::merge, 2,
                         std::vector<RemoteBranch>{{"main", "origin", "abc"}});
    EXPECT_EQ(s.unpushed, 3) << "absent unpushed falls back to ahead";
    Json j = s.toJson();
    // The root is written as a folder URL: the blank becomes %20 and a slash is added at the end.
    // Decoding has to undo both, as the check on the root below shows.
    EXPECT_EQ(j.stringAt("root"), "file:///work/a%20b/");
    // In memory the date is in Unix seconds, and 978307200 is the start of 2001 in UTC.
    // Subtracting it leaves 10.5 in the JSON, and decoding adds it back.
    EXPECT_EQ((*j.find("commits")->arrayPtr())[0].find("date")->number(), 10.5) << "dates count from 2001";
    EXPECT_EQ(j.stringAt("operation"), "merge");
    auto back = RepositorySnapshot::fromJson(*Json::parse(j.data()));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->root, "/work/a b");
    EXPECT_EQ(back->commits[0].date, 978307200.0 + 10.5);
    EXPECT_EQ(back->files, s.files);
    EXPECT_EQ(back->remoteBranches, s.remoteBranches);
    EXPECT_EQ(back->operation, RepositoryOperation::merge);
    EXPECT_EQ(back->toJson(), j);

    // With ahead absent as well, the fallback has nothing to copy and unpushed stays absent.
    // Absent values are left out of the JSON and not written as null.
    RepositorySnapshot none("/r", "main", std::nullopt, {}, {}, {}, {}, "fp", std::nullopt, std::nullopt, std::nullopt,
                            std::nullopt, std::nullopt, std::nullopt);
    EXPECT_FALSE(none.unpushed);
    Json plain = none.toJson();
    EXPECT_EQ(plain.find("head"), nullptr);
    EXPECT_EQ(plain.find("remoteBranches"), nullptr);

    // Each case edits its own copy of the full JSON, so one edit cannot leak into the next.
    auto decode = [&](const std::function<void(Json&)>& edit) {
        Json copy = j;
        edit(copy);
        return RepositorySnapshot::fromJson(copy);
    };
    // A missing required field, an unknown operation name or a value of the wrong type rejects the
    // whole snapshot. An explicit null for an optional field is accepted and read as absent.
    EXPECT_FALSE(decode([](Json& c) { c.objectPtr()->erase("fingerprint"); }));
    EXPECT_FALSE(decode([](Json& c) { c.set("operation", Json("bisect")); }));
    EXPECT_FALSE(decode([](Json& c) { c.set("files", Json("nope")); }));
    auto nullOp = decode([](Json& c) { c.set("operation", Json()); });
    ASSERT_TRUE(nullOp);
    EXPECT_FALSE(nullOp->operation);
    auto noUnpushed = decode([](Json& c) { c.objectPtr()->erase("unpushed"); });
    ASSERT_TRUE(noUnpushed);
    EXPECT_FALSE(noUnpushed->unpushed) << "decoding does not apply the fallback";
    EXPECT_EQ(noUnpushed->ahead, 3);
}

TEST(Stash, ParseStashListTable) {
    // A NUL ends each record and the byte 1 separates its three fields: id, date and message.
    const std::string Z("\0", 1), U("\x01");
    // The second record has two fields and is dropped, but it still uses up position 1, so id2
    // gets index 2. Skipping the number would make later entries point at the wrong stash. The
    // branch ends at the first colon: "On  feature : a: b" gives " feature " with its blanks, and
    // the message is trimmed to "a: b". Text without the prefix or without a colon becomes the
    // message, and the empty piece at the end adds no entry.
    auto list = parseStashList("id0\n" + U + "1700000000" + U + "WIP on main: abc123 subject" + Z +
                               "bad" + U + "1" + Z +
                               "id2" + U + " 17" + U + "On  feature : a: b \t" + Z +
                               "id3" + U + "x" + U + "autostash" + Z +
                               "id4" + U + "" + U + "On nocolon" + Z + Z);
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].id, "id0");
    EXPECT_EQ(list[0].index, 0);
    EXPECT_EQ(list[0].date, 1700000000);
    EXPECT_EQ(list[0].branch, "main");
    EXPECT_EQ(list[0].message, "abc123 subject");
    EXPECT_EQ(list[1].index, 2) << "a malformed record still takes its position";
    EXPECT_EQ(list[1].date, 0) << "a leading blank is no number";
    EXPECT_EQ(list[1].branch, " feature ");
    EXPECT_EQ(list[1].message, "a: b");
    EXPECT_EQ(list[2].branch, "");
    EXPECT_EQ(list[2].message, "autostash");
    EXPECT_EQ(list[3].message, "On nocolon");
    EXPECT_TRUE(parseStashList("").empty());
    StashEntry e{"id", 0, 0, "main", "fix"};
    // The inverse of the parse: storing with this message lets the entry come back with the same
    // branch and message. Without a branch the message stands alone, since an "On" with no name
    // would not read back as it was.
    EXPECT_EQ(stashStoreMessage(e), "On main: fix");
    auto round = parseStashList("id" + U + "0" + U + stashStoreMessage(e));
    EXPECT_EQ(round[0].branch, "main");
    EXPECT_EQ(round[0].message, "fix");
    EXPECT_EQ(stashStoreMessage(StashEntry{"id", 0, 0, "", "only"}), "only");
}

TEST(FileStamp, StampsAndStrictText) {
    test::TempDir dir;
    test::writeFile(dir / "f", "x");
    EXPECT_FALSE(FileStamp::of(dir / "f/child")) << "a parent that is a file is 'nothing', not an error";
    EXPECT_FALSE(FileStamp::of(dir / "missing"));
    auto a = FileStamp::of(dir / "f");
    ASSERT_TRUE(a);
    std::string text = a->text();
    // Seven colons separate eight fields; the count guards the text form against a field being
    // added or lost.
    EXPECT_EQ(std::count(text.begin(), text.end(), ':'), 7);
    // A change time counts as precise only for a device known to be precise. No known device,
    // another device, or a nanosecond part of zero each give false.
    EXPECT_FALSE(a->hasPreciseChangeTime(std::nullopt));
    EXPECT_FALSE(a->hasPreciseChangeTime(a->device + 1));
    FileStamp zero = *a;
    zero.ctimeNanoseconds = 0;
    EXPECT_FALSE(zero.hasPreciseChangeTime(a->device));
    // A file written a moment ago is not settled yet, because a further write could still fall on
    // the same stamp. Ten seconds ahead it is, so the margin must lie below that.
    EXPECT_TRUE(a->settledBefore(unixNow() + 10));
    EXPECT_FALSE(a->settledBefore(unixNow()));
    EXPECT_FALSE(FileStamp::preciseDevice(dir / "missing"));
    // The byte order mark is kept, so text can be written back byte for byte. The literal is split
    // because "a" is a hex digit and would otherwise be read as part of the escape before it.
    EXPECT_EQ(UTF8Text::decode("\xEF\xBB\xBF" "a"), "\xEF\xBB\xBF" "a");
    EXPECT_EQ(UTF8Text::decode(""), "");
    // 0xC3 announces a two-byte character, but 0x28 cannot continue one, so decoding gives nothing
    // at all and makes no replacement.
    EXPECT_FALSE(UTF8Text::decode("\xC3\x28"));
    EXPECT_EQ(UTF8Text::decode(std::string("a\0b", 3))->size(), 3u);
}

} // namespace

namespace {

TEST(UndoStep, EqualityAndPathsFollowTheRecordRules) {
    using tovak::UndoStep;
    using tovak::WorktreeFile;
    WorktreeFile absent("a"), empty("a", std::string());
    EXPECT_NE(absent, empty) << "an absent file is not an empty one";
    // The two values "t" and "./t" lead to the same place as paths but are compared as text, so
    // undo can tell them apart.
    EXPECT_NE(WorktreeFile("l", std::nullopt, std::nullopt, std::string("t")),
              WorktreeFile("l", std::nullopt, std::nullopt, std::string("./t")));
    tovak::IndexSnapshot none{"p", std::nullopt, std::nullopt, false};
    tovak::IndexSnapshot ita{"p", "100644", "e69de29bb2d1d6434b8b29ae775ad8c2e48c5391", true};
    EXPECT_NE(none, ita);
    EXPECT_EQ(UndoStep::group({}), UndoStep::group({}));
    // Steps of different kinds differ even when both are empty. The store and drop below make the
    // same point with equal arguments.
    EXPECT_NE(UndoStep::worktree({}), UndoStep::index({}));
    EXPECT_NE(UndoStep::stash(tovak::StashUndo::push("m", std::nullopt)), UndoStep::stash(tovak::StashUndo::push("m", "fp")));
    EXPECT_NE(UndoStep::stash(tovak::StashUndo::store("o", "m")), UndoStep::stash(tovak::StashUndo::drop("o", "m")));
    // A group lists its children's paths in the order of the steps, and a move gives its source
    // before its target. The ref step adds none, since it touches no file.
    UndoStep g = UndoStep::group({UndoStep::worktree({absent}), UndoStep::move("x", "y"), UndoStep::index({none}),
                                  UndoStep::ref("refs/tags/t", std::nullopt, std::string("abc"))});
    EXPECT_EQ(g.paths(), (std::vector<std::string>{"a", "x", "y", "p"}));
    EXPECT_TRUE(UndoStep::reset("a", "b", std::nullopt).paths().empty());
    // The branch name is what lies between "branch." and the last part of the key, so "a.b" keeps
    // its dot. The merge key for main must not list that branch a second time.
    tovak::RemoteRecord r{"origin", {}, {}, {{"branch.main.remote", "origin"}, {"branch.main.merge", "refs/heads/main"},
                                             {"branch.a.b.remote", "origin"}}};
    EXPECT_EQ(r.trackingBranches(), (std::vector<std::string>{"main", "a.b"}));
}

} // namespace
