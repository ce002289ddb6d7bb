/*
 * Puts a snapshot's settings into one line of text; a null table gives seed 0.
 */
#include "document/PictureToExport.h"

namespace quellix {

std::string PictureToExport::Description() const {
    return "Quellix level " + std::to_string(level) + " seed " +
           std::to_string(table ? table->seed : 0) + " edges " +
           std::string(EdgeModeKeyword(edges));
}

}  // namespace quellix
