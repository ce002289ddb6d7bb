// A window menu: the items a dialog offers from its caption's menu.
//
// Linux window managers do not let a program add to their own window menu,
// so the dialog shows this one itself (right click, Menu key). Choosing an
// item arrives at the dialog as a system command with the item's id. A tab in
// an item's text separates the shortcut shown beside it; a greyed item is
// shown and cannot be chosen. An item checked or unchecked by CheckMenuItem
// is a toggle, shown with its check box.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr unsigned MF_STRING = 0x0000;
inline constexpr unsigned MF_ENABLED = 0x0000;
inline constexpr unsigned MF_GRAYED = 0x0001;
inline constexpr unsigned MF_UNCHECKED = 0x0000;
inline constexpr unsigned MF_CHECKED = 0x0008;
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
        bool checkable = false;
        bool IsSeparator() const { return (flags & MF_SEPARATOR) != 0; }
        bool IsGrayed() const { return (flags & MF_GRAYED) != 0; }
        bool IsChecked() const { return (flags & MF_CHECKED) != 0; }
    };

    bool AppendMenu(unsigned flags, unsigned id = 0, std::string_view text = {});
    // Inserts before the item at `position` (at the end when past it).
    bool InsertMenu(unsigned position, unsigned flags, unsigned id = 0, std::string_view text = {});
    // Greys (MF_GRAYED) or enables (MF_ENABLED) the item of command `id`;
    // false when there is none.
    bool EnableMenuItem(unsigned id, unsigned enable);
    // Checks (MF_CHECKED) or unchecks (MF_UNCHECKED) the item of command
    // `id`; the state it had before, or 0xFFFFFFFF when there is no such item.
    unsigned CheckMenuItem(unsigned id, unsigned check);
    int GetMenuItemCount() const { return static_cast<int>(m_items.size()); }
    const std::vector<Item>& Items() const { return m_items; }

private:
    std::vector<Item> m_items;
};
