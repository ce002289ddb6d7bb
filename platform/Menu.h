// A window menu: the items a dialog offers from its caption's menu.
//
// Linux window managers do not let a program add to their own window menu,
// so the dialog shows this one itself (right click, Menu key). Choosing an
// item arrives at the dialog as a system command with the item's id. A tab in
// an item's text separates the shortcut shown beside it; a greyed item is
// shown and cannot be chosen.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr unsigned MF_STRING = 0x0000;
inline constexpr unsigned MF_ENABLED = 0x0000;
inline constexpr unsigned MF_GRAYED = 0x0001;
inline constexpr unsigned MF_BYCOMMAND = 0x0000;
inline constexpr unsigned MF_SEPARATOR = 0x0800;

// System command ids.
inline constexpr unsigned SC_CLOSE = 0xF060;

class CMenu {
public:
    struct Item {
        unsigned flags = MF_STRING;
        unsigned id = 0;
        std::string text;
        bool IsSeparator() const { return (flags & MF_SEPARATOR) != 0; }
        bool IsGrayed() const { return (flags & MF_GRAYED) != 0; }
    };

    bool AppendMenu(unsigned flags, unsigned id = 0, std::string_view text = {});
    // Inserts before the item at `position` (at the end when past it).
    bool InsertMenu(unsigned position, unsigned flags, unsigned id = 0, std::string_view text = {});
    // Greys (MF_GRAYED) or enables (MF_ENABLED) the item of command `id`;
    // false when there is none.
    bool EnableMenuItem(unsigned id, unsigned enable);
    int GetMenuItemCount() const { return static_cast<int>(m_items.size()); }
    const std::vector<Item>& Items() const { return m_items; }

private:
    std::vector<Item> m_items;
};
