#pragma once

#include "home/state_types.h"

#include <QString>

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
