// A small modal dialog that asks for a few whole numbers at once: each on a
// line of its own with a label saying what it is, then OK and Cancel.
//
// The keyboard starts in the first field, its number selected, so that
// typing replaces it; Tab moves to the next, the arrow keys step a number
// within its range, Enter takes them all and Escape leaves them. A number
// is kept within its range as it is typed. Every text is plain, never markup.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class CWnd;

namespace quellix {

struct NumberField {
    std::string label;  // "&Frames:", with the access key after "&"
    int value = 0;      // shown when it opens
    int lowest = 0;
    int highest = 0;
};

struct NumberFormRequest {
    std::string title;
    std::vector<NumberField> fields;
};

// The numbers taken, one for each field in order, or nothing when the user
// cancelled. Modal over `parent`.
std::optional<std::vector<int>> AskForNumbers(CWnd* parent, const NumberFormRequest& request);

}  // namespace quellix
