/*
 * Keeps a menu as an ordered list of items, which other code reads to show it. Insertion places
 * items by position, while later changes find the first non-separator item with a given command id
 * and alter just the flag concerned.
 */
#include "platform/Menu.h"

#include <algorithm>

bool CMenu::AppendMenu(unsigned flags, unsigned id, std::string_view text) {
    return InsertMenu(static_cast<unsigned>(m_items.size()), flags, id, text);
}

bool CMenu::InsertMenu(unsigned position, unsigned flags, unsigned id, std::string_view text) {
    // A separator drops the id and text it was given. An item inserted already checked counts as a
    // toggle from the start.
    const Item item = (flags & MF_SEPARATOR) != 0
                          ? Item{flags, 0, {}, false}
                          : Item{flags, id, std::string(text), (flags & MF_CHECKED) != 0};
    const std::size_t at = std::min<std::size_t>(position, m_items.size());
    m_items.insert(m_items.begin() + static_cast<std::ptrdiff_t>(at), item);
    return true;
}

bool CMenu::EnableMenuItem(unsigned id, unsigned enable) {
    for (Item& item : m_items) {
        // Separators carry id 0, so without this test a search for id 0 could stop at one.
        if (item.IsSeparator() || item.id != id) continue;
        item.flags = (item.flags & ~MF_GRAYED) | (enable & MF_GRAYED);
        return true;
    }
    return false;
}

unsigned CMenu::CheckMenuItem(unsigned id, unsigned check) {
    for (Item& item : m_items) {
        if (item.IsSeparator() || item.id != id) continue;
        const unsigned before = item.flags & MF_CHECKED;
        item.flags = (item.flags & ~MF_CHECKED) | (check & MF_CHECKED);
        // Set even when unchecking, so an item that starts unchecked still shows its box.
        item.checkable = true;
        return before;
    }
    return 0xFFFFFFFF;
}
