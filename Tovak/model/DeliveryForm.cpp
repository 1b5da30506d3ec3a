// What the delivery form shows around a prepared plan: the signature that ties the plan to the
// form, whether the plan is still current, its summary rows and the command line it will run.
#include "Tovak/model/TovakModel.h"

#include "TovakCore/base/FileIO.h"

namespace tovak {

namespace {

// Quotes a word the way a POSIX shell reads one literal argument. A quote inside closes the
// string, adds an escaped quote and opens it again, so it's becomes 'it'\''s'; an empty word
// becomes '' and stays visible as an argument.
std::string singleQuoted(const std::string& word) {
    std::string out = "'";
    for (char c : word) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

} // namespace

std::string DeliveryCommand::displayText() const {
    std::string out = singleQuoted(executable);
    for (const auto& a : arguments) out += " " + singleQuoted(a);
    return out;
}

std::string TovakModel::deliveryFormSignature() const {
    // The separator keeps neighbouring fields apart: remote "ab" with branch "c" and remote "a"
    // with branch "bc" would otherwise give the same signature.
    const char nul = '\0';
    std::string s(rawText(commit.deliveryKind));
    for (const std::string* part : {&commit.deliveryRemote.get(), &commit.deliveryBranch.get(), &commit.scriptPath.get(),
                                    &commit.scriptArguments.get()}) {
        s += nul;
        s += *part;
    }
    return s;
}

// Rebuilds the signature from the form as it stands and compares it with the one stored in the
// plan, so editing a signed field or opening another repository makes the plan stale. While the
// project is busy no plan counts as current.
bool TovakModel::deliveryPlanIsCurrent() const {
    if (project.busy) return false;
    const auto& plan = commit.deliveryPlan.get();
    return plan && plan->formSignature == deliveryFormSignature() && project.repositoryURL.get() == plan->root;
}

std::vector<std::pair<std::string, std::string>> TovakModel::deliveryPlanSummary() const {
    std::vector<std::pair<std::string, std::string>> rows;
    const auto& plan = commit.deliveryPlan.get();
    if (!plan) return rows;
    rows.emplace_back("项目", projectName());
    rows.emplace_back("提交", plan->head);
    rows.emplace_back("推到", plan->endpoint.value_or("本地脚本"));
    if (plan->kind == DeliveryKind::gerrit) rows.emplace_back("分支", "refs/for/" + commit.deliveryBranch.get());
    else if (plan->kind == DeliveryKind::push) rows.emplace_back("分支", "refs/heads/" + commit.deliveryBranch.get());
    if (plan->base) {
        const auto& [name, id] = *plan->base;
        // A nonzero count means the remote has commits missing here, so the row gives their
        // number; at zero it says the local commit already sits on top.
        if (plan->behind != 0)
            rows.emplace_back("远端", name + " 有 " + std::to_string(plan->behind) + " 个新提交你这里没有（最新 " +
                                          id.substr(0, 7) + "）");
        else rows.emplace_back("远端", name + " 是 " + id.substr(0, 7) + "，你的提交已经在它之上");
    } else if (plan->baseProblem) {
        rows.emplace_back("远端", *plan->baseProblem);
    }
    rows.emplace_back("目录", plan->root);
    return rows;
}

std::string TovakModel::deliveryCommandText() const {
    const auto& plan = commit.deliveryPlan.get();
    if (!plan) return "";
    if (plan->behind > 0 && plan->base && commit.deliveryRebaseFirst) {
        // The rebase names the git the app really runs; the pushed commit does not exist yet.
        DeliveryCommand rebase{GitExecutable::shared().executablePath(), {"rebase", plan->base->second}};
        // Works on a copy, so the plan's own command keeps the real commit id. With head abc and
        // destination refs/heads/main, only the argument "abc:refs/heads/main" gets the
        // placeholder.
        DeliveryCommand push = plan->command;
        for (auto& a : push.arguments)
            if (a == plan->head + ":" + plan->destinationRef) a = "<变基后的提交>:" + plan->destinationRef;
        return rebase.displayText() + "\n" + push.displayText();
    }
    return plan->command.displayText();
}

std::vector<DeliveryProfile> TovakModel::deliveryProfiles() const {
    const OptionalText& url = project.repositoryURL;
    if (!url) return {};
    for (const auto& p : project.projects.get())
        if (p.rootPath == *url) return p.deliveryProfiles;
    return {};
}

} // namespace tovak
