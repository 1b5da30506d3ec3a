#pragma once
// The exact texts the demo repository builder writes at each stage. Working versions are derived
// from the stored first versions (never from what is on disk) by the replacements below, so the
// diffs the demo shows are always the same.
#include <string>

namespace tovak::demo_contents {

std::string readme(int version);  // 1 committed, 2 staged, 3 left in the work tree
std::string greetingSwift(bool working);
std::string usage(int version);   // 1, 2 (both on feature/guide)
std::string changes();
std::string notes();
std::string team();
std::string appJs(bool working);
std::string reportPy(bool working);
std::string settingsJson();
std::string formulas();
std::string guide();
std::string packageJson();

} // namespace tovak::demo_contents
