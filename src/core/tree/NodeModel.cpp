/*
 * Keeps the whole tree in one Store: each row is a fixed-size record at index `id` in a chunked
 * array, its texts live in a string arena or an interned pool, each parent's children are a list
 * of ids, and rarely used roles sit in a hash keyed by id, column and role. `Node` handles forward
 * every call to the NodeModel methods by id, and the Qt view methods use the index's internalId as
 * that same id. Changes made through setCellData emit dataChanged and itemChanged. While a filter
 * is on, a second set of child lists holds every row, and restoreAllRows puts it back before any
 * new filter is applied.
 */
#include "tree/NodeModel.h"

#include "tree/TreeModel.h"

#include <algorithm>

namespace {

// Every row has this many columns; Node::child and setHorizontalHeaderLabels never go past it.
constexpr int kColumns = kTreeColumns;

// Bits of Rec::flags, all within one byte. cellData hands this byte out under Qt::UserRole - 1,
// and the Node accessors test it with these same values.
enum Flag : uint8_t {
    kCheckable = 1,
    kTristate = 2,
    kHasCheck = 4,
    kHasRecord = 8,
    kHasExtra = 16,
    kAutoTristate = 32,
    kHasBytes = 64,
};

// Fixed-size chunks: growing never copies what is stored (no peak of twice the tree).
template <typename T, size_t kChunk = 1u << 16> class ChunkedArray {
public:
    // Splits the index into a chunk and a slot; with kChunk 65536, i = 70000 is chunk 1, slot
    // 4464. There is no bounds check, so callers keep i below size().
    T &operator[](size_t i) { return chunks_[i / kChunk][i % kChunk]; }
    const T &operator[](size_t i) const { return chunks_[i / kChunk][i % kChunk]; }
    size_t size() const { return size_; }
    // Returns the slot the value went into; NodeModel uses it as the new node's id.
    size_t push(const T &value)
    {
        // A new chunk is needed when every slot of the existing ones is used, for example at size_
        // 0 or 65536. `new T[]` default-constructs the whole chunk at once.
        if (size_ == chunks_.size() * kChunk)
            chunks_.emplace_back(new T[kChunk]);
        (*this)[size_] = value;
        return size_++;
    }
    // Frees every chunk; any index handed out before refers to nothing afterwards.
    void clear()
    {
        chunks_.clear();
        size_ = 0;
    }

private:
    std::vector<std::unique_ptr<T[]>> chunks_;
    size_t size_ = 0;
};

// Strings in 1 Mi-unit blocks; a reference is the place of its length unit, plus one (0: empty).
class StringArena {
public:
    // Stores a length unit followed by the UTF-16 units. A string never spans two blocks, so the
    // unused tail of a full block is left empty. A reference is always at least 1, which keeps 0
    // free for the empty text.
    uint32_t add(const QString &text)
    {
        if (text.isEmpty())
            return 0;
        // The length must fit in the single char16_t in front of the text, so anything beyond
        // 65535 units is cut off.
        const size_t length = std::min<size_t>(size_t(text.size()), 0xffff);
        if (blocks_.empty() || used_ + length + 1 > kBlock) {
            blocks_.emplace_back(new char16_t[kBlock]);
            used_ = 0;
        }
        char16_t *at = blocks_.back().get() + used_;
        at[0] = char16_t(length);
        std::copy_n(reinterpret_cast<const char16_t *>(text.utf16()), length, at + 1);
        // Worked example: in an empty arena, "abc" goes at block 0, offset 0 and gets ref 1, and
        // used_ becomes 4. The next text's length unit is at offset 4, so its ref is 5.
        const size_t ref = (blocks_.size() - 1) * kBlock + used_ + 1;
        used_ += length + 1;
        return uint32_t(ref);
    }
    // Reverses add(): ref - 1 is the global offset of the length unit, which gives the block and
    // the position inside it.
    QString get(uint32_t ref) const
    {
        if (ref == 0)
            return {};
        const size_t at = size_t(ref) - 1;
        const char16_t *p = blocks_[at / kBlock].get() + at % kBlock;
        return QString(reinterpret_cast<const QChar *>(p + 1), int(p[0]));
    }
    void clear()
    {
        blocks_.clear();
        used_ = 0;
    }

private:
    static constexpr size_t kBlock = 1u << 20;
    std::vector<std::unique_ptr<char16_t[]>> blocks_;
    size_t used_ = 0;
};

// Texts that repeat (sizes, dates, read marks) stored once each.
class InternedTexts {
public:
    // Equal texts share one reference. It is the 1-based position in values_: "1 KB" gets 1, "1
    // KB" again gets 1, then "2 KB" gets 2.
    uint32_t add(const QString &text)
    {
        if (text.isEmpty())
            return 0;
        auto it = index_.constFind(text);
        if (it != index_.constEnd())
            return *it;
        values_.push_back(text);
        const uint32_t ref = uint32_t(values_.size());
        index_.insert(text, ref);
        return ref;
    }
    QString get(uint32_t ref) const { return ref == 0 ? QString() : values_[ref - 1]; }
    void clear()
    {
        index_.clear();
        values_.clear();
    }

private:
    QHash<QString, uint32_t> index_;
    std::vector<QString> values_;
};

// A decimal record number as the record column shows it; false for any other text.
bool canonicalNumber(const QString &text, uint32_t &out)
{
    bool ok = false;
    const uint32_t value = text.toUInt(&ok);
    if (!ok || QString::number(value) != text)
        return false;
    out = value;
    return true;
}

// The id goes in bits 24 and up, the low 8 bits of the column in bits 16–23, and the low 16 bits
// of the role below them. For id 5, column 3, role 0 the key is (5 << 24) | (3 << 16).
quint64 extraKey(uint32_t id, int column, int role)
{
    return (quint64(id) << 24) | (quint64(column & 0xff) << 16) | quint64(role & 0xffff);
}

} // namespace

// All state of one tree; clear() replaces it whole, so nothing from one tree survives into the
// next.
struct NodeModel::Store {
    // One record per row, stored at index `id`. Each text field holds an arena or interned
    // reference, with 0 meaning empty. Columns that have no field here fall back to `extras`.
    struct Rec {
        uint32_t parent = Node::kRoot;
        uint32_t row = 0;
        // Stays kNone until the first child is appended, through kidsFor.
        uint32_t kids = Node::kNone; // index into kidLists
        uint32_t name = 0;           // arena
        uint32_t size = 0;           // interned
        uint32_t created = 0;        // interned
        uint32_t accessed = 0;       // arena
        uint32_t read = 0;           // interned
        uint32_t record = 0;
        uint32_t verdict = 0; // interned
        qint64 modified = NodeRow::kUnknownTime;
        uint64_t bytes = 0; // with kHasBytes
        // icons[icon - 1]; 0 means no icon.
        uint16_t icon = 0; // index into icons + 1
        // A Qt::CheckState value, 0 to 2; it only counts while kHasCheck is set.
        uint8_t check = 0;
        uint8_t flags = 0;
    };

    ChunkedArray<Rec> recs;
    std::vector<std::vector<uint32_t>> kidLists;
    // The root has no record, so its children are kept apart from kidLists and are never pruned by
    // a filter.
    std::vector<uint32_t> topLevel;
    StringArena arena;
    InternedTexts interned;
    std::vector<QIcon> icons;
    // Keyed by QIcon::cacheKey, so the same icon given again reuses its slot.
    QHash<qint64, uint16_t> iconIndex;
    // Looked up only for rows whose kHasExtra flag is set.
    QHash<quint64, QVariant> extras; // rarely set roles and columns
    // While a filter is on, kidLists hold the rows shown and allKids every row (same indexes).
    bool filtered = false;
    std::vector<std::vector<uint32_t>> allKids;

    // Read-only lookup: returns null for an id out of range or a row that never had children.
    const std::vector<uint32_t> *kidsOf(uint32_t id) const
    {
        if (id == Node::kRoot)
            return &topLevel;
        if (id >= recs.size())
            return nullptr;
        const uint32_t k = recs[id].kids;
        return k == Node::kNone ? nullptr : &kidLists[k];
    }
    // Creates the row's list on first use. While filtered it also grows allKids, so both vectors
    // keep the same indexes. The id must be in range, since recs is indexed without a check.
    std::vector<uint32_t> &kidsFor(uint32_t id)
    {
        if (id == Node::kRoot)
            return topLevel;
        Rec &rec = recs[id];
        if (rec.kids == Node::kNone) {
            rec.kids = uint32_t(kidLists.size());
            kidLists.emplace_back();
            if (filtered)
                allKids.emplace_back();
        }
        return kidLists[rec.kids];
    }
    // Every child of `id`, shown or not.
    const std::vector<uint32_t> *allKidsOf(uint32_t id) const
    {
        // The root's list is never filtered, so topLevel serves as both the shown and the full
        // list.
        if (!filtered || id == Node::kRoot)
            return kidsOf(id);
        if (id >= recs.size() || recs[id].kids == Node::kNone)
            return nullptr;
        return &allKids[recs[id].kids];
    }
    // Icon references are 16 bits with 0 reserved. Once 0xfffe distinct icons are stored, any
    // further new icon comes back as 0, that is no icon.
    uint16_t iconRef(const QIcon &icon)
    {
        if (icon.isNull())
            return 0;
        const qint64 key = icon.cacheKey();
        auto it = iconIndex.constFind(key);
        if (it != iconIndex.constEnd())
            return *it;
        if (icons.size() >= 0xfffe)
            return 0;
        icons.push_back(icon);
        const uint16_t ref = uint16_t(icons.size());
        iconIndex.insert(key, ref);
        return ref;
    }
    // The flag check skips the hash lookup for the many rows that never got an extra.
    QVariant extra(uint32_t id, int column, int role) const
    {
        if (!(recs[id].flags & kHasExtra))
            return {};
        return extras.value(extraKey(id, column, role));
    }
    // An invalid value removes the entry. kHasExtra stays set afterwards, which only costs a later
    // lookup.
    void setExtra(uint32_t id, int column, int role, const QVariant &value)
    {
        if (value.isValid()) {
            extras.insert(extraKey(id, column, role), value);
            recs[id].flags |= kHasExtra;
        } else if (recs[id].flags & kHasExtra) {
            extras.remove(extraKey(id, column, role));
        }
    }
    // Each fixed column reads its own field. The record column formats its number, and every other
    // column, or a record cell holding non-numeric text, falls back to the extra display text.
    QString text(uint32_t id, int column) const
    {
        const Rec &rec = recs[id];
        switch (column) {
        case colName: return arena.get(rec.name);
        case colSize: return interned.get(rec.size);
        case colCreated: return interned.get(rec.created);
        case colRead: return interned.get(rec.read);
        case colLastAccess: return arena.get(rec.accessed);
        case colVerdict: return interned.get(rec.verdict);
        case colRecord:
            if (rec.flags & kHasRecord)
                return QString::number(rec.record);
            break;
        default: break;
        }
        return extra(id, column, Qt::DisplayRole).toString();
    }
    // The name and last-access columns go to the arena, one copy per call. The others repeat often
    // and go through the interned pool.
    void setText(uint32_t id, int column, const QString &text)
    {
        Rec &rec = recs[id];
        switch (column) {
        case colName: rec.name = arena.add(text); return;
        case colSize:
            rec.size = interned.add(text);
            rec.flags &= uint8_t(~kHasBytes); // a text set on its own carries no byte count
            return;
        case colCreated: rec.created = interned.add(text); return;
        case colRead: rec.read = interned.add(text); return;
        case colLastAccess: rec.accessed = arena.add(text); return;
        case colVerdict: rec.verdict = interned.add(text); return;
        // A numeric record text drops any earlier non-numeric text stored as an extra. Any other
        // text, the empty one included, clears the number and falls through to be stored as an
        // extra.
        case colRecord: {
            uint32_t number = 0;
            if (canonicalNumber(text, number)) {
                rec.record = number;
                rec.flags |= kHasRecord;
                setExtra(id, column, Qt::DisplayRole, QVariant());
                return;
            }
            rec.flags &= uint8_t(~kHasRecord);
            break;
        }
        default: break;
        }
        setExtra(id, column, Qt::DisplayRole, text.isEmpty() ? QVariant() : QVariant(text));
    }
};

// ---- Node ----

Node Node::parent() const
{
    // Top-level rows have the root as parent and get a null handle, as with a standard item. The
    // parent handle is always column 0.
    if (!*this || isRoot())
        return {};
    const uint32_t p = model_->parentOf(id_);
    return p == kRoot || p == kNone ? Node() : Node(model_, p);
}

// -1 for a null or root handle; the row counts within the list shown now.
int Node::row() const { return *this && !isRoot() ? model_->rowOf(id_) : -1; }
// Only column-0 handles have children.
int Node::rowCount() const { return *this && column_ == 0 ? model_->childCount(id_) : 0; }
// A row without children reports no columns, as a standard item does.
int Node::columnCount() const { return rowCount() > 0 ? kColumns : 0; }

// Children are reached only from column 0. The requested column must lie within kColumns, and a
// row out of range gives a null handle.
Node Node::child(int row, int column) const
{
    if (!*this || column_ != 0 || column < 0 || column >= kColumns)
        return {};
    const uint32_t c = model_->childAt(id_, row);
    return c == kNone ? Node() : Node(model_, c, column);
}

QModelIndex Node::index() const { return model_ ? model_->indexFromItem(*this) : QModelIndex(); }
Node Node::appendRow(const NodeRow &row) const { return *this ? model_->appendRow(*this, row) : Node(); }
QString Node::text() const { return *this && !isRoot() ? model_->cellText(id_, column_) : QString(); }
void Node::setText(const QString &text) const { setData(text, Qt::DisplayRole); }
QIcon Node::icon() const { return data(Qt::DecorationRole).value<QIcon>(); }
void Node::setIcon(const QIcon &icon) const { setData(icon, Qt::DecorationRole); }
QString Node::toolTip() const { return data(Qt::ToolTipRole).toString(); }
void Node::setToolTip(const QString &text) const { setData(text, Qt::ToolTipRole); }
// The flag byte comes only from column 0; other columns return 0, so they read as not checkable.
bool Node::isCheckable() const { return (data(Qt::UserRole - 1).toInt() & kCheckable) != 0; }
// These setters use the private roles UserRole - 1, - 2 and - 3, which setCellData turns into flag
// changes.
void Node::setCheckable(bool on) const
{
    if (*this && !isRoot())
        model_->setCellData(id_, column_, on, Qt::UserRole - 1);
}
bool Node::isUserTristate() const { return (data(Qt::UserRole - 1).toInt() & kTristate) != 0; }
void Node::setUserTristate(bool on) const
{
    if (*this && !isRoot())
        model_->setCellData(id_, column_, on, Qt::UserRole - 2);
}
bool Node::isAutoTristate() const { return (data(Qt::UserRole - 1).toInt() & kAutoTristate) != 0; }
void Node::setAutoTristate(bool on) const
{
    if (*this && !isRoot())
        model_->setCellData(id_, column_, on, Qt::UserRole - 3);
}
// With no stored state the variant is invalid, toInt() gives 0, and the result is Qt::Unchecked.
Qt::CheckState Node::checkState() const { return Qt::CheckState(data(Qt::CheckStateRole).toInt()); }
void Node::setCheckState(Qt::CheckState state) const { setData(int(state), Qt::CheckStateRole); }

QVariant Node::data(int role) const
{
    return *this && !isRoot() ? model_->cellData(id_, column_, role) : QVariant();
}

void Node::setData(const QVariant &value, int role) const
{
    if (*this && !isRoot())
        model_->setCellData(id_, column_, value, role);
}

void Node::sortChildren(int column, Qt::SortOrder order) const
{
    if (*this && column_ == 0)
        model_->sortChildren(id_, column, order);
}

// Set only when appendRow got a byte count; setting the size text later clears it.
std::optional<uint64_t> Node::sizeBytes() const
{
    return *this && !isRoot() ? model_->sizeBytesOf(id_) : std::nullopt;
}

qint64 Node::modified() const { return *this && !isRoot() ? model_->modifiedOf(id_) : NodeRow::kUnknownTime; }

// Mixes the id and column only. Handles on different models with the same id and column hash
// alike, which equality still tells apart.
uint qHash(const Node &node, uint seed) { return qHash(quint64(node.id()) << 8 | quint64(node.column()), seed); }

// ---- NodeModel ----

NodeModel::NodeModel(QObject *parent) : QAbstractItemModel(parent), s_(new Store), columns_(kColumns) { qRegisterMetaType<Node>("Node"); }
NodeModel::~NodeModel() = default;

// Counts records, so top-level rows removed since the last clear are included.
size_t NodeModel::nodeCount() const { return s_->recs.size(); }

uint32_t NodeModel::parentOf(uint32_t id) const { return id < s_->recs.size() ? s_->recs[id].parent : Node::kNone; }
qint64 NodeModel::modifiedOf(uint32_t id) const { return id < s_->recs.size() ? s_->recs[id].modified : NodeRow::kUnknownTime; }
std::optional<uint64_t> NodeModel::sizeBytesOf(uint32_t id) const
{
    if (id >= s_->recs.size() || !(s_->recs[id].flags & kHasBytes))
        return std::nullopt;
    return s_->recs[id].bytes;
}
int NodeModel::rowOf(uint32_t id) const { return id < s_->recs.size() ? int(s_->recs[id].row) : -1; }

int NodeModel::childCount(uint32_t id) const
{
    const auto *kids = s_->kidsOf(id);
    return kids ? int(kids->size()) : 0;
}

// kNone for a missing list or a row out of range, so callers only need to check one value.
uint32_t NodeModel::childAt(uint32_t id, int row) const
{
    const auto *kids = s_->kidsOf(id);
    return kids && row >= 0 && size_t(row) < kids->size() ? (*kids)[size_t(row)] : Node::kNone;
}

QString NodeModel::cellText(uint32_t id, int column) const
{
    return id < s_->recs.size() ? s_->text(id, column) : QString();
}

void NodeModel::setCellText(uint32_t id, int column, const QString &text) { setCellData(id, column, text, Qt::DisplayRole); }

// An empty text gives an invalid variant, as an unset standard item does. Column 0 takes its icon
// and check state from the record, and it never reads a check state from the extras.
QVariant NodeModel::cellData(uint32_t id, int column, int role) const
{
    if (id >= s_->recs.size())
        return {};
    const Store::Rec &rec = s_->recs[id];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole: {
        const QString text = s_->text(id, column);
        return text.isEmpty() && !(column == colRecord && (rec.flags & kHasRecord)) ? QVariant() : QVariant(text);
    }
    case Qt::DecorationRole:
        if (column == 0 && rec.icon != 0)
            return s_->icons[rec.icon - 1];
        return s_->extra(id, column, role);
    case Qt::CheckStateRole:
        if (column == 0 && (rec.flags & kHasCheck))
            return int(rec.check);
        return column == 0 ? QVariant() : s_->extra(id, column, role);
    // Views never see this role, because data() filters it out.
    case Qt::UserRole - 1: // the row's flags, for the handle
        return column == 0 ? int(rec.flags) : 0;
    default: return s_->extra(id, column, role);
    }
}

// An id out of range is ignored and no signal is sent.
void NodeModel::setCellData(uint32_t id, int column, const QVariant &value, int role)
{
    if (id >= s_->recs.size())
        return;
    Store::Rec &rec = s_->recs[id];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole: s_->setText(id, column, value.toString()); break;
    case Qt::DecorationRole:
        if (column == 0)
            rec.icon = s_->iconRef(value.value<QIcon>());
        else
            s_->setExtra(id, column, role, value);
        break;
    case Qt::CheckStateRole:
        if (column != 0) {
            s_->setExtra(id, column, role, value);
            break;
        }
        if (value.isValid()) {
            // Out-of-range ints become Unchecked or Checked, so the record always holds a valid
            // state.
            rec.check = uint8_t(std::clamp(value.toInt(), 0, 2));
            rec.flags |= kHasCheck;
        } else {
            rec.flags &= uint8_t(~kHasCheck);
        }
        break;
    case Qt::UserRole - 1: // checkable
        // Returns rather than breaks, so no change is signalled for other columns.
        if (column != 0)
            return;
        // Turning checkable on stores Unchecked if there was no state yet. Turning it off keeps
        // the stored state.
        if (value.toBool()) {
            rec.flags |= kCheckable;
            if (!(rec.flags & kHasCheck)) {
                rec.flags |= kHasCheck;
                rec.check = 0;
            }
        } else {
            rec.flags &= uint8_t(~kCheckable);
        }
        break;
    case Qt::UserRole - 2: // user tristate
        if (column != 0)
            return;
        // A user tristate row is also checkable. Turning tristate off leaves the row checkable.
        if (value.toBool()) {
            rec.flags |= kTristate | kCheckable;
            if (!(rec.flags & kHasCheck)) {
                rec.flags |= kHasCheck;
                rec.check = 0;
            }
        } else {
            rec.flags &= uint8_t(~kTristate);
        }
        break;
    case Qt::UserRole - 3: // auto tristate
        if (column != 0)
            return;
        // Sets only its own bit, whereas appendRow's autoTristate also makes the row checkable.
        if (value.toBool())
            rec.flags |= kAutoTristate;
        else
            rec.flags &= uint8_t(~kAutoTristate);
        break;
    default: s_->setExtra(id, column, role, value); break;
    }
    // Signalled for every accepted set, even when the value is unchanged.
    changed(id, column, role);
}

void NodeModel::changed(uint32_t id, int column, int role)
{
    // Built the same way index() builds it, so views match the row they hold.
    const QModelIndex at = createIndex(rowOf(id), column, quintptr(id));
    emit dataChanged(at, at, {role});
    emit itemChanged(Node(this, id, column));
}

QModelIndex NodeModel::index(int row, int column, const QModelIndex &parent) const
{
    // Only column-0 cells have children; an invalid parent means the root.
    if (column < 0 || column >= columnCount() || (parent.isValid() && parent.column() != 0))
        return {};
    const uint32_t p = parent.isValid() ? uint32_t(parent.internalId()) : Node::kRoot;
    const uint32_t c = childAt(p, row);
    // internalId carries the node id, which the other view methods read back.
    return c == Node::kNone ? QModelIndex() : createIndex(row, column, quintptr(c));
}

QModelIndex NodeModel::parent(const QModelIndex &index) const
{
    if (!index.isValid())
        return {};
    // The parent index is always column 0, as the view expects.
    const uint32_t p = parentOf(uint32_t(index.internalId()));
    if (p == Node::kRoot || p == Node::kNone)
        return {};
    return createIndex(rowOf(p), 0, quintptr(p));
}

int NodeModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() && parent.column() != 0)
        return 0;
    return childCount(parent.isValid() ? uint32_t(parent.internalId()) : Node::kRoot);
}

// Every parent reports the same column count, including rows without children.
int NodeModel::columnCount(const QModelIndex &) const { return columns_; }

bool NodeModel::hasChildren(const QModelIndex &parent) const { return rowCount(parent) > 0; }

QVariant NodeModel::data(const QModelIndex &index, int role) const
{
    // Keeps the private flag role away from views and delegates.
    if (!index.isValid() || role == Qt::UserRole - 1)
        return {};
    return cellData(uint32_t(index.internalId()), index.column(), role);
}

bool NodeModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid())
        return false;
    // Every role goes through setCellData, so changes from the view emit itemChanged too.
    setCellData(uint32_t(index.internalId()), index.column(), value, role);
    return true;
}

Qt::ItemFlags NodeModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    if (index.column() == 0) {
        // Check flags live only on column 0; other cells are only selectable and enabled.
        const uint8_t bits = s_->recs[uint32_t(index.internalId())].flags;
        if (bits & kCheckable)
            f |= Qt::ItemIsUserCheckable;
        if (bits & kTristate)
            f |= Qt::ItemIsUserTristate;
        if (bits & kAutoTristate)
            f |= Qt::ItemIsAutoTristate;
    }
    return f;
}

QVariant NodeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Sections without a label fall back to the base class's default.
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < headers_.size())
        return headers_.at(section);
    return QAbstractItemModel::headerData(section, orientation, role);
}

// Old handles now hold ids beyond the empty store, so the range-checked accessors return empty
// values for them. Columns stay at 0 until header labels are set again.
void NodeModel::clear()
{
    beginResetModel();
    s_.reset(new Store);
    filter_ = nullptr;
    headers_.clear();
    columns_ = 0;
    endResetModel();
}

// Columns only grow here, and never past kColumns. After a clear, three labels insert columns 0 to
// 2; a shorter list later keeps those columns.
void NodeModel::setHorizontalHeaderLabels(const QStringList &labels)
{
    const int wanted = std::min(int(labels.size()), kColumns);
    if (wanted > columns_) {
        beginInsertColumns(QModelIndex(), columns_, wanted - 1);
        columns_ = wanted;
        endInsertColumns();
    }
    headers_ = labels;
    if (columns_ > 0)
        emit headerDataChanged(Qt::Horizontal, 0, columns_ - 1);
}

Node NodeModel::item(int row, int column) { return invisibleRootItem().child(row, column); }

// An index from another model gives a null handle.
Node NodeModel::itemFromIndex(const QModelIndex &index)
{
    if (!index.isValid() || index.model() != this)
        return {};
    return Node(this, uint32_t(index.internalId()), index.column());
}

QModelIndex NodeModel::indexFromItem(const Node &node) const
{
    if (!node || node.isRoot() || node.model() != this)
        return {};
    return createIndex(rowOf(node.id()), node.column(), quintptr(node.id()));
}

// A null parent means the root. A parent id beyond the store gives a null handle and inserts
// nothing.
Node NodeModel::appendRow(const Node &parent, const NodeRow &row)
{
    const uint32_t p = parent ? parent.id() : Node::kRoot;
    if (p != Node::kRoot && p >= s_->recs.size())
        return {};
    // While filtered, this is the count of shown children, so `row` is the position in the shown
    // list.
    const int at = childCount(p);
    const QModelIndex parentIndex = p == Node::kRoot ? QModelIndex() : createIndex(rowOf(p), 0, quintptr(p));
    beginInsertRows(parentIndex, at, at);
    Store::Rec rec;
    rec.parent = p;
    rec.row = uint32_t(at);
    rec.icon = s_->iconRef(row.icon);
    rec.check = uint8_t(row.check);
    rec.modified = row.modified;
    // Tristate and autoTristate both imply checkable with a stored state. hasCheck alone stores a
    // state on a row that is not checkable.
    rec.flags = uint8_t((row.checkable || row.tristate ? kCheckable | kHasCheck : 0) | (row.tristate ? kTristate : 0) |
                        (row.autoTristate ? kAutoTristate | kCheckable | kHasCheck : 0) |
                        (row.hasCheck ? kHasCheck : 0));
    // The record must exist before setText, which indexes recs by id.
    const uint32_t id = uint32_t(s_->recs.push(rec));
    s_->setText(id, 0, row.name);
    for (int c = 1; c < kColumns; ++c)
        if (!row.texts[c].isEmpty())
            s_->setText(id, c, row.texts[c]);
    if (row.sizeBytes) { // after the size text, which on its own carries no byte count
        s_->recs[id].bytes = *row.sizeBytes;
        s_->recs[id].flags |= kHasBytes;
    }
    s_->kidsFor(p).push_back(id);
    // The new row also goes into the full list, so it stays shown now and after restoreAllRows.
    // The root is skipped because its list is shared.
    if (s_->filtered && p != Node::kRoot)
        s_->allKids[s_->recs[p].kids].push_back(id);
    endInsertRows();
    return Node(this, id);
}

// Only top-level rows can be removed. Later siblings are renumbered, while the row's records and
// its descendants stay in the store.
bool NodeModel::removeRow(int row)
{
    auto &top = s_->topLevel;
    if (row < 0 || size_t(row) >= top.size())
        return false;
    beginRemoveRows(QModelIndex(), row, row);
    top.erase(top.begin() + row);
    for (size_t i = size_t(row); i < top.size(); ++i)
        s_->recs[top[i]].row = uint32_t(i);
    endRemoveRows();
    return true;
}

// Ids never change, only row numbers, so persistent indexes are rebuilt from their ids with their
// new rows. While filtered, only the shown lists are reordered.
void NodeModel::sortChildren(uint32_t id, int column, Qt::SortOrder order)
{
    emit layoutAboutToBeChanged();
    const QModelIndexList before = persistentIndexList();
    // Bounded by the tree: every node is visited once.
    std::vector<uint32_t> pending{id};
    // An explicit stack instead of recursion, so deep trees cannot exhaust the call stack.
    while (!pending.empty()) {
        const uint32_t at = pending.back();
        pending.pop_back();
        const auto *constKids = s_->kidsOf(at);
        if (!constKids || constKids->empty())
            continue;
        // The list already exists, so kidsFor only gives write access to it.
        std::vector<uint32_t> &kids = s_->kidsFor(at);
        // Each text is read once; rows without a text in the column keep their order after the
        // others. Sizes compare by their byte counts (rows whose count is not known follow, by text).
        std::vector<std::pair<uint64_t, uint32_t>> bySize;
        std::vector<std::pair<QString, uint32_t>> keyed;
        std::vector<uint32_t> empty;
        keyed.reserve(kids.size());
        for (uint32_t c : kids) {
            if (column == colSize && (s_->recs[c].flags & kHasBytes)) {
                bySize.emplace_back(s_->recs[c].bytes, c);
                continue;
            }
            QString key = s_->text(c, column);
            if (key.isEmpty())
                empty.push_back(c);
            else
                keyed.emplace_back(std::move(key), c);
        }
        // Rows with byte counts come first, then texts, then empties, in either order. Ascending
        // by size, bytes 10, bytes 2, "abc", "" give 2, 10, abc, "".
        std::stable_sort(bySize.begin(), bySize.end(), [order](const auto &a, const auto &b) {
            return order == Qt::AscendingOrder ? a.first < b.first : a.first > b.first;
        });
        std::stable_sort(keyed.begin(), keyed.end(), [order](const auto &a, const auto &b) {
            // Compares UTF-16 units, so "10" sorts before "9".
            const int cmp = QString::compare(a.first, b.first, Qt::CaseSensitive);
            return order == Qt::AscendingOrder ? cmp < 0 : cmp > 0;
        });
        size_t placed = 0;
        for (const auto &sized : bySize)
            kids[placed++] = sized.second;
        for (const auto &texted : keyed)
            kids[placed++] = texted.second;
        std::copy(empty.begin(), empty.end(), kids.begin() + std::ptrdiff_t(placed));
        for (size_t i = 0; i < kids.size(); ++i) {
            // Renumbers the sorted list and queues each child so its own children are sorted too.
            s_->recs[kids[i]].row = uint32_t(i);
            pending.push_back(kids[i]);
        }
    }
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex &old : before) {
        const uint32_t n = uint32_t(old.internalId());
        after << createIndex(rowOf(n), old.column(), quintptr(n));
    }
    changePersistentIndexList(before, after);
    emit layoutChanged();
}

// ---- filter ----

bool NodeModel::isFiltered() const { return s_->filtered; }

// Swaps the full lists back and renumbers every row from them. topLevel never changed, so it needs
// nothing.
void NodeModel::restoreAllRows()
{
    if (!s_->filtered)
        return;
    s_->kidLists.swap(s_->allKids);
    s_->allKids.clear();
    s_->filtered = false;
    for (const auto &kids : s_->kidLists)
        for (size_t i = 0; i < kids.size(); ++i)
            s_->recs[kids[i]].row = uint32_t(i);
}

// Always resets the whole model. Restoring first means a new filter sees the full tree rather than
// the previous result; a null function stops after restoring.
void NodeModel::setFilter(const std::function<bool(Node)> &fileShown)
{
    beginResetModel();
    restoreAllRows();
    filter_ = fileShown;
    if (fileShown) {
        Store &s = *s_;
        // Shown: a row without children that passes, or one with a shown descendant; top-level
        // rows always. Children come after their parents in the store, so one backward pass
        // settles every row.
        std::vector<bool> shown(s.recs.size(), false);
        for (size_t i = s.recs.size(); i-- > 0;) {
            const Store::Rec &rec = s.recs[i];
            // Rows that have a child list are never tested themselves; they show only through a
            // descendant.
            if (!shown[i] && rec.kids == Node::kNone && fileShown(Node(this, uint32_t(i))))
                shown[i] = true;
            // A parent's id is always lower than its children's, so marking it here is seen when
            // the pass reaches it. For example, file 5 passes, folder 2 gets marked, then folder 2
            // marks its own parent.
            if (shown[i] && rec.parent != Node::kRoot)
                shown[rec.parent] = true;
        }
        // The full lists are copied before pruning, so allKids[k] and kidLists[k] describe the
        // same row.
        s.allKids = s.kidLists;
        for (auto &kids : s.kidLists) {
            kids.erase(std::remove_if(kids.begin(), kids.end(), [&](uint32_t k) { return !shown[k]; }), kids.end());
            for (size_t i = 0; i < kids.size(); ++i)
                s.recs[kids[i]].row = uint32_t(i);
        }
        s.filtered = true;
    }
    endResetModel();
}
