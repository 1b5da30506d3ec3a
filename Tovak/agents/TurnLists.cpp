/*
 * Derives what the user sees of agent turns from the batch list: one file's content before and
 * after a turn, the recent turns and the opening banner. The list must run oldest to newest,
 * because the newest turn is found by walking from the back. Nothing here changes the list or the
 * disk, and a file that cannot be read becomes an absent value.
 */
#include "Tovak/agents/TurnLists.h"

#include "TovakCore/base/FileIO.h"

#include <algorithm>

namespace tovak {
namespace {

std::optional<std::string> readIfPresent(const std::string& path) {
    try {
        return readFile(path);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

const AIBatch* finishedTurn(const std::vector<AIBatch>& batches) {
    for (auto it = batches.rbegin(); it != batches.rend(); ++it) {
        if (it->stopped && !it->undone && !it->paths.empty()) return &*it;
    }
    return nullptr;
}

} // namespace

// The first three checks return with a note and diffable still unset, and their order decides
// which note wins when several apply.
TurnFileVersions turnFileVersions(const std::vector<AIBatch>& batches, const std::string& id, const std::string& path,
                                  const std::string& root, const std::string& gitDir) {
    TurnFileVersions out;
    const AIBatch* turn = findBatch(batches, id);
    if (!turn) {
        out.note = turn_diff_text::gone;
        return out;
    }
    if (turn->uncaptured.count(path)) {
        out.note = turn_diff_text::uncaptured;
        return out;
    }
    if (!turn->restorable.count(path)) {
        out.note = turn_diff_text::shell;
        return out;
    }
    out.diffable = true;
    std::string pre = joinPath(AIEventStore::batch(id, gitDir), "pre");
    // A path the store marks as absent leaves before empty without trying to read a pre-image.
    if (!AIEventStore::isAbsent(path, pre)) out.before = readIfPresent(AIEventStore::preImage(path, id, gitDir));
    // Content recorded with the turn is preferred and returns without a note, as later edits on
    // disk cannot alter it.
    if (turn->expected) {
        if (auto worktree = turn->expected->get<UndoStep::Worktree>()) {
            for (const WorktreeFile& file : worktree->files) {
                if (file.path != path) continue;
                out.after = file.data;
                return out;
            }
        }
    }
    // The fallback is the file as it is now, which may differ from what the turn left, so a note
    // goes with it.
    out.after = readIfPresent(joinPath(root, path));
    out.note = turn->stopped ? turn_diff_text::noSnapshot : turn_diff_text::running;
    return out;
}

std::vector<AIBatch> recentAgentTurns(const std::vector<AIBatch>& batches) {
    std::vector<AIBatch> out;
    // The limit of 20 counts turns kept, so undone turns and those without files do not use it up.
    for (auto it = batches.rbegin(); it != batches.rend() && out.size() < 20; ++it) {
        if (!it->paths.empty() && !it->undone) out.push_back(*it);
    }
    return out;
}

std::optional<std::string> openingBannerText(const std::vector<AIBatch>& batches, const BannerInput& input) {
    if (input.changedFiles == 0) return std::nullopt;
    const AIBatch* turn = finishedTurn(batches);
    std::string lead;
    if (turn) {
        lead = agentDisplayName(turn->agent) + " 改完了";
        if (turn->prompt) lead += "「" + *turn->prompt + "」";
        lead += " · ";
    }
    // Above the limit the banner counts files, and neither the seen hunks nor the unpushed commits
    // play a part.
    if (input.changedFiles > bannerHunkCountLimit) {
        return turn ? lead + std::to_string(input.changedFiles) + " 个文件等你验收"
                    : std::to_string(input.changedFiles) + " 个文件有改动";
    }
    // With 7 hunks and 3 seen, 4 are pending. When all are seen there is no banner, even with
    // unpushed commits.
    int pending = input.hunks - input.seen;
    if (pending < 1) return std::nullopt;
    std::string unpushed =
        input.unpushedNotInReview >= 1 ? " · " + std::to_string(input.unpushedNotInReview) + " 个提交没推送" : "";
    if (turn) return lead + std::to_string(pending) + " 处等你验收" + unpushed;
    if (input.seen < 1) return std::to_string(pending) + " 处改动等你看" + unpushed;
    return "上次还有 " + std::to_string(pending) + " 处没看完" + unpushed;
}

} // namespace tovak
