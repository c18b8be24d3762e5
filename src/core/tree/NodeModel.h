#pragma once
// The tree of found items as a compact node store behind one Qt item model: names and texts in
// one string arena, numbers and flags in flat chunked arrays, no object per row or cell. The
// view asks for rows as it shows them; the engine walks and builds the tree through `Node`.
#include "tree/Node.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QIcon>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>



class NodeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit NodeModel(QObject *parent = nullptr);
    ~NodeModel() override;

    // ---- item-model API for the views ----
    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &index) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // ---- the engine's API ----
    void clear();
    void setHorizontalHeaderLabels(const QStringList &labels);
    Node invisibleRootItem() { return Node(this, Node::kRoot); }
    Node item(int row, int column = 0);
    Node itemFromIndex(const QModelIndex &index);
    QModelIndex indexFromItem(const Node &node) const;
    // Appends a row under `parent` (the root for a top-level row) in one insertion; returns its
    // column-0 handle.
    Node appendRow(const Node &parent, const NodeRow &row);
    Node appendRow(const NodeRow &row) { return appendRow(invisibleRootItem(), row); }
    // Removes top-level row `row` (its nodes stay allocated until the tree is cleared).
    bool removeRow(int row);
    // Rows ever added since the last clear.
    size_t nodeCount() const;

    // Shows only the rows `fileShown` passes among those without children, their folders, and
    // the top-level rows (a null function shows every row again). While a filter is on, the
    // view, the walks and the ticks see only the rows shown; rows appended go on being shown
    // until the filter is set again.
    void setFilter(const std::function<bool(Node)> &fileShown);
    bool isFiltered() const;
    // The filter set last (null when every row shows).
    const std::function<bool(Node)> &filter() const { return filter_; }

    // Cell access behind `Node`.
    uint32_t parentOf(uint32_t id) const;
    int rowOf(uint32_t id) const;
    qint64 modifiedOf(uint32_t id) const;
    std::optional<uint64_t> sizeBytesOf(uint32_t id) const;
    int childCount(uint32_t id) const;
    uint32_t childAt(uint32_t id, int row) const;
    QString cellText(uint32_t id, int column) const;
    void setCellText(uint32_t id, int column, const QString &text);
    QVariant cellData(uint32_t id, int column, int role) const;
    void setCellData(uint32_t id, int column, const QVariant &value, int role);
    void sortChildren(uint32_t id, int column, Qt::SortOrder order);

signals:
    // Emitted for every change of an existing row made through a handle or the view.
    void itemChanged(Node item);

private:
    struct Store;
    void changed(uint32_t id, int column, int role);
    void restoreAllRows();
    std::unique_ptr<Store> s_;
    QStringList headers_;
    // Columns shown: all of them until a clear, then as many as the header labels set (as a
    // standard model does, so a view's sort indicator moves as it did).
    int columns_;
    std::function<bool(Node)> filter_;
};
