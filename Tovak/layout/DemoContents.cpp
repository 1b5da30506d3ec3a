/*
 * Produces the fixed texts of the demo's files as strings, touching neither disk nor git. Each
 * builder lists its text line by line through one helper. Texts with several stages take a version
 * number or a working flag: higher versions append to lower ones, while working versions replace
 * exact substrings of the baseline. A baseline line and the search string that targets it must
 * therefore be edited together.
 */
#include "Tovak/layout/DemoContents.h"

#include "TovakCore/base/Text.h"

#include <initializer_list>
#include <string_view>

namespace tovak::demo_contents {

namespace {

// Ends each item with a newline, the last one too, so {"a", "", "b"} gives "a\n\nb\n". That final
// newline lets a further block be appended with += and start on its own line.
std::string lines(std::initializer_list<std::string_view> list) {
    std::string out;
    for (std::string_view line : list) {
        out += line;
        out += '\n';
    }
    return out;
}

} // namespace

// Versions build on each other: 2 is the text of 1 plus a blank line and one sentence, and 3 adds
// another such block to 2. In a diff each step shows as pure additions at the end.
std::string readme(int version) {
    std::string text = lines({"# Tovak 演示", "", "这是独立临时仓库。", "", "可以在这里练习暂存、提交和本地推送。"});
    if (version >= 2) text += lines({"", "这一行已经暂存。"});
    if (version >= 3) text += lines({"", "这一行仍在工作区。"});
    return text;
}

std::string greetingSwift(bool working) {
    std::string text = lines({"import Foundation", "", "struct Greeting {", "    let name: String", "",
                              "    func message() -> String {", "        \"Hello, \\(name)!\"", "    }", "",
                              "    func timestamp() -> String {", "        Date().description", "    }", "",
                              "    func farewell() -> String {", "        \"Goodbye\"", "    }", "}"});
    if (!working) return text;
    // Two lines in different methods change, the literal in message() and the one in farewell(),
    // with unchanged lines between them. The space after "Hello," is outside the pattern and
    // stays.
    return replaceAll(replaceAll(text, "Hello,", "你好，"), "\"Goodbye\"", "\"下次见\"");
}

std::string usage(int version) {
    std::string text = lines({"# 使用说明", "", "打开项目后，左侧是改动列表。"});
    if (version >= 2) text += lines({"", "⌘1/2/3 切换面板。"});
    return text;
}

std::string changes() { return lines({"# 更新记录", "", "- 0.1 演示基线"}); }
std::string notes() { return lines({"这里是尚未跟踪的笔记。"}); }
std::string team() { return lines({"# 团队约定", "", "- 提交前先跑测试。", "- 拉取默认只快进。"}); }

std::string appJs(bool working) {
    std::string text = lines({"/* Small native demo.", "   Strings and comments keep their own colors. */",
                              "export const settings = { theme: \"light\", retries: 2 };", "",
                              "export function greet(name) {", "  const message = `Hello, ${name}!`;",
                              "  // A replacement plus an added line makes the two sides easy to compare.",
                              "  return { message, enabled: false };", "}", "", "console.log(greet(\"开发者 🌱\"));"});
    if (!working) return text;
    text = replaceAll(text, "retries: 2", "retries: 3");
    // One line becomes two: the pattern stops before the newline, so the baseline's own newline
    // ends the second line. The pattern includes the indentation and must match it exactly.
    return replaceAll(text, "  return { message, enabled: false };",
                      "  const labels = [\"轻量\", \"native\"];\n  return { message, labels, enabled: true };");
}

std::string reportPy(bool working) {
    std::string text = lines({"\"\"\"A small report.", "This # is part of a string, not a comment.", "\"\"\"",
                              "import json", "", "def summarize(items):",
                              "    # Ignore negative values in the revised version.", "    total = sum(items)",
                              "    return {\"count\": len(items), \"total\": total}", "",
                              "if __name__ == \"__main__\":", "    result = summarize([1, 2, -3, 4])",
                              "    print(json.dumps(result, ensure_ascii=False))"});
    if (!working) return text;
    // The inserted line mentions items but not len(items), so the next replacement hits just the
    // return statement. For the sample call summarize([1, 2, -3, 4]) the baseline gives count 4
    // and total 4, the working version count 3 and total 7.
    text = replaceAll(text, "    total = sum(items)", "    valid = [item for item in items if item >= 0]\n    total = sum(valid)");
    return replaceAll(text, "len(items)", "len(valid)");
}

std::string settingsJson() {
    return lines({"{", "  \"theme\": \"system\",", "  \"terminal\": true,", "  \"fontSize\": 13,", "  \"fallback\": null", "}"});
}

// Backslashes are doubled for C++, so the file itself holds single ones, as in \int_0^1.
std::string formulas() {
    return lines({"# 公式与图表", "", "行内公式 $e^{i\\pi} + 1 = 0$，价格 $5 和 $10 不算公式。", "", "$$",
                  "\\int_0^1 x^2\\,dx = \\frac{1}{3}, \\qquad \\sum_{k=1}^{n} k = \\frac{n(n+1)}{2}", "$$", "",
                  "```mermaid", "flowchart LR", "  A[改动] --> B{看过了？}", "  B -- 是 --> C[暂存]",
                  "  B -- 否 --> D[逐个验收]", "  C --> E[提交并推送]", "```", "",
                  "公式和图表的脚本都打包在应用里，不联网；没有公式和图表的文档不会加载它们。"});
}

std::string guide() {
    return lines({
        "# Tovak",
        "",
        "同一份 Markdown，直接编辑，也直接阅读。",
        "",
        "## 文件导航",
        "",
        "- **Cmd+P** 快速打开项目里的文件。",
        "- **Cmd+Shift+F** 在整个项目里搜索文字。",
        "- 输入 `app.js:5:3` 可以直接跳到第 5 行第 3 列。",
        "",
        "> 所有导航都只在本地进行。",
        "",
        "## 原位 Markdown",
        "",
        "标记在光标离开后收起，回到光标处又会展开。",
        "可以写 **粗体**、*斜体* 和 `行内代码`，阅读时照样显示。",
        "",
        "[本地说明](../README.md) 与 ~~删除文字~~ 也保留同一份源文档。",
        "",
        "- [ ] 试试深色主题",
        "- [ ] 试试浅色主题",
        "- [x] 编辑和显示使用同一套字体设置",
        "",
        "## 表格",
        "",
        "| 功能 | 快捷键 | 状态 |",
        "| :--- | :---: | ---: |",
        "| 插入表格 | ⌥⌘T | 新 |",
        "| 在单元格之间移动 | Tab / Shift+Tab | 新 |",
        "| 粗体 | ⌘B | 已有 |",
        "",
        "表格的对齐方式写在第二行里。",
        "",
        "## 图片",
        "",
        "![演示图片](assets/demo-picture.png)",
        "",
        "上面的图片和文档一起提交在仓库里。",
        "",
        "![找不到的图片](assets/missing.png)",
        "",
        "找不到的图片保留原来的链接，并显示占位框和找不到的原因。",
        "",
        "## JavaScript 示例",
        "",
        "```javascript",
        "export function greet(name) {",
        "  const message = `Hello, ${name}!`;",
        "  return { message, enabled: true };",
        "}",
        "```",
        "",
        "## Python 示例",
        "",
        "```python",
        "def summarize(items):",
        "    valid = [item for item in items if item >= 0]",
        "    return {\"count\": len(valid), \"total\": sum(valid)}",
        "```",
        "",
        "## 大纲与笔记链接",
        "",
        "大纲列出文档里的每一级标题。",
        "点一下标题就能跳到对应的位置。",
        "",
        "⌘-点击 [[usage|使用说明]] 或 [[changes]] 打开同名笔记；[[还没写的笔记]] 会询问是否新建。",
        "输入 `[[` 会列出项目里的笔记。",
        "",
        "## 会话恢复",
        "",
        "重新打开项目时，打开过的文件和光标位置都会回来。",
        "分栏、标签和滚动位置记在这台电脑的个人配置里，不写进仓库。",
        "终端标签也会回来，每个标签记得自己的工作目录和标题。",
        "换一台电脑打开同一个仓库时，会从干净的默认 UI 布局开始，互不覆盖。",
        "关闭期间被删除的文件，对应的标签会安静地消失，其余标签顺序不变。",
        "",
        "## 编辑快捷键",
        "",
        "`Cmd+D` 选中下一个相同的词，`Option+Cmd+Down` 向下复制一行，`Shift+Option+M` 切换阅读。",
        "",
        "---",
        "",
        "这是独立演示仓库。所有操作只影响这份临时样例。",
    });
}

std::string packageJson() { return lines({"{", "  \"name\": \"demo\",", "  \"dependencies\": { \"left-pad\": \"^1.3.0\" }", "}"}); }

} // namespace tovak::demo_contents
