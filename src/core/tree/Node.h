#pragma once
// Handle on one cell of the tree of found items (see NodeModel).
#include <QIcon>
#include <QModelIndex>
#include <QString>
#include <QVariant>
#include <cstddef>
#include <cstdint>
#include <optional>

class NodeModel;

// What a new row holds; empty texts leave their column empty.
struct NodeRow {
    NodeRow() = default;
    explicit NodeRow(QString rowName) : name(std::move(rowName)) {}
    QString name;
    QIcon icon;
    bool checkable = false;
    bool tristate = false;     // the user may set the partial state
    bool autoTristate = false; // partial state set by the program only
    Qt::CheckState check = Qt::Unchecked;
    bool hasCheck = false; // check state stored even when not checkable
    QString texts[10];     // by column (0 ignored: `name`)
    std::optional<uint64_t> sizeBytes; // the bytes column 1 shows, for sorting by size
};


// Handle on one cell of the tree: the row's node and a column. A null handle stands for "no
// item"; the handle of the invisible root holds the top-level rows. Copying it is free; it stays
// valid until the tree is cleared.
class Node {
public:
    static constexpr uint32_t kNone = 0xffffffffu;
    static constexpr uint32_t kRoot = 0xfffffffeu;

    Node() = default;
    Node(std::nullptr_t) {} // NOLINT: a null item, as a null pointer was
    Node(NodeModel *model, uint32_t id, int column = 0) : model_(model), id_(id), column_(column) {}

    explicit operator bool() const { return model_ != nullptr && id_ != kNone; }
    // Item-pointer style access (`item->text()`).
    const Node *operator->() const { return this; }
    bool operator==(const Node &o) const { return model_ == o.model_ && id_ == o.id_ && column_ == o.column_; }
    bool operator!=(const Node &o) const { return !(*this == o); }
    bool operator==(std::nullptr_t) const { return !*this; }
    bool operator!=(std::nullptr_t) const { return bool(*this); }

    NodeModel *model() const { return model_; }
    uint32_t id() const { return id_; }
    int column() const { return column_; }
    bool isRoot() const { return id_ == kRoot; }

    // Structure (as an item of a standard model): the parent row (null for a top-level row),
    // the row number under it, the children of column 0.
    Node parent() const;
    int row() const;
    int rowCount() const;
    int columnCount() const;
    bool hasChildren() const { return rowCount() > 0; }
    Node child(int row, int column = 0) const;
    QModelIndex index() const;
    // Appends a child row (on the root handle: a top-level row); returns its handle.
    Node appendRow(const NodeRow &row) const;

    QString text() const;
    void setText(const QString &text) const;
    QIcon icon() const;
    void setIcon(const QIcon &icon) const;
    QString toolTip() const;
    void setToolTip(const QString &text) const;

    bool isCheckable() const;
    void setCheckable(bool on) const;
    bool isUserTristate() const;
    void setUserTristate(bool on) const;
    bool isAutoTristate() const;
    void setAutoTristate(bool on) const;
    Qt::CheckState checkState() const;
    void setCheckState(Qt::CheckState state) const;

    // Roles as a standard item holds them: display/edit, decoration, tool tip, check state,
    // and any other role stored beside the row.
    QVariant data(int role = Qt::UserRole + 1) const;
    void setData(const QVariant &value, int role = Qt::UserRole + 1) const;

    // Sorts the children, and theirs, by the text of `column` (stable; numbers stay text).
    void sortChildren(int column, Qt::SortOrder order = Qt::AscendingOrder) const;

private:
    NodeModel *model_ = nullptr;
    uint32_t id_ = kNone;
    int column_ = 0;
};

uint qHash(const Node &node, uint seed = 0);
Q_DECLARE_METATYPE(Node)
