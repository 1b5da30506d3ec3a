/*
 * Builds the shortcut sheet afresh on each call from fixed texts, with the quick-note keys and the
 * place of the review group as its two variable parts. The texts bind nothing: a key changed in a
 * menu has to be changed here by hand.
 */
#include "Tovak/shell/ShortcutGroup.h"

namespace tovak {

std::vector<ShortcutGroup> ShortcutGroup::all(bool reviewFirst, const std::string& quickNoteKeys) {
    // Where one row covers several keys, the parts of the key text and of the title correspond in
    // order, so Ctrl+2 in the panel row stands for the second name.
    std::vector<ShortcutGroup> groups = {
        {"找东西",
         {{"Ctrl+K", "万能搜索"},
          {"Ctrl+P", "快速打开文件"},
          {"Ctrl+Shift+F", "项目全文搜索"},
          {"Ctrl+Shift+T", "待办"},
          {"Ctrl+Alt+H", "调用关系"},
          {"Ctrl+Shift+O", "项目总览"}}},
        {"面板",
         {{"Ctrl+1 / Ctrl+2 / Ctrl+3", "改动 / 编辑器 / 终端"},
          {"Ctrl+Shift+E", "文件树"},
          {"Ctrl+Shift+G", "Git 改动"},
          {"Ctrl+Shift+Return", "最大化 / 还原面板"},
          {"Ctrl+Alt+W", "收起当前面板"},
          {"Ctrl+`", "显示 / 隐藏终端"},
          {"Ctrl+Shift+`", "新建终端标签"},
          {"Ctrl+Alt+T", "全部终端"}}},
        {"Git",
         {{"Ctrl+Alt+Z", "撤销 Git 操作"},
          {"Ctrl+Alt+Shift+Z", "重做 Git 操作"},
          {"Ctrl+Return", "提交"},
          {"Ctrl+R", "重新读取状态"}}},
        {"AI 和终端",
         {{"Ctrl+L", "问 AI"},
          {"Ctrl+Shift+L", "说人话（终端选中内容）"},
          {"Ctrl+Alt+L", "编辑器选中的行发到终端"},
          {"Ctrl+Alt+Return", "审阅评论发到终端"},
          {quickNoteKeys, "随手记（任何 App 里都能按）"}}},
        {"编辑",
         {{"Ctrl+Alt+O", "打开文件"},
          {"Ctrl+S / Ctrl+Shift+S", "保存 / 全部保存"},
          {"Alt+Shift+M", "Markdown 阅读 / 编辑"},
          {"Ctrl+Shift+Y", "这份文档的演变史"}}},
    };
    // Kept out of the list above because its place varies; one of the two branches below moves it
    // in, so it must not be used afterwards.
    ShortcutGroup review{"逐个验收",
                         {{"空格 / Shift+空格", "下一处 / 上一处没看过的"},
                          {"Return", "这处可以（暂存）"},
                          {"Backspace", "这处不要（撤回）"},
                          {"j  k", "下一处 / 上一处"},
                          {".  ,", "下一个 / 上一个文件"},
                          {"u", "标记看过 / 没看过"},
                          {"s", "暂存或取消暂存"},
                          {"c", "写一条审阅评论"},
                          {"e", "打开编辑"},
                          {"f", "折叠文件"}}};
    if (reviewFirst) groups.insert(groups.begin(), std::move(review));
    else groups.push_back(std::move(review));
    return groups;
}

} // namespace tovak
