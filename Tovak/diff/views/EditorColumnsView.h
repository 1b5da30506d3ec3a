#pragma once
// The editor area as one to three columns: each column edits files (its tab strip over its
// editor pane) or is the diff column, which shows the diff next to the files being edited. The
// columns are the editor workspace's; the tab strips, editor panes and the diff pane come from
// their own areas through EditorColumnsHost, and every change of columns goes through it. A
// column keeps its content widgets for as long as its id stays, so refreshing never rebuilds an
// editor.
#include "Tovak/diff/PaneColumnOperations.h"
#include "Tovak/diff/views/PaneColumnsStack.h"

#include <QWidget>

#include <map>
#include <string>

namespace tovak {

class ModelObserver;
class EditorColumnView;

class EditorColumnsHost : public PaneColumnsHost {
public:
    // The widgets of one column (the host builds them once per column id).
    virtual QWidget* makeTabStrip(const std::string& columnID) = 0;
    virtual QWidget* makeEditorPane(const std::string& columnID) = 0;
    virtual QWidget* makeDiffPane() = 0;
    // The model's column operations.
    virtual void splitEditor(bool right) = 0;
    virtual void closeEditorColumn(const std::string& columnID) = 0;
    virtual void returnToDiff() = 0;
};

class EditorColumnsView : public QWidget {
    Q_OBJECT
public:
    static constexpr double minimumColumnWidth = 320;

    EditorColumnsView(TovakModel& model, EditorColumnsHost& host, QWidget* parent = nullptr);
    // Reads the columns again (the host calls it when the workspace's columns changed).
    void refresh();

    PaneColumnsStack& stack() const { return *stack_; }
    EditorColumnView* column(const std::string& id) const;

private:
    TovakModel& model_;
    EditorColumnsHost& host_;
    PaneColumnsStack* stack_;
    ColumnViewSet<EditorColumnView> views_;
    ModelObserver* observer_;
};

// One column: a 38-point header (the diff title or the tab strip, "回到改动" for the file opened
// from the diff, the close button of a split pane), a separator and the content.
class EditorColumnView : public QWidget {
    Q_OBJECT
public:
    EditorColumnView(TovakModel& model, EditorColumnsHost& host, const PaneColumn& column, QWidget* parent = nullptr);
    void apply(const PaneColumn& column, bool split, bool active);

    bool isDiff() const { return isDiff_; }
    bool active() const;
    QWidget* returnButton() const;
    QWidget* closeButton() const;
    QString titleText() const;

private:
    TovakModel& model_;
    EditorColumnsHost& host_;
    std::string id_;
    bool isDiff_;
    class Parts;
    Parts* parts_;
};

// The editor card's page: the diff page alone, or the editor columns once the content is the
// editor or any column is the diff column.
class EditorOrDiffPage : public QWidget {
    Q_OBJECT
public:
    EditorOrDiffPage(TovakModel& model, EditorColumnsHost& host, QWidget* parent = nullptr);
    void refresh();
    bool showsColumns() const;
    EditorColumnsView& columnsView() const { return *columns_; }

private:
    TovakModel& model_;
    EditorColumnsHost& host_;
    QWidget* diff_;
    EditorColumnsView* columns_;
    ModelObserver* observer_;
};

} // namespace tovak
