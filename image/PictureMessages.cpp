/*
 * Builds the messages that end in the system's own reason, taking an errno value the caller must
 * have saved before it changes.
 */
#include "image/PictureMessages.h"

#include <system_error>

namespace quellix {
namespace {

std::string WithReason(std::string_view lead, int error) {
    return std::string(lead) + std::generic_category().message(error) + ".";
}

}  // namespace

std::string CannotOpenMessage(int error) { return WithReason(kCannotOpenMessage, error); }

std::string CannotReadMessage(int error) { return WithReason(kCannotReadMessage, error); }

}  // namespace quellix
