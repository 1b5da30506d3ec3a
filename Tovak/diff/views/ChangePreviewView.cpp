/*
 * Shows the two versions of an image or document and rebuilds its whole content when the loaded
 * data or the chosen mode changes. The constructor draws once with nothing loaded, which gives the
 * waiting texts, then starts a load. With a repository, a pool thread reads both sides and passes
 * them to the main thread, where apply() stores them and rebuilds. A generation number ties each
 * load to its request, so an outdated result is dropped.
 */
#include "Tovak/diff/views/ChangePreviewView.h"

#include "Tovak/diff/DiffActions.h"
#include "Tovak/diff/DocumentText.h"
#include "Tovak/diff/views/DiffListView.h"
#include "Tovak/theme/ThemeEnvironment.h"

#include "TovakCore/base/FileIO.h"

#include <QApplication>
#include <QButtonGroup>
#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QThreadPool>
#include <QToolButton>
#include <QUrl>

namespace tovak {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// The label comes back without a parent; the layout it is added to gives it one and with it an
// owner.
QLabel* caption(const QString& text, bool secondary) {
    auto* l = new QLabel(text);
    QFont f = l->font();
    f.setPointSizeF(10);
    l->setFont(f);
    if (secondary) l->setForegroundRole(QPalette::PlaceholderText);
    return l;
}

class Dot final : public QWidget {
public:
    explicit Dot(QColor c) : color_(c) { setFixedSize(5, 5); }
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(color_);
        p.drawEllipse(rect());
    }
private:
    QColor color_;
};

} // namespace

// Both sides of one load travel together, so an old side is never shown beside a new side from
// another request.
struct ChangePreviewView::Loaded {
    ChangePreviewSide old, fresh;
    std::optional<LoadedImage> oldImage, newImage;
};

ChangePreviewView::ChangePreviewView(Input input, std::shared_ptr<GitRepository> repository, QWidget* parent)
    : QWidget(parent), input_(std::move(input)), repository_(std::move(repository)) {
    // The layout must exist before rebuild(), which puts the content into it.
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    rebuild();
    reload(input_.revision);
}

ChangePreviewView::~ChangePreviewView() { ++generation_; }

void ChangePreviewView::reload(const std::string& revision) {
    input_.revision = revision;
    // If two reloads carry 7 and 8, the result of 7 arrives to find 8 in the member and is
    // ignored. The earlier read is not stopped, only its outcome is dropped.
    const std::uint64_t generation = ++generation_;
    if (!repository_) {
        // Without a repository there is nothing to read, so the failure is applied at once on the
        // calling thread, and sidesLoaded is emitted before this call returns.
        apply(Loaded{ChangePreviewSide::failed("没有打开的仓库"), ChangePreviewSide::failed("没有打开的仓库"), {}, {}});
        return;
    }
    QPointer<ChangePreviewView> self(this);
    // The task works on copies, because the view may be destroyed or given another revision while
    // it reads; the shared pointer keeps the repository alive until then.
    auto repository = repository_;
    const Input input = input_;
    QThreadPool::globalInstance()->start([self, repository, input, generation] {
        Loaded loaded;
        loaded.old = previewfiles::loadSide(input.versions.old, input.path, *repository);
        loaded.fresh = previewfiles::loadSide(input.versions.new_, input.path, *repository);
        // Pictures are loaded here as well, to keep that work off the main thread. A side that is
        // not a file leaves its image empty.
        if (input.kind == FilePreviewKind::image) {
            if (loaded.old.kind == ChangePreviewSide::Kind::file) loaded.oldImage = loadPreviewImage(loaded.old.value, 2400);
            if (loaded.fresh.kind == ChangePreviewSide::Kind::file) loaded.newImage = loadPreviewImage(loaded.fresh.value, 2400);
        }
        // Posted to the application object because the view may be gone by now. `self` is tested
        // on the main thread, where widgets are destroyed, so the view cannot vanish between the
        // test and the call.
        QMetaObject::invokeMethod(qApp, [self, loaded, generation] {
            if (self && self->generation_ == generation) self->apply(loaded);
        });
    });
}

void ChangePreviewView::apply(const Loaded& loaded) {
    old_ = loaded.old;
    new_ = loaded.fresh;
    oldImage_ = loaded.oldImage;
    newImage_ = loaded.newImage;
    loaded_ = true;
    rebuild();
    // Emitted after the rebuild, so a listener that measures or searches the view meets the new
    // content.
    emit sidesLoaded();
}

bool ChangePreviewView::showsModeBar() const {
    // The modes compare two versions, so an added or deleted file gets no bar.
    if (!input_.versions.old || !input_.versions.new_) return false;
    return input_.kind == FilePreviewKind::image ||
           (input_.kind == FilePreviewKind::document && documenttext::offersTextComparison(input_.path));
}

void ChangePreviewView::setImageMode(ImageCompareMode mode) {
    imageMode_ = mode;
    rebuild();
}

void ChangePreviewView::setTextComparison(bool on) {
    textMode_ = on;
    rebuild();
}

// Builds a header and a body for one version. A null `side` means the load has not finished, and
// an empty `image` on a file means the picture could not be read; both get a text in place of the
// picture. The size and the open button appear only for a file.
QWidget* ChangePreviewView::column(const ChangePreviewSide* side, const std::optional<LoadedImage>& image,
                                   const QString& title, ThemeToken dot) {
    auto* col = new QWidget;
    auto* v = new QVBoxLayout(col);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto* header = new QWidget;
    header->setFixedHeight(28);
    auto* h = new QHBoxLayout(header);
    h->setContentsMargins(10, 0, 10, 0);
    h->setSpacing(6);
    h->addWidget(new Dot(ThemeEnvironment::shared().color(dot, 0.65)));
    h->addWidget(caption(title, false));
    if (side && side->kind == ChangePreviewSide::Kind::file) {
        QStringList details;
        if (image) details << QString("%1 × %2").arg(qint64(image->pixelSize.width())).arg(qint64(image->pixelSize.height()));
        const QFileInfo info(qs(side->value));
        if (info.exists()) details << qs(previewfiles::sizeText(info.size()));
        h->addWidget(caption(details.join(QString::fromUtf8(" · ")), true));
        h->addStretch(1);
        auto* open = new QToolButton;
        open->setText(QString::fromUtf8("用默认应用打开"));
        open->setAutoRaise(true);
        // The click handler gets its own copy of the path, since `side` points into a member that
        // the next load replaces.
        const QString path = qs(side->value);
        connect(open, &QToolButton::clicked, this, [path] { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); });
        h->addWidget(open);
    } else {
        h->addStretch(1);
    }
    v->addWidget(header);
    QWidget* body = nullptr;
    if (!side) {
        body = caption(QString::fromUtf8("正在读取…"), true);
    } else if (side->kind != ChangePreviewSide::Kind::file) {
        body = caption(qs(previewfiles::sideMessage(*side)), true);
    } else if (input_.kind == FilePreviewKind::image) {
        body = image ? static_cast<QWidget*>(new FittedImage(*image)) : caption(QString::fromUtf8("无法读取这张图片"), true);
    } else {
        // No in-process document renderer here: the file opens in its default application.
        body = caption(qs(lastPathComponent(side->value)), true);
    }
    // The text bodies are labels, and this cast picks them out for centring and wrapping.
    if (auto* label = qobject_cast<QLabel*>(body)) {
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
    }
    v->addWidget(body, 1);
    col->setMinimumHeight(input_.height);
    return col;
}

// Returns either a read-only diff of the two body texts or a label saying why there is none.
// rebuild() calls it only when both sides are loaded files, so the values used here are paths.
QWidget* ChangePreviewView::textComparison() {
    const std::string oldText = old_ ? old_->value : "", newText = new_ ? new_->value : "";
    auto before = documenttext::bodyText(oldText, input_.path);
    auto after = documenttext::bodyText(newText, input_.path);
    QString failure;
    std::optional<FileDiff> diff;
    if (!before || !after) failure = QString::fromUtf8("读不出这个文件的正文，只能看预览。");
    else if (!repository_) failure = QString::fromUtf8("没有打开的仓库");
    else {
        // An error becomes a message in the panel; Qt does not support exceptions leaving an event
        // handler.
        try {
            // The suffix gives the extracted text a plain-text name: report.docx is compared as
            // report.docx.txt.
            diff = repository_->contentDiff(input_.path + ".txt", *before, *after);
        } catch (const std::exception& e) {
            failure = QString::fromUtf8("文字对比失败：") + QString::fromUtf8(e.what());
        }
    }
    // The files may differ while their body text is the same; the user is told so instead of
    // seeing an empty list.
    if (diff && diff->hunks().empty()) failure = QString::fromUtf8("正文文字没有变化，改的可能是格式、图片或表格样式。");
    if (!failure.isEmpty() || !diff) {
        auto* l = caption(failure, true);
        l->setContentsMargins(12, 12, 12, 12);
        l->setWordWrap(true);
        return l;
    }
    // Static so that it outlives this call, as the list built with it does.
    static ReadOnlyDiffActions actions;  // the sentence diff is read only
    auto* list = new DiffListView(actions);
    list->setShowsHeaders(false);
    list->setAllowsLineSelection(false);
    list->setPlans({std::make_shared<const SideBySideDisplayBudget::Plan>(
        SideBySideDisplayBudget::plan(std::make_shared<const FileDiff>(*diff)))});
    list->setFixedHeight(int(documenttext::estimatedHeight(*diff, input_.unified)));
    return list;
}

void ChangePreviewView::rebuild() {
    if (content_) {
        layout_->removeWidget(content_);
        content_->hide();  // gone from the screen now, deleted once its own click has returned
        content_->deleteLater();
    }
    // The comparison widget belonged to the content just scheduled for deletion, so the pointer is
    // cleared before it can dangle.
    compare_ = nullptr;
    content_ = new QWidget;
    auto* v = new QVBoxLayout(content_);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    const bool image = input_.kind == FilePreviewKind::image;
    if (showsModeBar()) {
        auto* bar = new QWidget;
        auto* h = new QHBoxLayout(bar);
        h->setContentsMargins(10, 6, 10, 6);
        h->setSpacing(8);
        // A button group is exclusive by default, so checking one mode unchecks the others.
        auto* group = new QButtonGroup(bar);
        auto add = [&](const QString& text, bool checked, std::function<void()> pick) {
            auto* b = new QToolButton;
            b->setText(text);
            b->setCheckable(true);
            b->setChecked(checked);
            group->addButton(b);
            connect(b, &QToolButton::clicked, this, [pick] { pick(); });
            h->addWidget(b);
        };
        if (image) {
            // The change of mode is queued, because it rebuilds the view and takes down the bar
            // that holds the clicked button; the click handler returns first.
            for (auto mode : {ImageCompareMode::sideBySide, ImageCompareMode::swipe, ImageCompareMode::overlay})
                add(QString::fromUtf8(label(mode)), imageMode_ == mode, [this, mode] { QMetaObject::invokeMethod(this, [this, mode] { setImageMode(mode); }, Qt::QueuedConnection); });
        } else {
            add(QString::fromUtf8("预览"), !textMode_, [this] { QMetaObject::invokeMethod(this, [this] { setTextComparison(false); }, Qt::QueuedConnection); });
            add(QString::fromUtf8("文字对比"), textMode_, [this] { QMetaObject::invokeMethod(this, [this] { setTextComparison(true); }, Qt::QueuedConnection); });
            bar->setToolTip(QString::fromUtf8("文字对比：只比较正文，按句子标出增删，看不到格式和图片"));
        }
        h->addStretch(1);
        v->addWidget(bar);
    }
    const bool hasOld = input_.versions.old.has_value(), hasNew = input_.versions.new_.has_value();
    const auto* oldSide = old_ ? &*old_ : nullptr;
    const auto* newSide = new_ ? &*new_ : nullptr;
    // The order of cases matters. A file with one version gets one column; swipe or overlay needs
    // both pictures, and the text comparison needs two loaded files. Whatever is left, including a
    // load in progress or a failed side, falls to the pair of columns, where each side shows its
    // own state.
    if (hasOld && !hasNew) {
        v->addWidget(column(oldSide, oldImage_, QString::fromUtf8("已删除 · 原来的样子"), ThemeToken::removed));
    } else if (hasNew && !hasOld) {
        v->addWidget(column(newSide, newImage_, QString::fromUtf8("新文件 · ") + qs(input_.newTitle), ThemeToken::added));
    } else if (image && imageMode_ != ImageCompareMode::sideBySide && oldImage_ && newImage_) {
        compare_ = new ImageCompareView(*oldImage_, *newImage_, imageMode_);
        compare_->setMinimumHeight(input_.height);
        v->addWidget(compare_);
    } else if (showsModeBar() && !image && textMode_ && oldSide && newSide && oldSide->kind == ChangePreviewSide::Kind::file &&
               newSide->kind == ChangePreviewSide::Kind::file) {
        v->addWidget(textComparison());
    } else {
        auto* pair = new QWidget;
        // The unified layout stacks the versions, so the divider lies flat; side by side it stands
        // upright.
        QBoxLayout* box = input_.unified ? static_cast<QBoxLayout*>(new QVBoxLayout(pair)) : new QHBoxLayout(pair);
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(0);
        box->addWidget(column(oldSide, oldImage_, qs(input_.oldTitle), ThemeToken::removed), 1);
        auto* divider = new QFrame;
        divider->setFrameShape(input_.unified ? QFrame::HLine : QFrame::VLine);
        divider->setForegroundRole(QPalette::Mid);
        box->addWidget(divider);
        box->addWidget(column(newSide, newImage_, qs(input_.newTitle), ThemeToken::added), 1);
        v->addWidget(pair);
    }
    layout_->addWidget(content_);
}

} // namespace tovak
