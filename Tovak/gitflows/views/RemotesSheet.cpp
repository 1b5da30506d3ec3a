/*
 * Lists the repository's remotes with inline editing and removal, and validates a form that adds a
 * new one. The form is built once in the constructor, while refresh throws away and rebuilds the
 * rows whenever the remote list or the busy flag changes. Buttons don't change the list
 * themselves: they call GitFlows, and the rows follow once the model's remoteList changes. The
 * sheet closes through the showRemotes flag, not by hiding itself.
 */
#include "Tovak/gitflows/views/RemotesSheet.h"

#include "Tovak/gitflows/GitFlows.h"
#include "Tovak/gitflows/views/FlowViewParts.h"
#include "Tovak/model/ModelObserver.h"
#include "Tovak/theme/views/BusyButton.h"
#include "Tovak/theme/views/ThemedFields.h"
#include "Tovak/theme/views/TovakStyle.h"
#include "Tovak/theme/views/LayoutRows.h"

#include "TovakCore/git/RemoteTypes.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tovak {

using namespace flowviews;

// Widgets that refresh and updateHint touch after construction. The pointers don't own anything;
// the widgets belong to the sheet through Qt's parent tree.
struct RemotesSheet::Controls {
    QVBoxLayout* rows = nullptr;
    QLabel* empty = nullptr;
    FormTextField* name = nullptr;
    FormTextField* url = nullptr;
    QLabel* hint = nullptr;
    BusyButton* add = nullptr;
};

RemotesSheet::RemotesSheet(TovakModel& model, QWidget* parent)
    : QWidget(parent), model_(model), controls_(std::make_unique<Controls>()) {
    setObjectName("remotes-sheet");
    setFixedWidth(560);
    Controls& c = *controls_;
    GitFlows& flows = GitFlows::install(model);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 20, 20, 20);
    outer->setSpacing(12);
    outer->addWidget(heading(qs("远端")));
    outer->addWidget(caption(qs("拉取、推送和后台检查都用这里的远端。移除后可以用 Ctrl+Alt+Z 撤销。")));
    c.empty = caption(qs("还没有远端。"));
    outer->addWidget(c.empty);
    c.rows = new QVBoxLayout;
    c.rows->setSpacing(8);
    outer->addLayout(c.rows);

    outer->addSpacing(8);
    outer->addWidget(heading(qs("添加远端")));
    auto* form = new QHBoxLayout;
    c.name = new FormTextField(qs("名字"), qs("origin"));
    c.name->setObjectName("remote-add-name");
    c.url = new FormTextField(qs("地址"), qs("git@github.com:owner/repository.git"));
    c.url->setObjectName("remote-add-url");
    form->addWidget(c.name, 1);
    form->addWidget(c.url, 3);
    outer->addLayout(form);
    c.hint = caption();
    c.hint->setObjectName("remote-add-hint");
    outer->addWidget(c.hint);
    // Both fields trigger the same check, since remoteProblem judges name and address together and
    // an edit to either can settle or raise a problem.
    connect(c.name->field(), &QLineEdit::textChanged, this, [this] { updateHint(); });
    connect(c.url->field(), &QLineEdit::textChanged, this, [this] { updateHint(); });

    auto* footer = new QHBoxLayout;
    footer->addStretch(1);
    // The fields are read at click time through controls_, so the flow gets the current text and
    // not what was there when the button was made.
    c.add = new BusyButton(qs("添加"), [this, &flows] {
        flows.addRemote(controls_->name->text().toStdString(), controls_->url->text().toStdString());
    });
    c.add->setObjectName("remote-add");
    footer->addWidget(c.add);
    auto* done = new QPushButton(qs("完成"));
    done->setObjectName("remotes-done");
    connect(done, &QPushButton::clicked, this, [this] { model_.flows.showRemotes = false; });
    footer->addWidget(done);
    outer->addStretch(1);
    outer->addLayout(footer);

    new ModelObserver(model, {PropertyId::remoteList, PropertyId::busy}, [this] { refresh(); }, this);
    refresh();
}

RemotesSheet::~RemotesSheet() = default;

// Runs the add form's check against the names already in the model. It is called on each text
// change and at the end of refresh, because a new remote list can turn a typed name into a
// duplicate without any typing.
void RemotesSheet::updateHint() {
    Controls& c = *controls_;
    std::vector<std::string> existing;
    for (const GitRemote& r : model_.flows.remoteList.get()) existing.push_back(r.name);
    // An untouched form shows no complaint, but its problem still keeps the add button disabled.
    // Text in just one field is enough to show the hint.
    const bool typed = !c.name->text().isEmpty() || !c.url->text().isEmpty();
    const auto problem = GitRepository::remoteProblem(c.name->text().toStdString(), c.url->text().toStdString(), existing);
    c.hint->setText(typed && problem ? qs(*problem) : QString());
    c.add->setEnabled(!problem && !model_.project.busy);
}

// Rebuilds the rows from scratch. Each row's editor is part of the row, so a rebuild starts with
// editors closed and empty, while text typed in the add form survives.
void RemotesSheet::refresh() {
    Controls& c = *controls_;
    GitFlows& flows = GitFlows::install(model_);
    removeLayoutRows(c.rows);
    const auto& remotes = model_.flows.remoteList.get();
    c.empty->setVisible(remotes.empty());
    const bool busy = model_.project.busy;
    for (const GitRemote& remote : remotes) {
        auto* row = new QWidget;
        row->setObjectName(qs("remote-row-" + remote.name));
        auto* stack = new QVBoxLayout(row);
        stack->setContentsMargins(0, 0, 0, 0);
        auto* top = new QHBoxLayout;
        auto* name = new QLabel(qs(remote.name));
        QFont bold = name->font();
        bold.setWeight(QFont::DemiBold);
        name->setFont(bold);
        top->addWidget(name);
        QLabel* address = commandLine(qs(GitRemote::displayURL(remote.fetchURL)));
        top->addWidget(address, 1);
        auto* edit = new QPushButton(qs("改地址…"));
        auto* remove = new QPushButton(qs("移除"));
        remove->setObjectName(qs("remote-remove-" + remote.name));
        edit->setEnabled(!busy);
        remove->setEnabled(!busy);
        top->addWidget(edit);
        top->addWidget(remove);
        stack->addLayout(top);
        // The push address gets its own line only when the remote has one set separately.
        if (remote.pushURL) stack->addWidget(caption(qs("推送到 " + GitRemote::displayURL(*remote.pushURL))));
        auto* editor = new QWidget;
        auto* editRow = new QHBoxLayout(editor);
        editRow->setContentsMargins(0, 0, 0, 0);
        auto* field = new QLineEdit;
        setThemedTextField(field);
        field->setPlaceholderText(qs("新的地址"));
        auto* save = new QPushButton(qs("保存"));
        editRow->addWidget(field, 1);
        editRow->addWidget(save);
        // An explicitly hidden child stays hidden when Qt shows its parent, so the editor doesn't
        // open along with the row.
        editor->hide();
        stack->addWidget(editor);
        // The lambdas run long after this loop, when the list that remote refers to may have been
        // replaced, so they carry their own copy of the name.
        const std::string remoteName = remote.name;
        connect(edit, &QPushButton::clicked, editor, [editor, field] {
            editor->setVisible(!editor->isVisible());
            field->setFocus();
        });
        // The field pointer is used only while its row exists: the button and the field sit in the
        // same row and go away together.
        connect(save, &QPushButton::clicked, this, [&flows, remoteName, field] {
            flows.setRemoteURL(remoteName, field->text().toStdString());
        });
        connect(remove, &QPushButton::clicked, this, [&flows, remoteName] { flows.removeRemote(remoteName); });
        c.rows->addWidget(row);
    }
    // The busy state is set first and updateHint comes last, so the final enabled state reflects
    // both the form's problem and the busy flag.
    c.add->setBusy(busy);
    updateHint();
}

// Esc takes the same route as the done button; other keys keep QWidget's handling.
void RemotesSheet::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        model_.flows.showRemotes = false;
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace tovak
