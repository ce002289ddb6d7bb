/*
 * Routes a message text to one shared, replaceable target, or to standard error while that target
 * is empty.
 */
#include "seams/MessageBox.h"

#include <cstdio>
#include <utility>

namespace quellix {
namespace {

MessageBoxTarget& Target() {
    // Built on first use, so a static initialiser elsewhere may already call it.
    static MessageBoxTarget target;
    return target;
}

}  // namespace

MessageBoxTarget SetMessageBoxTarget(MessageBoxTarget target) {
    return std::exchange(Target(), std::move(target));
}

}  // namespace quellix

int AfxMessageBox(const std::string& text, unsigned /*type*/) {
    if (const auto& target = quellix::Target()) {
        target(text);
    } else {
        std::fprintf(stderr, "Quellix: %s\n", text.c_str());
    }
    return IDOK;
}
