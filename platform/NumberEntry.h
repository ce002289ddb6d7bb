// A small modal dialog that asks for a whole number: a line of text saying
// what it is for, the number in an entry field, OK and Cancel.
//
// It opens with the current number selected, so that typing replaces it;
// Enter takes the number and Escape leaves it. OK is offered only while the
// field holds a number within the range. Every text is plain, never markup.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

class CWnd;

namespace quellix {

struct NumberRequest {
    std::string title;
    std::string prompt;
    std::uint32_t value = 0;    // shown, and selected, when it opens
    std::uint32_t highest = 0;  // the range is 0..highest
};

// The number taken, or nothing when the user cancelled. Modal over `parent`.
std::optional<std::uint32_t> AskForNumber(CWnd* parent, const NumberRequest& request);

}  // namespace quellix
