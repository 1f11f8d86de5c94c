/*
 * Applies clicks to a pane's selected keys and its anchor row. click() handles single rows and
 * passes a shift click with an anchor on to toggleRange(); both leave the anchor on the clicked
 * row.
 */
#include "selection.h"

#include <QSet>

#include <algorithm>

namespace selection {

void click(OrderedTextSet &selected, std::optional<int> &anchor, int index, qsizetype rowCount, const KeyAt &keyAt,
           bool shift, bool ctrlOrCmd)
{
    if (index < 0 || index >= rowCount)
        return;
    // Without an anchor a shift click goes on as a plain or Ctrl click, which sets one for the
    // next range.
    if (shift && anchor) {
        toggleRange(selected, anchor, index, rowCount, keyAt);
        return;
    }
    const QString key = keyAt(index);
    if (ctrlOrCmd) {
        if (selected.contains(key))
            selected.remove(key);
        else
            selected.insert(key);
    } else {
        selected.clear();
        selected.insert(key);
    }
    anchor = index;
}

void toggleRange(OrderedTextSet &selected, std::optional<int> &anchor, int index, qsizetype rowCount,
                 const KeyAt &keyAt)
{
    if (!anchor || *anchor < 0 || *anchor >= rowCount || index < 0 || index >= rowCount)
        return;
    // The anchor may lie below the click: anchor 5 and index 2 give rows 2 to 5, four keys.
    const int from = std::min(index, *anchor);
    const int to = std::max(index, *anchor);
    QStringList range;
    range.reserve(to - from + 1);
    bool allSelected = true;
    for (int i = from; i <= to; ++i) {
        range.append(keyAt(i));
        allSelected = allSelected && selected.contains(range.constLast());
    }
    // One unselected row is enough to make the whole range added; insert() skips keys already
    // there, so their order stays.
    if (allSelected) {
        // Rebuilt in one pass: removing one by one costs a scan of the selection per key.
        const QSet<QString> drop(range.cbegin(), range.cend());
        OrderedTextSet kept;
        for (const QString &key : selected.items())
            if (!drop.contains(key))
                kept.insert(key);
        selected = std::move(kept);
    } else {
        for (const QString &key : std::as_const(range))
            selected.insert(key);
    }
    anchor = index;
}

}  // namespace selection
