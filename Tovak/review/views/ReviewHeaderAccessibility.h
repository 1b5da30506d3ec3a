#pragma once
// What assistive technology reads of the review page's painted file headers: the header layer
// is one accessible element whose children are the headers drawn now, though no header is a
// widget. A header is a button named by its file's path, placed where it is painted, with one
// action, "展开" while its file is folded and "折叠" while it is not, which folds or unfolds the
// file without moving the keyboard focus. A header is known by its file key, so a header that
// scrolled away or left the page answers as invalid. The interfaces are made by an
// accessibility factory for `ReviewFileHeaders`, installed once per process.
namespace tovak {

inline constexpr const char* unfoldActionName = "展开";
inline constexpr const char* foldActionName = "折叠";

// Installs the factory (again is harmless).
void installReviewHeaderAccessibility();

} // namespace tovak
