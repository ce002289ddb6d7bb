// The built-in picture: bitmap resource IDB_DEFAULT_IMAGE, stored as a packed picture (the
// information header, then the rows) inside the program's embedded data. It is
// checked against the resource's size exactly like a file from the user.
#include "image/BmpLoader.h"
#include "resources/Resources.h"

bool LoadBmpResource(std::int32_t& width, std::int32_t& height, quellix::PixelBuffer& pixels) {
    pixels.reset();
    width = 0;
    height = 0;
    const auto bytes = quellix::FindResource(IDB_DEFAULT_IMAGE, quellix::kBitmapResource);
    if (!bytes) return false;
    return quellix::DecodeDibBytes(*bytes, width, height, pixels);
}
