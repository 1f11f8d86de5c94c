#pragma once

#include "common/state_types.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The click rules shared by both panes. A pane's rows are known only by their keys, in display
// order: full paths in the local pane, names in the server pane.
namespace selection {

using KeyAt = std::function<QString(qsizetype index)>;

// Shift with an anchor: the range rule. Ctrl or Cmd: toggles the row. Otherwise only this row.
// A click outside the rows changes nothing.
void click(OrderedTextSet &selected, std::optional<int> &anchor, int index, qsizetype rowCount, const KeyAt &keyAt,
           bool shift, bool ctrlOrCmd);

// Rows from the anchor to index, both included: removed when all are selected, else added; keys
// outside them stay. The anchor moves to index. Without an anchor, or with an anchor or index
// outside the rows (the rows changed since), nothing changes.
void toggleRange(OrderedTextSet &selected, std::optional<int> &anchor, int index, qsizetype rowCount,
                 const KeyAt &keyAt);

}  // namespace selection

// A pane's selection: the selected rows' keys in the order they were selected, and the row that
// ranges start from. A plain value (the panes keep copies to undo a click); the unit that holds it
// says `changed()` for it.
class Selection {
public:
    const OrderedTextSet &keys() const { return m_keys; }
    const std::optional<int> &anchor() const { return m_anchor; }

    void clear()
    {
        m_keys.clear();
        m_anchor.reset();
    }
    void click(int index, qsizetype rowCount, const selection::KeyAt &keyAt, bool shift, bool ctrlOrCmd)
    {
        selection::click(m_keys, m_anchor, index, rowCount, keyAt, shift, ctrlOrCmd);
    }
    // These keys in this order; the anchor stays.
    void setKeys(OrderedTextSet keys) { m_keys = std::move(keys); }
    void insert(const QString &key) { m_keys.insert(key); }
    void setAnchor(std::optional<int> anchor) { m_anchor = anchor; }
    // Only these keys, without an anchor.
    void selectOnly(const QStringList &keys)
    {
        clear();
        for (const QString &key : keys)
            m_keys.insert(key);
    }

private:
    OrderedTextSet m_keys;
    std::optional<int> m_anchor;
};
