#include "Tovak/window/TerminalTitles.h"

#include <map>

namespace tovak {

std::vector<std::string> uniqueTerminalTitles(const std::vector<std::string>& titles) {
    std::map<std::string, int> seen;
    std::vector<std::string> out;
    out.reserve(titles.size());
    for (const std::string& t : titles) {
        const int n = ++seen[t];
        out.push_back(n == 1 ? t : t + " " + std::to_string(n));
    }
    return out;
}

bool paneHasSplitRoom(double width) { return width * 0.5 >= 240; }

} // namespace tovak
