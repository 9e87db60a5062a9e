// Tree view: items with text (or LPSTR_TEXTCALLBACK: asked of the parent with TVN_GETDISPINFO
// whenever it is shown or read), item data, a selection the parent may refuse
// (TVN_SELCHANGING returning TRUE) and is told of (TVN_SELCHANGED). TVS_TRACKSELECT (hot
// tracking) underlines the item under the pointer.
#include <QMouseEvent>
#include <QTreeWidget>
#include <algorithm>
#include <cstring>

#include "control.h"

// One tree item. An HTREEITEM is a pointer to this struct, and TreeView owns it until Free deletes
// it.
struct TREEITEM__ {
    TREEITEM__ *parent = nullptr;
    std::vector<TREEITEM__ *> children;
    std::u16string text;
    // When callback is set, text stays empty and every display or read asks the parent through
    // TextOf.
    bool callback = false;
    LPARAM data = 0;
    UINT state = 0;
    int image = 0;
    int selectedImage = 0;
    // The Qt item currently showing this node. It is replaced each time SyncView rebuilds the Qt
    // tree.
    QTreeWidgetItem *view = nullptr;
};

namespace vex::ui {
namespace {

class TreeView;

// The Qt side: asks the control before the selection moves, so a refusal keeps it where it is.
class TreeWidget final : public QTreeWidget {
public:
    // tree_ lets the Qt side ask the control before it moves the selection.
    TreeWidget(TreeView *tree, QWidget *parent) : QTreeWidget(parent), tree_(tree) {}

protected:
    void mousePressEvent(QMouseEvent *event) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;

private:
    TreeView *tree_;
};

// Keeps the item tree in roots_, the current selection in selected_, and the number of items at
// every level in count_. The Qt tree is rebuilt from these whenever they change.
class TreeView final : public Control {
public:
    using Control::Control;
    // Frees every item, descendants first, through Free.
    ~TreeView() override {
        for (auto *item : roots_) Free(item);
    }

    QWidget *MakeView(QWidget *host) override {
        auto *tree = new TreeWidget(this, host);
        tree->setHeaderHidden(true);
        tree->setColumnCount(1);
        tree->setRootIsDecorated((Style() & TVS_LINESATROOT) != 0);
        // This catches selection moves that Qt makes on its own. If the parent refuses the move,
        // SyncSelection puts the Qt cursor back on selected_.
        QObject::connect(tree, &QTreeWidget::currentItemChanged, tree,
                         [this](QTreeWidgetItem *current) {
                             // syncing_ keeps the control's own setCurrentItem calls from being
                             // mistaken for user moves.
                             if (syncing_) return;
                             TREEITEM__ *item = ItemOfView(current);
                             if (item != selected_ && !Select(item, TVC_UNKNOWN)) SyncSelection();
                         });
        QObject::connect(tree, &QTreeWidget::itemEntered, tree,
                         [this](QTreeWidgetItem *entered) { Hover(entered); });
        ApplyHotTracking(tree);
        return tree;
    }

    // Every insert and delete rebuilds the whole Qt tree from roots_. hovered_ is reset because
    // clear() deletes the Qt items it may point to.
    void SyncView() override {
        auto *tree = qobject_cast<QTreeWidget *>(view);
        if (!tree) return;
        syncing_ = true;
        // Blocking signals keeps clear() and the refill from firing currentItemChanged.
        const QSignalBlocker block(tree);
        tree->clear();
        hovered_ = nullptr;
        for (auto *item : roots_) AddView(tree, nullptr, item);
        SyncSelection();
        syncing_ = false;
    }

    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam) override {
        switch (message) {
            case TVM_INSERTITEM:
                return reinterpret_cast<LRESULT>(
                    Insert(reinterpret_cast<const TVINSERTSTRUCTW *>(lParam)));
            case TVM_DELETEITEM:
                return Delete(reinterpret_cast<HTREEITEM>(lParam));
            case TVM_GETCOUNT:
                return static_cast<LRESULT>(count_);
            case TVM_SELECTITEM:
                // Only the caret selection is supported; any other code returns FALSE.
                if (wParam != TVGN_CARET) return FALSE;
                // A handle that is not in the tree becomes nullptr here, and Select treats nullptr
                // as clearing the selection.
                return Select(Valid(reinterpret_cast<HTREEITEM>(lParam)), TVC_UNKNOWN) ? TRUE
                                                                                       : FALSE;
            case TVM_GETNEXTITEM:
                return reinterpret_cast<LRESULT>(
                    Next(reinterpret_cast<HTREEITEM>(lParam), static_cast<UINT>(wParam)));
            case TVM_EXPAND:
                return Expand(Valid(reinterpret_cast<HTREEITEM>(lParam)),
                              static_cast<UINT>(wParam));
            case TVM_GETITEM:
                return GetItem(reinterpret_cast<TVITEMW *>(lParam));
            case TVM_SETITEM:
                return SetItem(reinterpret_cast<const TVITEMW *>(lParam));
            // Hot tracking is re-read after a style change, so TVS_TRACKSELECT can be turned on or
            // off at run time.
            case WM_STYLECHANGED:
                if (auto *tree = qobject_cast<QTreeWidget *>(view)) ApplyHotTracking(tree);
                return 0;
            default:
                return Control::Handle(message, wParam, lParam);
        }
    }

    // Asking for arrows and characters makes dialog navigation leave those keys to the tree.
    LRESULT DialogCode() const override { return DLGC_WANTARROWS | DLGC_WANTCHARS; }

    // Reads back the node pointer that AddView stored in the Qt item's UserRole data.
    TREEITEM__ *ItemOfView(QTreeWidgetItem *viewItem) const {
        if (!viewItem) return nullptr;
        return reinterpret_cast<TREEITEM__ *>(viewItem->data(0, Qt::UserRole).value<quintptr>());
    }

    // Moves the selection: TVN_SELCHANGING first (TRUE refuses), then TVN_SELCHANGED.
    bool Select(TREEITEM__ *item, UINT action) {
        // Selecting the item that is already selected succeeds without sending any notification.
        if (item == selected_) return true;
        NMTREEVIEWW change{};
        change.action = action;
        Describe(selected_, change.itemOld);
        Describe(item, change.itemNew);
        // A nonzero answer refuses the change, and nothing has been modified at this point.
        if (NotifyParent(change.hdr, TVN_SELCHANGING) != 0) return false;
        if (selected_) selected_->state &= ~TVIS_SELECTED;
        selected_ = item;
        if (selected_) selected_->state |= TVIS_SELECTED;
        // The Qt cursor is moved before TVN_SELCHANGED, so the parent sees the view already in
        // step.
        SyncSelection();
        NMTREEVIEWW changed{};
        changed.action = action;
        Describe(nullptr, changed.itemOld);
        Describe(item, changed.itemNew);
        NotifyParent(changed.hdr, TVN_SELCHANGED);
        return true;
    }

private:
    // Searches the whole tree depth first, so each check takes time in proportion to the item
    // count. Null and TVI_ROOT are never valid items.
    TREEITEM__ *Valid(HTREEITEM handle) const {
        if (!handle || handle == TVI_ROOT) return nullptr;
        return Contains(roots_, handle) ? handle : nullptr;
    }
    static bool Contains(const std::vector<TREEITEM__ *> &items, const TREEITEM__ *wanted) {
        for (auto *item : items) {
            if (item == wanted || Contains(item->children, wanted)) return true;
        }
        return false;
    }

    HTREEITEM Insert(const TVINSERTSTRUCTW *insert) {
        if (!insert) return nullptr;
        TREEITEM__ *parent = nullptr;
        // A parent handle that is not in the tree makes the insert fail with a null handle.
        if (insert->hParent && insert->hParent != TVI_ROOT) {
            parent = Valid(insert->hParent);
            if (!parent) return nullptr;
        }
        auto &siblings = parent ? parent->children : roots_;
        auto *item = new TREEITEM__;
        item->parent = parent;
        ApplyFields(*item, insert->item);
        auto at = siblings.end();
        if (insert->hInsertAfter == TVI_FIRST) {
            at = siblings.begin();
        } else if (insert->hInsertAfter == TVI_SORT) {
            const QString text = ToQString(TextOf(item));
            at = std::find_if(siblings.begin(), siblings.end(), [&](TREEITEM__ *other) {
                return ToQString(TextOf(other)).compare(text, Qt::CaseInsensitive) > 0;
            });
        } else if (insert->hInsertAfter && insert->hInsertAfter != TVI_LAST) {
            auto found = std::find(siblings.begin(), siblings.end(), insert->hInsertAfter);
            if (found != siblings.end()) at = found + 1;
        }
        siblings.insert(at, item);
        // count_ counts items at every depth, which is what TVM_GETCOUNT returns.
        ++count_;
        SyncView();
        return item;
    }

    BOOL Delete(HTREEITEM handle) {
        // A null handle or TVI_ROOT deletes everything. The parent is first asked to clear the
        // selection, but selected_ is cleared afterwards whatever the answer.
        if (handle == TVI_ROOT || !handle) {
            Select(nullptr, TVC_UNKNOWN);
            for (auto *item : roots_) Free(item);
            roots_.clear();
            count_ = 0;
            selected_ = nullptr;
            SyncView();
            return TRUE;
        }
        TREEITEM__ *item = Valid(handle);
        if (!item) return FALSE;
        // If the deleted subtree holds the selection, selected_ is cleared with no notification
        // before the nodes are freed.
        if (selected_ == item || Contains(item->children, selected_)) {
            selected_ = nullptr;
        }
        auto &siblings = item->parent ? item->parent->children : roots_;
        std::erase(siblings, item);
        // Example: an item with two children, one of which has a child of its own, takes 4 off
        // count_.
        count_ -= CountOf(item);
        Free(item);
        SyncView();
        return TRUE;
    }

    static std::size_t CountOf(const TREEITEM__ *item) {
        std::size_t count = 1;
        for (auto *child : item->children) count += CountOf(child);
        return count;
    }
    static void Free(TREEITEM__ *item) {
        for (auto *child : item->children) Free(child);
        delete item;
    }

    HTREEITEM Next(HTREEITEM handle, UINT code) const {
        // TVGN_ROOT and TVGN_CARET ignore the handle, and so does TVGN_CHILD with a null or root
        // handle. Every other code needs a valid item.
        if (code == TVGN_ROOT) return roots_.empty() ? nullptr : roots_.front();
        if (code == TVGN_CARET) return selected_;
        if (code == TVGN_CHILD && (!handle || handle == TVI_ROOT)) {
            return roots_.empty() ? nullptr : roots_.front();
        }
        TREEITEM__ *item = Valid(handle);
        if (!item) return nullptr;
        const auto &siblings = item->parent ? item->parent->children : roots_;
        auto at = std::find(siblings.begin(), siblings.end(), item);
        switch (code) {
            case TVGN_NEXT:
                return at + 1 == siblings.end() ? nullptr : *(at + 1);
            case TVGN_PREVIOUS:
                return at == siblings.begin() ? nullptr : *(at - 1);
            case TVGN_PARENT:
                return item->parent;
            case TVGN_CHILD:
                return item->children.empty() ? nullptr : item->children.front();
            default:
                return nullptr;
        }
    }

    // If both bits are set, TVE_EXPAND is applied first and TVE_COLLAPSE second, so the item ends
    // up collapsed. The Qt item is updated only while it exists.
    BOOL Expand(TREEITEM__ *item, UINT code) {
        if (!item) return FALSE;
        if (code & TVE_EXPAND) item->state |= TVIS_EXPANDED;
        if (code & TVE_COLLAPSE) item->state &= ~TVIS_EXPANDED;
        if (item->view) item->view->setExpanded((item->state & TVIS_EXPANDED) != 0);
        return TRUE;
    }

    void ApplyFields(TREEITEM__ &item, const TVITEMW &fields) {
        if (fields.mask & TVIF_TEXT) {
            // LPSTR_TEXTCALLBACK and a null text both leave text empty; only the callback case
            // marks the item for TVN_GETDISPINFO.
            item.callback = fields.pszText == LPSTR_TEXTCALLBACK;
            item.text = item.callback || !fields.pszText ? std::u16string()
                                                         : std::u16string(fields.pszText);
        }
        if (fields.mask & TVIF_PARAM) item.data = fields.lParam;
        if (fields.mask & TVIF_STATE) {
            // Only the bits in stateMask change. Example: state 0x20 with mask 0x20 sets that one
            // bit and keeps all the others.
            item.state = (item.state & ~fields.stateMask) | (fields.state & fields.stateMask);
        }
        if (fields.mask & TVIF_IMAGE) item.image = fields.iImage;
        if (fields.mask & TVIF_SELECTEDIMAGE) item.selectedImage = fields.iSelectedImage;
    }

    // The text shown: the item's own, or the parent's answer to TVN_GETDISPINFO.
    std::u16string TextOf(TREEITEM__ *item) const {
        if (!item->callback) return item->text;
        char16_t buffer[260] = {};
        NMTVDISPINFOW info{};
        info.item.mask = TVIF_TEXT;
        info.item.hItem = item;
        info.item.lParam = item->data;
        info.item.state = item->state;
        info.item.pszText = buffer;
        // The parent may fill the 260-unit buffer; the return value of the notification is not
        // used.
        info.item.cchTextMax = 260;
        NotifyParent(info.hdr, TVN_GETDISPINFO);
        // The parent may point pszText at a text of its own instead of filling the buffer.
        const char16_t *text = info.item.pszText && info.item.pszText != LPSTR_TEXTCALLBACK
                                   ? info.item.pszText
                                   : buffer;
        return std::u16string(text);
    }

    // A null item gives a null handle with zero data and zero state.
    void Describe(TREEITEM__ *item, TVITEMW &out) const {
        out = TVITEMW{};
        out.mask = TVIF_HANDLE | TVIF_PARAM | TVIF_STATE;
        out.hItem = item;
        if (item) {
            out.lParam = item->data;
            out.state = item->state;
        }
    }

    BOOL GetItem(TVITEMW *out) const {
        if (!out) return FALSE;
        TREEITEM__ *item = Valid(out->hItem);
        if (!item) return FALSE;
        if (out->mask & TVIF_TEXT) {
            if (out->pszText && out->cchTextMax > 0) {
                const std::u16string text = TextOf(item);
                // At most cchTextMax - 1 units are copied, plus a terminator. Example: cchTextMax
                // 4 turns "branch" into "bra".
                const auto count = std::min<std::size_t>(
                    text.size(), static_cast<std::size_t>(out->cchTextMax - 1));
                std::memcpy(out->pszText, text.data(), count * sizeof(char16_t));
                out->pszText[count] = u'\0';
            }
        }
        if (out->mask & TVIF_PARAM) out->lParam = item->data;
        if (out->mask & TVIF_STATE)
            out->state = item->state & (out->stateMask ? out->stateMask : ~0u);
        if (out->mask & TVIF_IMAGE) out->iImage = item->image;
        if (out->mask & TVIF_SELECTEDIMAGE) out->iSelectedImage = item->selectedImage;
        // cChildren is only 0 or 1, whatever the number of children.
        if (out->mask & TVIF_CHILDREN) out->cChildren = item->children.empty() ? 0 : 1;
        return TRUE;
    }

    BOOL SetItem(const TVITEMW *in) {
        if (!in) return FALSE;
        TREEITEM__ *item = Valid(in->hItem);
        if (!item) return FALSE;
        ApplyFields(*item, *in);
        // Only the shown text is refreshed here; the structure of the Qt tree stays as it is.
        if (item->view) item->view->setText(0, ToQString(TextOf(item)));
        return TRUE;
    }

    // Builds the Qt items depth first, stores the node pointer for ItemOfView, and applies the
    // expansion state once the children exist.
    void AddView(QTreeWidget *tree, QTreeWidgetItem *parentView, TREEITEM__ *item) {
        auto *viewItem = parentView ? new QTreeWidgetItem(parentView) : new QTreeWidgetItem(tree);
        viewItem->setText(0, ToQString(TextOf(item)));
        viewItem->setData(0, Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(item)));
        item->view = viewItem;
        for (auto *child : item->children) AddView(tree, viewItem, child);
        viewItem->setExpanded((item->state & TVIS_EXPANDED) != 0);
    }

    void SyncSelection() {
        auto *tree = qobject_cast<QTreeWidget *>(view);
        if (!tree) return;
        // syncing_ is restored rather than cleared, because SyncView calls this while it has
        // syncing_ set itself.
        const bool was = syncing_;
        syncing_ = true;
        const QSignalBlocker block(tree);
        tree->setCurrentItem(selected_ ? selected_->view : nullptr);
        syncing_ = was;
    }

    void ApplyHotTracking(QTreeWidget *tree) {
        const bool hot = (Style() & TVS_TRACKSELECT) != 0;
        // itemEntered is emitted only with mouse tracking on; turning tracking off also removes
        // the current highlight.
        tree->setMouseTracking(hot);
        if (!hot) Hover(nullptr);
    }

    // The item under the pointer is underlined and drawn blue. The previous one gets back its
    // default foreground and an un-underlined font.
    void Hover(QTreeWidgetItem *entered) {
        if (!(Style() & TVS_TRACKSELECT)) entered = nullptr;
        if (hovered_ == entered) return;
        auto style = [](QTreeWidgetItem *item, bool hot) {
            if (!item) return;
            QFont itemFont = item->font(0);
            itemFont.setUnderline(hot);
            item->setFont(0, itemFont);
            item->setForeground(0, hot ? QBrush(QColor(0, 0, 0xCC)) : QBrush());
        };
        style(hovered_, false);
        hovered_ = entered;
        style(hovered_, true);
    }

    std::vector<TREEITEM__ *> roots_;
    TREEITEM__ *selected_ = nullptr;
    std::size_t count_ = 0;
    QTreeWidgetItem *hovered_ = nullptr;
    bool syncing_ = false;

    friend class TreeWidget;
};

void TreeWidget::mousePressEvent(QMouseEvent *event) {
    QTreeWidgetItem *target = itemAt(event->position().toPoint());
    TREEITEM__ *item = tree_->ItemOfView(target);
    // The control is asked before Qt moves the cursor. A press on empty space, where there is no
    // item, goes straight to Qt.
    if (item && !tree_->Select(item, TVC_BYMOUSE)) {
        event->accept();  // refused: the selection stays
        return;
    }
    QTreeWidget::mousePressEvent(event);
}

QModelIndex TreeWidget::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    const QModelIndex next = QTreeWidget::moveCursor(action, modifiers);
    if (!next.isValid() || next == currentIndex()) return next;
    TREEITEM__ *item = tree_->ItemOfView(itemFromIndex(next));
    // If the parent refuses, the current index is returned, so the keyboard cursor stays where it
    // is.
    return tree_->Select(item, TVC_BYKEYBOARD) ? next : currentIndex();
}

}  // namespace

std::unique_ptr<Control> MakeTreeView(HWND window) {
    return std::make_unique<TreeView>(window);
}

}  // namespace vex::ui
