/*
 * Answers process queries from a map that the test fills, so nothing depends on what is running on
 * the machine. The per-pid queries share one lookup, and a pid that was not added gives an empty
 * value or list, just like an added process whose field was left unset. Listing and port queries
 * also count their calls in mutable atomics, because the interface methods are const.
 */
#pragma once
// A process table made up by a test, so the scan and the matcher can be checked on exact values.
#include "TovakCore/services/ProcessTable.h"

#include <atomic>
#include <map>

namespace tovak::test {

struct FakeProcess {
    std::optional<std::string> cwd;
    std::vector<int> ports;
    std::optional<ProcessRecord> record;
    std::optional<std::string> name;
    std::vector<std::string> arguments;
};

class FakeProcessTable final : public ProcessTable {
public:
    // Not checked against the map: a pid named here but not added is still listed, and queries
    // about it come back empty.
    std::vector<std::int32_t> order;   // listing order; the map's order when empty
    std::map<std::int32_t, FakeProcess> processes;
    mutable std::atomic<int> listings{0};
    mutable std::atomic<int> portReads{0};

    // Replaces an earlier entry for the same pid. The returned reference survives later additions,
    // since a map does not move its nodes.
    FakeProcess& add(std::int32_t pid, FakeProcess p) { return processes[pid] = std::move(p); }

    std::vector<std::int32_t> processIDs() const override {
        ++listings;
        if (!order.empty()) return order;
        std::vector<std::int32_t> pids;
        for (const auto& [pid, p] : processes) pids.push_back(pid);
        return pids;
    }
    std::optional<std::string> workingDirectory(std::int32_t pid) const override {
        auto p = find(pid);
        return p ? p->cwd : std::nullopt;
    }
    std::vector<int> listeningPorts(std::int32_t pid) const override {
        ++portReads;
        auto p = find(pid);
        return p ? p->ports : std::vector<int>{};
    }
    std::optional<ProcessRecord> record(std::int32_t pid) const override {
        auto p = find(pid);
        return p ? p->record : std::nullopt;
    }
    std::optional<std::string> name(std::int32_t pid) const override {
        auto p = find(pid);
        return p ? p->name : std::nullopt;
    }
    std::vector<std::string> arguments(std::int32_t pid) const override {
        auto p = find(pid);
        return p ? p->arguments : std::vector<std::string>{};
    }

private:
    const FakeProcess* find(std::int32_t pid) const {
        auto it = processes.find(pid);
        return it == processes.end() ? nullptr : &it->second;
    }
};

} // namespace tovak::test
